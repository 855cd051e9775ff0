// Hints for the mistakes the compiler notices only after them: at the first word of a later line
// (a missing ')', a number too large at a line's end, END IF, a LABEL declared twice), at the end
// of the file (a string never closed), or where a word of the dialect is misused (a keyword as a
// variable, a decimal point, a sign after '*', NOT). Each is placed at the mistake's own line.
#pragma once

#include "build/first_mistake.h"
#include "build/hints.h"

#include <cstdint>
#include <string>

// The hint for the compiler's message at its zero-based line from what the compiler read before
// it (END IF, a LABEL declared twice, a string left open or too long, a keyword as a variable),
// or one without a line when none of these explains it.
compiler_hint text_hint(const std::string &text, const program_reading &reading, uint32_t line,
                        const std::string &message);
// The same from the reading's stop, when it agrees with the compiler's (a missing bracket or a
// number too large at a line's end, a decimal point, a sign after '*', NOT); the text may be
// empty when only the line moves.
compiler_hint reading_hint(const std::string &text, const program_reading &reading, uint32_t line,
                           const std::string &message);
