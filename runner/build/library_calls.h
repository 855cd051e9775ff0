// The calls of the runtime library's routines, checked against the number of arguments the
// library declares for each in its one table, lib/routines.txt, shared by both targets.
#pragma once

#include "build/source_map.h"

#include <string>
#include <vector>

struct routine_arity {
    std::string file; // the library file that defines it, e.g. MATH.INC
    std::string name;
    unsigned args;
};

// The table's rows; empty when the file cannot be read (or is no regular file of a sane size). Lines starting with "#" are comments.
std::vector<routine_arity> read_routine_table(const std::string &path);
// Warnings, each at its BASIC line, for every call in the generated program of a routine of a
// file it INCLUDEs with another number of arguments than the table gives. A FUNCTION of the
// program's own of that name is the compiler's to check.
std::string library_call_warnings(const source_map &map, const std::vector<routine_arity> &table);
