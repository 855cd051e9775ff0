// The way back from the machine to the BASIC source: which generated line produced each address
// (from the assembler's own listing or symbol file), and which BASIC line each generated line
// comes from (from the compiler's "; line N" comments).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One generated line, as the compiler's comments place it.
struct asm_line_info {
    uint32_t basic_line = 0; // one-based; 0 for the frame's own code
    int function = -1;       // index into source_map::functions, -1 outside any FUNCTION
};

// A stretch of the image that one line of a file produced.
struct address_row {
    uint32_t addr;
    int file;      // 0: the generated file; above: an index into source_map::files
    uint32_t line; // one-based, in that file
};

// Where an address lies, in the user's terms.
struct source_place {
    bool known = false;      // the address is inside the image's lines
    int file = 0;            // 0: the program; above: an included file
    uint32_t file_line = 0;  // the line in the generated or the included file
    uint32_t basic_line = 0; // one-based BASIC line; 0 when none (frame code, an included file)
    std::string function;    // the FUNCTION around it, if any
    std::string routine;     // in an included file: the routine (label) it belongs to
};

struct source_map {
    std::string bas;                     // the program's name, as the user gave it
    bool text_given = false;             // the program's text is bas_text (an editor's buffer),
    std::string bas_text;                // not the file's
    std::vector<std::string> bas_lines;  // its text, line by line
    std::string lib_dir;                 // the runtime library's folder for its target, for hints
    std::vector<std::string> asm_lines;  // the generated file, line by line
    std::vector<asm_line_info> asm_info; // for each generated line
    std::vector<std::string> functions;  // FUNCTION names, in order of definition
    std::vector<std::string> files;      // [0] the generated file; then included files by name
    std::vector<std::string> file_shown; // how each file is named in messages
    std::vector<std::vector<std::string>> file_lines; // the included files' texts
    std::vector<address_row> rows;                    // sorted by address
    uint32_t image_end = 0;                           // the address after the last row
    std::vector<uint32_t> statement_starts; // first address of each marked statement, sorted
    std::vector<uint32_t> statement_lines;  // its BASIC line
};

// Splits text into lines (without their line ends; a final line end adds no empty line).
std::vector<std::string> split_lines(const std::string &text);
// Reads the compiler's line comments of the generated text into map.
void read_generated(const std::string &asm_text, source_map *map);
// Reads fasm's symbolic information (-s FILE); false when it is not in the documented format.
bool read_fas(const std::string &fas, source_map *map);
// Reads nasm's listing (-l FILE); false when it holds no line of the generated file.
bool read_nasm_listing(const std::string &listing, source_map *map);
// Works out the statement starts once the rows are read.
void index_statements(source_map *map);
// The place of an address.
source_place locate(const source_map &map, uint32_t addr);
// The BASIC line of a generated line, and the generated line holding a name in brackets.
uint32_t basic_line_of(const source_map &map, uint32_t asm_line);
