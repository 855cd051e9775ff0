// A stop in the header of a Corvex program: the program went to address 0, which is where a
// return lands that finds no return address on the stack, only the zero above its top.
#pragma once

#include "build/source_map.h"

#include <string>

// The message for a stop at generated line asm_line (one-based) with the words what and eip,
// when that line lies in the header; empty otherwise. Where one RETURN or one FUNCTION that the
// program runs into can be the cause it is named at its line, else each candidate is listed.
std::string stray_return_message(const source_map &map, uint32_t asm_line,
                                 const std::string &what_eip);
