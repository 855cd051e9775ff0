// The limits of the children that run a program.

#include "run/limits.h"

#include <cstdio>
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

uint64_t child_cpu_limit_ns(bool native, const run_budget &left) {
    if (!native) return cpu_seconds_for(left.insns) * 1000000000;
    uint64_t limit = left.cpu_ns + NATIVE_CPU_GRACE_NS;
    return limit < left.cpu_ns ? UINT64_MAX : limit;
}

void limit_child(const run_budget &left) {
    // the runner ends the child at cpu seconds; SIGXCPU a second later and SIGKILL later still
    // are for a runner that could not read the child's clock
    uint64_t cpu = cpu_seconds_for(left.insns);
    struct rlimit now;
    struct rlimit cpu_limit = {cpu + 1, cpu + 6};
    if (getrlimit(RLIMIT_CPU, &now) == 0 && now.rlim_max != RLIM_INFINITY &&
        now.rlim_max < cpu_limit.rlim_max)
        cpu_limit.rlim_max = now.rlim_max; // no raising what the caller set
    if (getrlimit(RLIMIT_CPU, &now) == 0 && now.rlim_cur != RLIM_INFINITY &&
        now.rlim_cur < cpu_limit.rlim_cur)
        cpu_limit.rlim_cur = now.rlim_cur; // nor its lower soft limit, which the message names
    if (cpu_limit.rlim_cur > cpu_limit.rlim_max) cpu_limit.rlim_cur = cpu_limit.rlim_max;
    setrlimit(RLIMIT_CPU, &cpu_limit);
#ifndef __SANITIZE_ADDRESS__ // the sanitizer reserves terabytes of address space for itself
    struct rlimit as = {EMULATOR_ADDRESS_SPACE, EMULATOR_ADDRESS_SPACE};
    setrlimit(RLIMIT_AS, &as);
#endif
}

std::string seconds_text(uint64_t ns) {
    char text[32];
    uint64_t whole = ns / 1000000000, hundredths = ns % 1000000000 / 10000000;
    if (hundredths == 0)
        snprintf(text, sizeof text, "%llu", (unsigned long long)whole);
    else if (hundredths % 10 == 0)
        snprintf(text, sizeof text, "%llu.%llu", (unsigned long long)whole,
                 (unsigned long long)hundredths / 10);
    else
        snprintf(text, sizeof text, "%llu.%02llu", (unsigned long long)whole,
                 (unsigned long long)hundredths);
    return text;
}
