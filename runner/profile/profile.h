// The profile of a run: the counters the compiler's -fprofile puts into the program, read from
// its memory when the run ends, turned into costs per line and per routine, written in the
// callgrind format and summed up on standard error.
#pragma once

#include "build/source_map.h"

#include <cstdint>
#include <string>
#include <vector>

// What a counter counts.
enum counter_kind {
    COUNT_RUNS,   // the runs of its line
    COUNT_ENTERS, // the arrivals at a label inside a line
    COUNT_CALLS,  // the calls made by the call after it
};

// One counter of the table, as the generated file places it.
struct counter_plan {
    counter_kind kind = COUNT_RUNS;
    uint32_t line = 0;  // its BASIC line, one-based
    int owner = 0;      // the routine whose code it counts: an index into profile_plan::routines
    uint64_t insns = 0; // instructions from it to the next counter, the counters' own left out
    int callee = -1;    // for a call: the routine called, an index into profile_plan::routines
};

// A routine of the profile: the main program, a FUNCTION, a GOSUB routine (from its LABEL to
// the first RETURN after it) or a routine of an included file.
struct routine_plan {
    std::string name;
    int file = 0;       // 0: the program; above: an index into source_map::files
    uint32_t line = 0;  // the line it begins at, in its file
    uint64_t insns = 0; // an included routine: the instructions from its label to its first ret
};

struct profile_plan {
    uint32_t table = 0; // the address of the counters
    std::vector<counter_plan> counters;
    std::vector<routine_plan> routines; // [0] the main program
};

// Reads the counters' places from the generated file and the addresses; false (why set) when
// the file holds no table of counters or its address is unknown.
bool plan_profile(const source_map &map, profile_plan *plan, std::string *why);

// The cost of one line of a routine.
struct line_cost {
    uint32_t line = 0;
    uint64_t runs = 0, insns = 0;
};

// The calls from one line to one routine, and their share of its inclusive cost.
struct call_cost {
    uint32_t line = 0;
    int callee = 0;
    uint64_t calls = 0, runs = 0, insns = 0;
};

struct routine_cost {
    std::vector<line_cost> lines; // by line
    std::vector<call_cost> calls; // by line, then callee
    uint64_t self_runs = 0, self_insns = 0;
    uint64_t runs = 0, insns = 0; // inclusive
};

struct profile_costs {
    std::vector<routine_cost> routines; // as profile_plan::routines
    uint64_t total_runs = 0, total_insns = 0;
};

// The costs of a run from the counts of the plan's counters.
profile_costs cost_profile(const profile_plan &plan, const std::vector<uint64_t> &counts);

// The profile as a file in the callgrind format; cmd is the program as the user named it.
std::string callgrind_text(const source_map &map, const profile_plan &plan,
                           const profile_costs &costs);

// The table of the lines with the most cost, for standard error; at most max_rows rows.
std::string hot_lines_table(const source_map &map, const profile_plan &plan,
                            const profile_costs &costs, size_t max_rows);

// The map of an image for its profile, from the assembly kept with -S (asm_path) of its build
// with -fprofile, the program and the files it includes (from its folder, else from lib); false
// (why set) when the assembly or the image holds no counters.
bool map_of_image(const std::string &asm_path, const std::vector<uint8_t> &image, bool dos,
                  const std::string &lib, source_map *map, std::string *why);

// At the end of a run over memory of size bytes from base: writes the profile to path and the
// table to standard error. Returns the run's status, or RUN_OUTPUT when the profile could not
// be written after a clean run.
int finish_profile(const source_map *map, const std::string &path, const uint8_t *base,
                   uint32_t size, int status);
