// Child processes of the runner: the emulation, and the compiler and assemblers of a build.
#pragma once

#include "run/runner.h"

#include <sys/types.h>

// Runs the image in a child process under resource limits and reports how it ended on standard
// error; returns the runner's exit status. Raises a forwarded SIGINT or SIGTERM on the runner
// itself once the child is gone, so a caller sees the runner killed by it.
int run_isolated(const std::vector<uint8_t> &image, const run_options &opt);

// Makes SIGINT, SIGTERM and SIGHUP reach the current child (set by wait_child) instead of
// ending the runner at once, so that no child outlives it.
void forward_signals();
// Waits for pid, forwarding signals to it meanwhile; returns the wait status.
int wait_child(pid_t pid, long *max_rss_kb = nullptr);
// In a new child: dies with the runner, default signal actions, no core files.
void prepare_child();
// Ends the runner as the forwarded signal would have, when there was one.
void reraise_forwarded_signal();
