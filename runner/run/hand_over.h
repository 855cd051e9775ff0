// The hand-over: the run goes on in a second child, on the emulator, from where the first one
// stopped.
#pragma once

#include "common/run_types.h"
#include "engines/engine.h"
#include "run/area.h"

// Makes what a child left in shared memory safe for the emulator that takes over from it, and
// left (the budget it left) within the run's.
void distrust_hand_over(run_area *a, const run_options &opt, run_budget *left);
