// What the processor refuses that the emulator would run: a lock prefix on an instruction that
// takes none, a memory access through a null selector. The emulator's hook reads each
// instruction's bytes with these, so that every engine ends such a program alike.
#pragma once

#include <cstddef>
#include <cstdint>

// The segment registers in the processor's own numbering (as prefixes and mov sreg encode them).
enum sreg { SEG_ES, SEG_CS, SEG_SS, SEG_DS, SEG_FS, SEG_GS };

// What one instruction's bytes say.
struct insn_facts {
    bool lock_refused = false;    // a lock prefix the processor answers with invalid instruction
    bool loads_segment = false;   // it may write a data segment register
    bool loads_flags = false;     // it may write eflags as a whole (popfd, iret)
    bool repeated_string = false; // a string instruction under rep: no access when ecx is 0
    unsigned segments = 0;        // a bit (1 << sreg) for each segment its memory accesses use
    size_t length = 0;            // its length in bytes; 0 where the decoder cannot tell
    bool transfers = false;       // it may go elsewhere than the next instruction
};

// The facts of the instruction in the n bytes at p, in 32-bit code (16-bit when real_mode).
// Bytes it cannot read count as none of the above.
insn_facts read_insn_facts(const uint8_t *p, size_t n, bool real_mode);

// Whether the instruction in the n bytes at p may have a lock prefix or load a segment register
// or eflags: the hook's quick test while every segment is usable, which looks at its prefixes
// and opcode only.
bool may_lock_or_load(const uint8_t *p, size_t n);

// Whether the instruction at address at of the size bytes of memory has a lock prefix the
// processor refuses: what an engine on the processor reports itself after an invalid
// instruction, since the emulator aborts translating some of these (a locked compare).
bool refused_lock_at(const uint8_t *memory, uint32_t size, uint32_t at);

// The address of the first instruction with a refused lock prefix in the straight run of
// instructions from at (up to a jump, a call, a return or an interrupt, within max_bytes), or
// -1 where there is none: where the emulator aborts translating a stretch from at, the
// instruction the processor would have refused.
int64_t first_refused_lock(const uint8_t *memory, uint32_t size, uint32_t at, uint32_t max_bytes,
                           bool real_mode);
