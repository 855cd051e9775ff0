// What the first child leaves for the one that goes on after it. The first child may have run
// anything, and written anything in the memory it shares with the runner, so the hand-over is
// rebuilt from the runner's own record; of the first child's it keeps only the program's
// registers (masked to what a program may set) and the program's memory.

#include "run/hand_over.h"
#include "run/machine.h"

#include <algorithm>
#include <cstring>

// What a program may hold in eflags: the arithmetic flags, the direction flag, ID, and the
// resume flag the processor leaves after a fault; never the trap, I/O privilege, nested-task,
// virtual-8086 or alignment-check flags. Interrupts stay on.
constexpr uint32_t PROGRAM_FLAGS = 0x0CD5 | 0x10000 | 0x200000;
constexpr uint32_t ALWAYS_FLAGS = 0x202;
// The MXCSR bits that exist; the others must be zero.
constexpr uint32_t MXCSR_BITS = 0xFFFF;

// Makes a flag in shared memory a true bool: the child may have left any byte in it.
static void clean_bool(bool *b) {
    uint8_t byte;
    memcpy(&byte, b, 1);
    *b = byte != 0;
}

// A selector a Corvex program may hold in a data segment register: its own two, or a null one.
static uint16_t program_selector(uint16_t sel) {
    if (sel == CORVEX_CODE_SELECTOR || sel == CORVEX_DATA_SELECTOR || sel <= 3) return sel;
    return 0; // anything else faults at its first use, as a null selector does
}

// The registers to go on from: the program's, within what a program can hold.
static void clean_state(cpu_state *s, bool real_mode) {
    s->eflags = (s->eflags & PROGRAM_FLAGS) | ALWAYS_FLAGS;
    if (!real_mode) {
        s->cs = CORVEX_CODE_SELECTOR;
        s->ss = CORVEX_DATA_SELECTOR;
        s->ds = program_selector(s->ds);
        s->es = program_selector(s->es);
        s->fs = program_selector(s->fs);
        s->gs = program_selector(s->gs);
    }
    clean_bool(&s->has_fpu);
    uint32_t mxcsr;
    memcpy(&mxcsr, s->fpu + 24, 4);
    mxcsr &= MXCSR_BITS;
    memcpy(s->fpu + 24, &mxcsr, 4);
}

// The console and the window as the runner knows them: its own descriptors, buffers, clock and
// keys; of the child's only how far the program has got through them.
static void rebuild_console(run_area *a, const run_options &opt) {
    attach_console(a);
    console &c = a->rep->con;
    c.write_error = 0; // a failed write ends the run: there is no hand-over after one
    c.real_clock = a->real_clock;
    c.clock_start_ns = a->clock_start_ns;
    console_buffer &out = a->rep->out;
    if (out.pending > CONSOLE_BUFFER_SIZE) out.pending = CONSOLE_BUFFER_SIZE;
    console_input &in = a->rep->in;
    if (in.end > CONSOLE_INPUT_SIZE || in.start > in.end) in.start = in.end = 0;
    clean_bool(&in.at_end);
    screen *s = a->scr;
    if (!s) return;
    clean_bool(&s->defined);
    clean_bool(&s->redraw_pending);
    clean_bool(&s->key_waiting);
    clean_bool(&s->live);
    if (!window_readable(s)) {
        s->defined = false;
        s->width = s->height = 0;
    }
    size_t keys = std::min(a->keys.size(), MAX_KEY_SCRIPT);
    memcpy(s->keys, a->keys.data(), keys);
    s->key_count = keys;
    if (s->next_key > keys) s->next_key = keys;
    if (s->next_key == keys) s->key_waiting = false; // no key left to be waiting
    s->live = s->live && opt.live; // the child may give up its window, never make one up
    s->closed = a->closed;
    s->frames_ended = a->frames_taken;
}

void distrust_hand_over(run_area *a, const run_options &opt, uint64_t used_ns, cpu_state *state,
                        run_budget *left) {
    clean_state(state, opt.dos);
    rebuild_console(a, opt);
    run_budget full = full_budget(opt);
    uint64_t cpu_left = full.cpu_ns > used_ns ? full.cpu_ns - used_ns : 0;
    const uint64_t ns_per_insn = 1000000000 / KVM_INSNS_PER_SECOND;
    left->cpu_ns = std::min(left->cpu_ns, cpu_left);
    left->insns = std::min({left->insns, full.insns, cpu_left / ns_per_insn});
    if (left->insns == 0) left->insns = 1; // the emulator then stops at the budget's end
    left->host_bytes = opt.memory_bound;
}
