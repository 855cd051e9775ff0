// The machine: the one service of system calls for every engine, the choice of the engine, the
// budget, and how a run ends, whichever engine ran it.

#include "run/machine.h"
#include "build/source_map.h"
#include "debug_stop.h"
#include "engines/kvm.h"
#include "engines/native.h"
#include "engines/unicorn.h"
#include "run/debug_link.h"
#include "system/console.h"
#include "system/syscalls.h"

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

// What the call service works on.
static guest_space space;
static console *con;

// Guest memory for the calls: the program's own, from address 0.
static uint8_t *guest_bytes(uint32_t addr, size_t n) {
    uint32_t end = program_end(space);
    if (addr <= end && n <= end - addr) return space.base + addr;
    return nullptr;
}

static bool memory_read(void *, uint32_t addr, void *buf, size_t n) {
    uint8_t *p = guest_bytes(addr, n);
    if (p) memcpy(buf, p, n);
    return p != nullptr;
}

static bool memory_write(void *, uint32_t addr, const void *buf, size_t n) {
    uint8_t *p = guest_bytes(addr, n);
    if (p) memcpy(p, buf, n);
    return p != nullptr;
}

// Serves an int instruction of the program as a system call of its target; the call's result
// alone decides what happens next.
static bool serve_call(uint32_t vector, uint32_t at, guest_regs *r, engine_stop *stop) {
    if (!space.real_mode && vector == 0x40 && r->eax == DEBUG_STOP_CALL) { // a line's stop
        console_flush(con); // what the program wrote so far is seen while it stands
        if (debug_line_stop()) return true;
        *stop = stop_at(0, "", 0); // the debugger ended the run
        return false;
    }
    bool served = space.real_mode ? vector == 0x20 || vector == 0x21 : vector == 0x40;
    if (!served) {
        *stop = stop_at(RUN_BAD_SYSCALL, "unsupported interrupt " + hex(vector), at);
        return false;
    }
    guest_memory mem = {memory_read, memory_write, nullptr};
    call_result res = space.real_mode ? dos_call(con, vector, r, mem) : corvex_call(con, r, mem);
    switch (res.action) {
    case call_action::resume: return true;
    case call_action::exit: *stop = stop_at(res.status, "", 0); break;
    case call_action::unsupported: *stop = stop_at(RUN_BAD_SYSCALL, res.what, at); break;
    case call_action::fault: *stop = stop_at(RUN_FAULT, res.what, at); break;
    case call_action::output_failed: *stop = stop_at(RUN_OUTPUT, "", 0); break;
    }
    return false;
}

const engine_ops *choose_engine(const run_options &opt, const guest_space &sp, std::string *why) {
    // real mode and the trace are the emulator's alone, whatever engine is asked for
    if (sp.real_mode || opt.trace) return &unicorn_engine;
    switch (opt.engine) {
    case engine_choice::emulator: return &unicorn_engine;
    case engine_choice::hardware: return &kvm_engine;
    case engine_choice::native:
        if (native_usable(sp, why)) return &native_engine;
        *why = "the native engine cannot be used: " + *why;
        return nullptr;
    case engine_choice::automatic: break;
    }
    if (opt.exact_budget) return &unicorn_engine; // an exact count is the emulator's alone

    std::string ignored;
    if (native_usable(sp, &ignored)) return &native_engine;
    return kvm_native() ? &kvm_engine : &unicorn_engine;
}

run_budget full_budget(const run_options &opt) {
    run_budget b;
    b.insns = opt.max_insns;
    const uint64_t ns_per_insn = 1000000000 / KVM_INSNS_PER_SECOND;
    b.cpu_ns = opt.max_insns > UINT64_MAX / ns_per_insn ? UINT64_MAX : opt.max_insns * ns_per_insn;
    if (b.cpu_ns < KVM_MIN_NS) b.cpu_ns = KVM_MIN_NS;
    b.host_bytes = opt.memory_bound;
    return b;
}

// What the emulator may still run after an engine that spent processor time: the instructions
// that time stands for at the rate the budget assumes, at least one.
static void budget_after_time(run_budget *left) {
    const uint64_t ns_per_insn = 1000000000 / KVM_INSNS_PER_SECOND;
    uint64_t insns = left->cpu_ns / ns_per_insn;
    if (insns < left->insns) left->insns = insns ? insns : 1;
}

