// The limits of the children that run a program: processor time and memory.
#pragma once

#include "common/run_types.h"
#include "engines/engine.h"

#include <cstdint>
#include <string>

// Host memory for the engine and its translation cache, beyond the guest's own (and, in a
// sanitizer build, the sanitizer's own share).
#ifdef __SANITIZE_ADDRESS__
constexpr uint64_t EMULATOR_MEMORY_MARGIN = 1ull << 30;
#else
constexpr uint64_t EMULATOR_MEMORY_MARGIN = 128ull << 20;
#endif
// Address space of the native engine's child beyond what it inherits from the runner.
constexpr uint64_t NATIVE_ADDRESS_MARGIN = 64ull << 20;

// Processor time the native engine's child may take beyond its budget: its setting up, the
// engine's own stop and its report. Past it the runner ends the child.
constexpr uint64_t NATIVE_CPU_GRACE_NS = 500000000;

// The CPU seconds the emulation child may take for a budget of max_insns: from the budget, or
// the caller's own lower limit, which the child inherits.
uint64_t cpu_seconds_for(uint64_t max_insns);
// The processor time the runner allows a child that runs on engine e (native or not) from the
// budget left, on the child's own clock.
uint64_t child_cpu_limit_ns(bool native, const run_budget &left);
// In the emulation child: limits its CPU seconds (behind the runner's own limit for the budget
// left) and its address space.
void limit_child(const run_budget &left);
// ns as seconds, as the messages show them: "30", "2.5".
std::string seconds_text(uint64_t ns);
