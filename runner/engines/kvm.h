// The hardware engine: a Corvex application run on the real CPU through /dev/kvm.
#pragma once

#include "run/machine.h"

#include <cstdint>
#include <string>

// The registers a run carries from one engine to the other.
struct cpu_state {
    uint32_t eax, ebx, ecx, edx, esi, edi, ebp, esp, eip, eflags;
    uint32_t ds, es, fs, gs;
};

// How a run on the hardware engine ended.
enum class kvm_end {
    stopped,     // a system call ended the run; the machine's status and message say how
    time_up,     // the processor time ran out; state.eip is where the program was
    handed_over, // a CPU exception or an interrupt other than the system call: state holds the
                 // registers before it, for the emulator to run the rest and report it exactly
    unavailable, // no virtual machine could be made, and nothing ran; why says what refused
    failed,      // the virtual machine failed during the run; why says how
};

// Whether /dev/kvm runs guests on the processor itself (its Intel or AMD module is loaded). A
// host without processor support may still offer /dev/kvm, running every instruction of a
// 32-bit guest in software, far slower than the emulator.
bool kvm_native();

// Runs the Corvex program in m->memory from entry with stack, for at most cpu_ns nanoseconds of
// processor time. The memory is shared with the host, so the emulator can take over in place.
// state holds the program's registers where the run ended, whichever way it ended.
kvm_end kvm_execute(machine *m, uint32_t entry, uint32_t stack, uint64_t cpu_ns, cpu_state *state,
                    std::string *why);

// Processor nanoseconds used by the last kvm_execute.
uint64_t kvm_used_ns();
