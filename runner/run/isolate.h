// The run of a program in child processes of the runner.
#pragma once

#include "run/runner.h"

// Runs the image in a child process under resource limits (the native engine's inside its
// sandbox) and reports how it ended on standard error; returns the runner's exit status. Raises
// a forwarded SIGINT or SIGTERM on the runner itself once the child is gone, so a caller sees
// the runner killed by it.
int run_isolated(const std::vector<uint8_t> &image, const run_options &opt);
