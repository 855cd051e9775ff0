// The native engine's own extras beside the engine interface.
#pragma once

#include "engines/engine.h"

#include <string>

// Whether the native engine can run a program over space here: an x86-64 Linux host that lets
// a process make segments of its own and filter its system calls, and memory below 4 GiB.
bool native_usable(const guest_space &space, std::string *why);

// The descriptors the sandboxed child keeps (its console and its channel to the runner), and
// the limits it runs under (may_sleep: a live run, whose DELAY waits real time); set before the
// engine is opened.
void native_sandbox(const int *keep, int n, uint64_t address_space, bool may_sleep);
