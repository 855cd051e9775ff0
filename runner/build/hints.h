// Hints that name the fix for a beginner's mistake, shown under the compiler's or the assembler's
// own message: the blank before '=', a comparison written as a symbol, a misspelt keyword, a
// word of another BASIC, a routine of a library file the program does not include.
#pragma once

#include "build/source_map.h"

#include <cstdint>
#include <string>

struct compiler_hint {
    uint32_t line = 0; // the one-based line where the mistake stands; 0: no hint
    std::string text;  // empty when only the line is told
};

// The hint for the compiler's message at its zero-based line, when the program's text shows
// which word caused it; none when the reading disagrees with the compiler.
compiler_hint hint_for_compiler_error(const source_map &map, uint32_t line,
                                      const std::string &message);
// The hint for a call of a name that nothing defines: the library file that has it, or the
// program's or the library's name it is close to.
std::string hint_for_undefined_routine(const source_map &map, const std::string &name);
// The hint for a jump to a LABEL that nothing declares: the program's LABEL it is close to, with
// its line; empty when none is.
std::string hint_for_undefined_label(const source_map &map, const std::string &name);
