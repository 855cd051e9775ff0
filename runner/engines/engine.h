// The engines that run a program: the emulator, the hardware engine (/dev/kvm) and the native
// engine (the processor itself, in a sandboxed child). Each runs the program over memory the
// runner gives it, until a system call or a stop, and hands its registers in and out; serving the
// calls and reporting the stops is the machine's (run/machine.cpp), the same for every engine.
#pragma once

#include "system/syscalls.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The general registers in the processor's own numbering (as instructions encode them).
enum gpr { EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI };

// The size of the processor's fxsave area: the x87 and SSE registers.
constexpr size_t FXSAVE_SIZE = 512;

// The registers of a program, as every engine keeps them and hands them over. The x87 and SSE
// registers stay with the engine, but for the native engine's, which hands them to the emulator
// that goes on after it.
struct cpu_state {
    uint32_t r[8]; // indexed by gpr
    uint32_t eip, eflags;
    uint16_t cs, ss, ds, es, fs, gs; // what the program loaded; the engine knows its own
    bool has_fpu;                    // fpu holds the x87 and SSE registers, in fxsave's layout
    uint8_t fpu[FXSAVE_SIZE];
};

// The program's memory: size bytes of host memory that the program sees from address 0.
struct guest_space {
    uint8_t *base = nullptr;
    uint32_t size = 0;
    bool real_mode = false; // a DOS program: 16-bit real mode in one segment at 0
    // The bytes the program may use from address 0: its header's memory size, which may end
    // inside the last page; 0 for all of size.
    uint32_t used = 0;
};

// The end of the memory the program may use.
inline uint32_t program_end(const guest_space &s) {
    return s.used ? s.used : s.size;
}

// How a run on an engine ended.
struct engine_stop {
    bool hand_over = false; // the registers are those before an instruction this engine does not
                            // report: the emulator runs it again and reports it in its own words
    int status = 0;         // otherwise the run's status: the program's own, or the runner's
    std::string what;       // what stopped it, reported "WHAT at eip X"; empty: nothing to report
    uint32_t eip = 0;
    std::string message; // a report of the engine's own instead (its failures)
};

// A stop with status, and what happened at eip (nothing to report when what is empty).
engine_stop stop_at(int status, const std::string &what, uint32_t eip);
// v in hexadecimal with a 0x prefix, as the messages show addresses.
std::string hex(uint64_t v);

// The machine's service of the system calls, which every engine calls for an int instruction
// of the program: vector is its number, at its address, r the registers the call reads and
// writes. True when the program goes on (with r); false when the run ends as stop says.
typedef bool (*call_service)(uint32_t vector, uint32_t at, guest_regs *r, engine_stop *stop);

// The budget of one run: an exact instruction count on the emulator, processor time on the
// others. Each engine takes off what it used.
struct run_budget {
    uint64_t insns = 0;      // instructions left (the emulator's count; the others' limit)
    uint64_t cpu_ns = 0;     // processor time left on the engines that run on the processor
    uint64_t host_bytes = 0; // what the emulator's process may hold; 0: no bound
};

// One engine: a table of its operations, so that the machine runs every engine alike.
struct engine_ops {
    const char *name; // as --engine names it
    // Makes the engine ready over space with the registers s, its calls served by serve; false
    // (why set) when it cannot, and then nothing has run.
    bool (*open)(const guest_space &space, const cpu_state &s, call_service serve,
                 std::string *why);
    // Runs until the program ends or stops, within what is left of the budget.
    engine_stop (*run)(run_budget *left);
    // The registers where the run stopped.
    void (*get_state)(cpu_state *s);
    // Releases the engine; the memory stays the runner's.
    void (*close)();
};

extern const engine_ops unicorn_engine;
extern const engine_ops kvm_engine;
extern const engine_ops native_engine;

// The registers a Corvex program starts with on the emulator's selectors, which every engine's
// state speaks (an engine with selectors of its own translates them).
cpu_state corvex_entry_state(uint32_t entry, uint32_t stack);
// The registers of a DOS program at its start: one segment at 0, ip 0x100, sp 0xFFFE.
cpu_state dos_entry_state();

constexpr uint16_t CORVEX_CODE_SELECTOR = 0x1B, CORVEX_DATA_SELECTOR = 0x23;
