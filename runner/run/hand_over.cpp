// What the first child leaves for the one that goes on after it.

#include "run/hand_over.h"
#include "run/machine.h"

#include <algorithm>

// Makes what a child left in shared memory safe for the emulator that takes over from it: the
// child may have written anything there, and the emulator's child runs outside the sandbox. The
// console gets the runner's own pointers and descriptors back, every count and index is brought
// within its buffer, and the budget within the run's.
void distrust_hand_over(run_area *a, const run_options &opt, run_budget *left) {
    attach_console(a);
    console_buffer &out = a->rep->out;
    if (out.pending > CONSOLE_BUFFER_SIZE) out.pending = CONSOLE_BUFFER_SIZE;
    console_input &in = a->rep->in;
    if (in.end > CONSOLE_INPUT_SIZE || in.start > in.end) in.start = in.end = 0;
    screen *s = a->scr;
    if (s && !window_readable(s)) {
        s->defined = false;
        s->width = s->height = 0;
    }
    if (s && s->key_count > MAX_KEY_SCRIPT) s->key_count = MAX_KEY_SCRIPT;
    if (s && s->next_key > s->key_count) s->next_key = s->key_count;
    run_budget full = full_budget(opt);
    left->insns = std::min(left->insns, full.insns);
    left->cpu_ns = std::min(left->cpu_ns, full.cpu_ns);
    left->host_bytes = opt.memory_bound;
}
