// The hardware engine's own extras beside the engine interface.
#pragma once

#include <cstdint>

// Whether /dev/kvm runs guests on the processor itself (its Intel or AMD module is loaded). A
// host without processor support may still offer /dev/kvm, running every instruction of a
// 32-bit guest in software, far slower than the emulator.
bool kvm_native();

// The flags a program gets back from a system call: its own, without the I/O privilege level,
// nested-task and virtual-8086 bits, which the return to ring 3 would otherwise take.
uint32_t kvm_return_flags(uint32_t eflags);
