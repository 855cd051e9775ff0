// The native engine's call path: after the engine serves a system call, the instructions that
// follow, up to the next call, are interpreted here on the host when all of them are of a small
// subset (what the library's print and read routines and compiled BASIC do between two calls).
// A print loop then costs no signal per call. Interpreted instructions leave exactly the state
// the processor would; an instruction outside the subset, or one that would fault, is left to
// the processor untouched. Runs on an x86-64 host only: the flags come from the host processor.
//
// The caller's part: the program's code, data and stack selectors are the engine's own flat
// segments (base 0, limit size-1), as they are after a call the engine served; a program that
// loaded other selectors must not be interpreted.
#pragma once

#include "engines/engine.h"

#include <cstdint>

enum class path_end {
    call,   // an int 0x40 was reached: eip is past it, the state is the processor's after it
    native, // the instruction at eip is for the processor: outside the subset, one that would
            // fault, or past the count; nothing of it has happened
};

// Interprets from s->eip over mem[0, size) at most max_insns instructions (the int 0x40 that
// ends a path counts as one); *done says how many ran. The state is left as the processor
// would leave it after those instructions.
path_end run_call_path(cpu_state *s, uint8_t *mem, uint32_t size, unsigned max_insns,
                       unsigned *done);