// The return address of the routine the program is in, as the calling convention leaves it:
// the caller set ebp to esp just before its call, so the call pushed it at ebp-4 (a 16-bit one
// at ebp-2 in real mode, where the stack segment's base applies).
static bool read_caller(const cpu_state &s, uint32_t *addr) {
    if (!space.real_mode) return memory_read(nullptr, s.r[EBP] - 4u, addr, 4);
    uint16_t ip = 0;
    bool ok = memory_read(nullptr, (uint32_t(s.ss) << 4) + ((s.r[EBP] - 2) & 0xFFFF), &ip, 2);
    *addr = ip;
    return ok;
}

// The outcome of a stop, in the words of the report.
static run_outcome outcome_of(const engine_stop &stop, const cpu_state &s, const run_options &opt) {
    run_outcome out;
    out.status = stop.status;
    out.message = stop.message;
    out.what = stop.what;
    if (stop.status == RUN_BUDGET && out.what.empty())
        out.what = "instruction budget of " + std::to_string(opt.max_insns) + " used up";
    out.has_eip = !out.what.empty();
    out.eip = stop.eip;
    if (out.has_eip && out.message.empty()) out.message = out.what + " at eip " + hex(out.eip);
    out.eax = s.r[EAX];
    out.esp = space.real_mode ? s.r[ESP] & 0xFFFF : s.r[ESP];
    out.has_caller = out.has_eip && read_caller(s, &out.caller);
    return out;
}

// Opens e over the memory from state and runs it; a failure to open is the stop.
static engine_stop open_and_run(const engine_ops *e, cpu_state *state, run_budget *left,
                                bool *opened) {
    std::string why;
    *opened = e->open(space, *state, serve_call, &why);
    if (!*opened) {
        engine_stop s;
        s.status = RUN_INTERNAL;
        s.message = e == &unicorn_engine
                        ? "the emulator could not be set up"
                        : "the " + std::string(e->name) + " engine cannot be used: " + why;
        return s;
    }
    engine_stop stop = e->run(left);
    e->get_state(state);
    e->close();
    return stop;
}

run_outcome run_machine(const engine_ops *e, const guest_space &sp, cpu_state *state,
                        run_budget *left, const run_options &opt, console *c, bool may_switch) {
    space = sp;
    con = c;
    FILE *trace = nullptr;
    if (opt.trace && opt.map && (trace = fdopen(dup(opt.trace_fd), "w")))
        unicorn_trace(opt.map, trace);
    bool opened = false;
    engine_stop stop = open_and_run(e, state, left, &opened);
    if (stop.hand_over && e != &unicorn_engine) {
        budget_after_time(left);
        if (!may_switch) {
            run_outcome out;
            out.handed_over = true;
            return out;
        }
        stop = open_and_run(&unicorn_engine, state, left, &opened);
    }
    if (trace) fclose(trace);
    unicorn_trace(nullptr, nullptr);
    if (stop.status != RUN_OUTPUT && !console_flush(con)) stop.status = RUN_OUTPUT;
    return outcome_of(stop, *state, opt);
}

cpu_state entry_state(const std::vector<uint8_t> &image, bool dos) {
    cpu_state s = {};
    if (dos) {
        s.eip = 0x100;
        s.r[ESP] = 0xFFFE;
        s.eflags = 0x202;
        return s;
    }
    corvex_header h = {};
    check_corvex_image(image, &h);
    s.eip = h.entry;
    s.r[ESP] = h.stack;
    s.eflags = 0x202;
    s.cs = CORVEX_CODE_SELECTOR;
    s.ss = s.ds = s.es = s.fs = s.gs = CORVEX_DATA_SELECTOR;
    return s;
}

// Memory of the process's own for an in-process run, zeroed.
static uint8_t *own_memory(uint32_t size) {
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
}

run_outcome run_image(const std::vector<uint8_t> &image, const run_options &opt, console *c) {
    guest_space sp;
    sp.real_mode = opt.dos;
    std::string why = image_memory(image, opt.dos, &sp.size, &sp.used);
    if (!why.empty()) return {RUN_BAD_IMAGE, "invalid image: " + why, ""};
    sp.base = own_memory(sp.size);
    if (!sp.base) return {RUN_INTERNAL, "the emulator could not be set up", ""};
    place_image(image, opt.dos, sp.base);
    const engine_ops *e = choose_engine(opt, sp, &why);
    if (e == &native_engine) e = &unicorn_engine; // the native engine runs in a child of its own
    run_outcome out;
    if (!e) {
        out = {RUN_INTERNAL, why, ""};
    } else {
        cpu_state s = entry_state(image, opt.dos);
        run_budget left = full_budget(opt);
        out = run_machine(e, sp, &s, &left, opt, c, true);
    }
    munmap(sp.base, sp.size);
    return out;
}
