// What the debugger knows of a built program, read once from its line map: the lines where it
// can stop, the addresses of the stop table, of the variables and arrays, and of its FUNCTIONs
// and GOSUB returns.
#pragma once

#include "build/source_map.h"

#include <cstdint>
#include <string>
#include <vector>

struct debug_cell {
    std::string name;
    uint32_t addr = 0;
    uint32_t count = 1; // dwords: 1 for a variable, the size for an array
};

struct debug_function {
    std::string name;
    uint32_t params = 0;     // as its FUNCTION line declares
    uint32_t first_line = 0; // the first line of its body that has a stop, 0 when none
};

struct debug_map {
    bool usable = false;        // the program was built with its stops and they were found
    uint32_t lines_addr = 0;    // the table of one byte a line
    uint32_t line_count = 0;    // bytes in the table
    uint32_t frame_addr = 0;    // the cell that points at the saved registers
    uint32_t floor_addr = 0;    // the lowest stack pointer a step's stop is made at
    std::vector<bool> has_stop; // by one-based line: the line begins with a test of its byte
    std::vector<debug_cell> variables, arrays;
    std::vector<debug_function> functions;
    std::vector<uint32_t> gosub_returns;    // sorted: the address after each GOSUB's call
    std::vector<std::string> gosub_targets; // the label each one calls, in the same order
};

// Reads the map of a program built with -fdebug-stops.
debug_map read_debug_map(const source_map &map);
// The address of a generated line (zero-based), or false when no row names it.
bool address_of_line(const source_map &map, size_t asm_line, uint32_t *addr);
// Where a breakpoint asked at line goes: that line when it has a stop, else the next one that
// has, within the program (0: none). REM lines count as no code.
uint32_t place_breakpoint(const debug_map &d, const source_map &map, uint32_t line);
// The FUNCTION of that name (case as the program spells it, or any), or null.
const debug_function *find_function(const debug_map &d, const std::string &name);
