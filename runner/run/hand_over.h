// The hand-over: the run goes on in a second child, on the emulator, from where the first one
// stopped.
#pragma once

#include "common/run_types.h"
#include "engines/engine.h"
#include "run/area.h"

#include <cstdint>

// Rebuilds the hand-over from the runner's own record: the console and window in a, the
// registers in state masked to what a program may hold, and left (the budget the child says it
// left) within what the runner measured it used (used_ns of processor time).
void distrust_hand_over(run_area *a, const run_options &opt, uint64_t used_ns, cpu_state *state,
                        run_budget *left);
