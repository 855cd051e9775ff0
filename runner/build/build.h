// Building a .bas program into an image with the compiler, an assembler and the runtime library.
#pragma once

#include "build/source_map.h"
#include "cli/file_rules.h"

#include <cstdint>
#include <string>
#include <vector>

struct build_request {
    std::string self;               // the runner's own path, to find the compiler and library
    std::string bas;                // the program, as the user named it
    std::vector<std::string> flags; // compiler options
    std::string keep_asm;           // where to keep the generated assembly (-S), or empty
    unsigned time_limit = 60;       // CPU seconds for each tool
    std::vector<run_file> outputs;  // every output of the run, which no included file may be
};

struct build_result {
    bool dos = false; // the options ask for a DOS program
    std::vector<uint8_t> image;
    source_map map;      // from addresses back to the program's lines
    bool mapped = false; // the map could be read from the assembler's own account
};

// Builds the program; 0, or the runner's exit status after showing on standard error what went
// wrong. Nothing of the temporary folder is left, and no message names it.
int build_bas(const build_request &req, build_result *out);

// The folder of runtime include files for a target, next to the runner or installed.
std::string find_lib_dir(const std::string &self, bool dos);
