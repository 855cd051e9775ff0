// The limits of the children that run a program.

#include "run/limits.h"

#include <sys/resource.h>

// Address space: the engine reserves a large code buffer up front, which is never all touched.
constexpr uint64_t EMULATOR_ADDRESS_SPACE = 3ull << 30;
// Slowest instruction rate the CPU-time limit allows for, and its floor, in seconds.
constexpr uint64_t SLOWEST_INSNS_PER_SECOND = 1000000;
constexpr uint64_t MIN_CPU_SECONDS = 30;

uint64_t cpu_seconds_for(uint64_t max_insns) {
    uint64_t cpu = MIN_CPU_SECONDS + max_insns / SLOWEST_INSNS_PER_SECOND;
    struct rlimit now;
    if (getrlimit(RLIMIT_CPU, &now) == 0 && now.rlim_cur != RLIM_INFINITY && now.rlim_cur < cpu)
        return now.rlim_cur;
    return cpu;
}

void limit_child(const run_options &opt) {
    uint64_t cpu = cpu_seconds_for(opt.max_insns);
    struct rlimit now;
    struct rlimit cpu_limit = {cpu, cpu + 5}; // SIGXCPU first, SIGKILL if it is ignored
    if (getrlimit(RLIMIT_CPU, &now) == 0 && now.rlim_max != RLIM_INFINITY &&
        now.rlim_max < cpu_limit.rlim_max)
        cpu_limit.rlim_max = now.rlim_max; // no raising what the caller set
    if (cpu_limit.rlim_cur > cpu_limit.rlim_max) cpu_limit.rlim_cur = cpu_limit.rlim_max;
    setrlimit(RLIMIT_CPU, &cpu_limit);
#ifndef __SANITIZE_ADDRESS__ // the sanitizer reserves terabytes of address space for itself
    struct rlimit as = {EMULATOR_ADDRESS_SPACE, EMULATOR_ADDRESS_SPACE};
    setrlimit(RLIMIT_AS, &as);
#endif
}
