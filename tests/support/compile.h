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

// A copy of the compiler that the nobody user can reach.
std::string compiler_for_nobody();

// Runs the compiler with args in dir (through sh -c script, with the compiler as $0, when a script
// is given) as nobody where the suite runs as root. Every test whose output is a device runs it so:
// a compiler that took the device for a file then fails to replace it, instead of putting a file
// in place of /dev/null for everything else on the machine.
run_result run_compiler_to_device(const std::vector<std::string> &args, const std::string &dir,
                                  const std::string &script = "");

// "\tA\n\tB\n..." for instruction lines A, B, ...
std::string ins(std::initializer_list<const char *> lines);
