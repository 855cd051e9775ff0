// A stop in the header of a Corvex program: the program went to address 0, which is where a
// return lands that finds no return address on the stack, only the zero above its top.
#pragma once

#include "build/source_map.h"

#include <cstdint>
#include <string>

// What a stop in the header points at: the error's text, at line (0: at no one line), and the
// notes under it, one "      = ..." line each, naming the candidates.
struct stray_return {
    bool found = false; // the stop lies in the header
    uint32_t line = 0;
    std::string text;
    std::string notes;
};

// The cause of a stop at generated line asm_line (one-based) with the words what and eip, when
// that line lies in the header. Where one RETURN or one FUNCTION that the program runs into can
// be the cause it is named at its line, else each candidate is listed in the notes.
stray_return find_stray_return(const source_map &map, uint32_t asm_line,
                               const std::string &what_eip);
