// The limits of the children that run a program: processor time and memory.
#pragma once

#include "common/run_types.h"

#include <cstdint>

// Host memory for the engine and its translation cache, beyond the guest's own (and, in a
// sanitizer build, the sanitizer's own share).
#ifdef __SANITIZE_ADDRESS__
constexpr uint64_t EMULATOR_MEMORY_MARGIN = 1ull << 30;
#else
constexpr uint64_t EMULATOR_MEMORY_MARGIN = 128ull << 20;
#endif
// Address space of the native engine's child beyond what it inherits from the runner.
constexpr uint64_t NATIVE_ADDRESS_MARGIN = 64ull << 20;

// The CPU seconds the emulation child may take for a budget of max_insns: from the budget, or
// the caller's own lower limit, which the child inherits.
uint64_t cpu_seconds_for(uint64_t max_insns);
// In the emulation child: limits its CPU seconds and its address space.
void limit_child(const run_options &opt);
