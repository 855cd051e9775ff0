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

// The system's pages of the virtual machine, at the top of the address space, beyond the
// program's segments: the kernel stack, then the interrupt table with a hlt stub for each
// vector and the task state, then the descriptor table.
constexpr uint32_t KVM_SYSTEM_BASE = 0xFFFFD000;
constexpr uint32_t KVM_SYSTEM_SIZE = 3 * 0x1000;
constexpr uint32_t KVM_IDT = KVM_SYSTEM_BASE + 0x1000;
constexpr uint32_t KVM_STUBS = KVM_IDT + 0x800;
constexpr uint32_t KVM_TSS = KVM_IDT + 0xA00;
constexpr uint32_t KVM_GDT = KVM_SYSTEM_BASE + 0x2000;

// Fills the system's pages (KVM_SYSTEM_SIZE bytes at system) for a program of pages pages:
// its descriptors limited to its memory, a gate for every vector, of which only the system
// call's may be raised by the program, their stubs, and a task state without a port map.
void kvm_build_system(uint8_t *system, uint32_t pages);
