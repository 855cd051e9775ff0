// Messages in the user's terms: "PROG.bas:N: error: MESSAGE", with the line shown under it, for
// the compiler's diagnostics, the assemblers' errors and the faults of a running program.
#pragma once

#include "build/source_map.h"
#include "system/printable.h"

#include <cstdint>
#include <string>

// The compiler's standard output rewritten: "Error (Line N): M" becomes a message at line N+1,
// the "THEN without IF" notice a warning, and each "Warning (Line N): M" a warning at line N+1.
std::string compiler_messages(const source_map &map, const std::string &said);
// fasm's or nasm's error report rewritten for the BASIC line whose code it rejected (or the
// included file's line), with a hint for the common causes; empty when nothing was recognised.
std::string assembler_messages(const source_map &map, const std::string &said, bool nasm);

// "PROG.bas:N: error: TEXT" (or "warning"), with the line shown under it; without a line
// number when line is 0.
std::string message_at(const source_map &map, uint32_t line, const char *kind,
                       const std::string &text);

// What stopped a running program, where, and from where a routine was called.
struct fault_report {
    std::string what; // "divide error", ...
    uint32_t eip = 0;
    bool has_caller = false;
    uint32_t caller = 0;  // the return address of the routine's call, when it is in one
    uint32_t eax = 0;     // the accumulator at the stop: a bounds check leaves its index there
    uint32_t esp = 0;     // the stack pointer at the stop (sp for DOS) ...
    bool has_esp = false; // ... when the stop's report holds it
};
// A stop at an address, in the user's terms; empty when the address maps to nothing known.
std::string fault_message(const source_map &map, const fault_report &f);
