// The sandbox of the child that runs a program on the processor itself: only its console, its
// channel to the runner and its memory stay reachable, and the kernel refuses every system call
// but the few that serving the program's calls needs.
#pragma once

#include <cstdint>
#include <string>

struct sandbox_limits {
    uint64_t address_space = 0; // bytes; 0: no limit
    uint64_t cpu_seconds = 0;   // the soft limit; the hard one is five seconds more; 0: none
};

// Closes every descriptor but keep[0..n), sets no-new-privileges, the parent-death signal and
// the limits, then installs the filter; false (why set) when any step fails.
bool sandbox_enter(const int *keep, int n, const sandbox_limits &lim, std::string *why);
// Whether the sandbox can be set up here; why says why not.
bool sandbox_available(std::string *why);
