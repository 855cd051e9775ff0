// The machine of one run: the program's memory, the engine that runs it, the service of its
// calls and the outcome of the run, the same for every engine.
#pragma once

#include "engines/engine.h"
#include "run/runner.h"

struct console;

// The engine a run takes: the one named, or for automatic the fastest that can run it here.
// Null when the one named cannot be used; why says why.
const engine_ops *choose_engine(const run_options &opt, const guest_space &space, std::string *why);

// The budget of a whole run.
run_budget full_budget(const run_options &opt);

// Runs the program over space from the registers in state on engine e, its calls served with
// con. A hand-over goes on in the emulator here when may_switch; otherwise the outcome says
// handed_over and state holds the registers to go on from. left is what remains of the budget,
// and is left so.
run_outcome run_machine(const engine_ops *e, const guest_space &space, cpu_state *state,
                        run_budget *left, const run_options &opt, console *con, bool may_switch);

// The registers a program starts with.
cpu_state entry_state(const std::vector<uint8_t> &image, bool dos);
