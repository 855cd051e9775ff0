// The sandbox of the children that run a program: what the process holds and may do. On the
// processor itself a program can leave its segments (a far jump to the 64-bit code selector, the
// flat selectors, a Linux system call of any of the three x86 tables), so the process around it
// must give it nothing beyond its console, the channel to the runner and its memory. The
// emulator's child gets the same, with the calls of the emulator instead: a program that found a
// way out of the emulator would find no more there.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

// The limits of the child; a limit of 0 is left as it was.
struct sandbox_limits {
    uint64_t address_space = 0; // bytes the child may map beyond what it holds on entry
    uint64_t cpu_seconds = 0;   // processor time: SIGXCPU then, SIGKILL SANDBOX_CPU_GRACE later
    // Bytes a write may extend a file to. The filter already keeps the child from every file
    // but its kept descriptors, and a console redirected to a file must grow.
    uint64_t file_size = 0;
    // The runner, as getpid() gave it before the fork: the child ends at once if it is gone.
    // 0: the caller checked that itself, right after the fork.
    pid_t parent = 0;
    bool may_sleep = false; // a live run: DELAY waits real time
    // The emulator's allow-list instead of the native engine's: no thread pointer to set, and the
    // emulator's memory use read from a kept /proc/self/statm (pread). Its translator's code
    // buffer is anonymous memory made executable, which both lists allow.
    bool emulator = false;
};

// Seconds between SIGXCPU and SIGKILL, for a handler of SIGXCPU that fails to end the run.
constexpr uint64_t SANDBOX_CPU_GRACE = 5;

// Whether the sandbox can be set up in this process: an x86-64 host whose kernel takes seccomp
// filters that trap. why says what is missing.
bool sandbox_available(std::string *why);

// Enters the sandbox, for good. Sets the parent-death signal (SIGKILL) and ends the child at once
// if lim.parent is gone; closes every descriptor but keep[0..n), sets no-new-privileges, no core
// dump, no new processes and the limits, then installs the system call filter. Signal handlers and
// the alternate stack must be in place before: the filter lets no call change them. Afterwards only
// the calls of the allow-list in sandbox.cpp pass; every other call, and every call through the
// 32-bit or x32 tables, raises SIGSYS. The child must end with _exit: exit's handlers (the leak
// checker's among them) may start processes. false (why set) if any step fails; the child must not
// run the program then.
bool sandbox_enter(const int *keep, int n, const sandbox_limits &lim, std::string *why);
