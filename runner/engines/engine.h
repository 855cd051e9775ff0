// The engines that run a program: the emulator, the hardware engine (/dev/kvm) and the native
// engine (the processor itself, in a sandboxed child). Each runs the program over memory the
// runner gives it, until a system call or a stop, and hands its registers in and out; serving the
// calls and reporting the stops is the machine's (run/machine.cpp), the same for every engine.
#pragma once

#include <cstdint>
#include <string>

// The general registers in the processor's own numbering (as instructions encode them).
enum gpr { EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI };

// The registers of a program, as every engine keeps them and hands them over. The x87 and SSE
// registers stay with the engine.
struct cpu_state {
    uint32_t r[8]; // indexed by gpr
    uint32_t eip, eflags;
    uint16_t cs, ss, ds, es, fs, gs; // what the program loaded; the engine knows its own
};

// The program's memory: size bytes of host memory that the program sees from address 0.
struct guest_space {
    uint8_t *base = nullptr;
    uint32_t size = 0;
    bool real_mode = false; // a DOS program: 16-bit real mode in one segment at 0
};

// How a run on an engine stopped.
enum class stop_kind {
    call,      // an int instruction the target may serve: vector says which, eip is past it
    fault,     // the engine reported a stop itself: what and eip (or no eip when what is empty)
    budget,    // the budget ran out at eip
    hand_over, // a stop this engine does not report: the registers are those before the
               // instruction, for the emulator to run it again and report it in its own words
    failed,    // the engine itself failed; what says how
};

struct engine_stop {
    stop_kind kind = stop_kind::failed;
    uint32_t vector = 0; // call: the interrupt number
    std::string what;    // fault, failed: what happened
    bool has_eip = false;
    uint32_t eip = 0; // where it happened
};

// Flags of the eflags register that a program may not set: the I/O privilege level, nested task,
// virtual-8086 mode and the resume flag, which no user program of either target may hold.
constexpr uint32_t EFLAGS_SYSTEM_BITS = 0x3000 | 0x4000 | 0x20000 | 0x10000;
// Flags a program may hold, and the one bit the processor always keeps set.
constexpr uint32_t EFLAGS_FIXED = 0x2;

// The budget of one run: an exact instruction count on the emulator, processor time elsewhere.
struct run_budget {
    uint64_t insns = 0;     // the emulator's count; 0: none
    uint64_t cpu_ns = 0;    // the other engines' processor time; 0: none
    bool memory_bound = false;
    uint64_t host_bytes = 0; // with memory_bound: what the emulator's process may hold
};

// One engine: a table of its operations, so that the machine runs every engine alike.
struct engine_ops {
    const char *name; // as --engine names it
    // Whether the engine can run this program here; why says why not.
    bool (*usable)(const guest_space &space, std::string *why);
    // Makes the engine ready over space with the registers s; false (why set) when it cannot.
    bool (*open)(const guest_space &space, const cpu_state &s, std::string *why);
    // Runs until a call or a stop, within what is left of the budget.
    engine_stop (*run)(run_budget *left);
    // The registers now, and new ones for the next run (after a call).
    void (*get_state)(cpu_state *s);
    void (*set_state)(const cpu_state &s);
    // Releases the engine; the memory stays the runner's.
    void (*close)();
};

extern const engine_ops unicorn_engine;
extern const engine_ops kvm_engine;
extern const engine_ops native_engine;
