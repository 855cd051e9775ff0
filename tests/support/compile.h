// Compiling a source with the built compiler in a scratch directory.
#pragma once

#include "run.h"

#include <string>
#include <vector>

extern const std::string COMPILER; // path of the built corvex-basic

struct compile_result {
    run_result run;
    bool has_output;
    std::string output; // out.asm, when it exists
};

// Writes source to dir/in.bas and runs "corvex-basic in.bas out.asm flags..." in dir.
compile_result compile_in(const std::string &dir, const std::string &source,
                          const std::vector<std::string> &flags = {});

// The same in a fresh directory.
compile_result compile_source(const std::string &source,
                              const std::vector<std::string> &flags = {});

// "\tA\n\tB\n..." for instruction lines A, B, ...
std::string ins(std::initializer_list<const char *> lines);
