// The native engine: a Corvex application runs on the processor itself, in two segments of the
// process's own descriptor table (code and data, based where its memory is mapped below 4 GiB,
// limited to its size), entered with iretq. Every way out of the program is a signal: its
// system call `int 0x40` is a general protection fault whose error code names the vector, any
// other fault or trap is the signal of its kind, and a Linux system call of any kind is refused
// by the sandbox's filter as SIGSYS. The handler, on an alternate stack, trusts nothing the
// program could have changed: it restores the thread pointer before anything else runs, keeps
// the program's registers, and returns into the engine's own code on its own stack, which serves
// the call like every engine and enters the program again. Anything but the system call is
// handed to the emulator, which runs that instruction again and reports it in its own words.
//
// This runs in a child of the runner that holds nothing but the program's console, its channel
// to the runner and its memory, inside the sandbox (engines/sandbox.cpp): a program that leaves
// its segments reaches no more than the filter lets through.

#include "engines/native.h"
#include "common/run_types.h"
#include "engines/call_path.h"
#include "engines/refusals.h"
#include "engines/sandbox.h"

#include <asm/ldt.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__x86_64__) && defined(__linux__)

#if defined(__clang__) || __GNUC__ >= 11
#define NO_STACK_PROTECTOR __attribute__((no_stack_protector))
#else
#define NO_STACK_PROTECTOR
#endif

// The program's two descriptors: entry 0 code, entry 1 data, in the local table, ring 3.
constexpr uint16_t NATIVE_CODE = (0 << 3) | 4 | 3, NATIVE_DATA = (1 << 3) | 4 | 3;
// The process's own flat 64-bit code and data selectors, which the handler returns to.
constexpr uint16_t HOST_CODE = 0x33, HOST_DATA = 0x2b;
// The error code of a general protection fault raised by `int n` through the table: n*8+2.
constexpr uint64_t CALL_ERROR_CODE = 0x40 * 8 + 2;
constexpr int TIMER_SIGNAL = SIGPROF;
constexpr int STOP_SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, TIMER_SIGNAL};
// Flags a program may hold; the rest (I/O privilege, nested task, resume, virtual-8086 and its
// interrupt flags) are the system's. Interrupts stay enabled.
constexpr uint32_t USER_FLAGS = 0x0CD5 | 0x100 | 0x40000 | 0x200000;
constexpr uint32_t ALWAYS_FLAGS = 0x202;
// The processor-time timer repeats, so that a signal that lands as the program is entered is
// followed by one inside it.
constexpr long TIMER_REPEAT_NS = 10000000;
constexpr size_t ALT_STACK_SIZE = 1 << 18;
constexpr size_t FPU_AREA_SIZE = 1 << 14;
// Instructions the call path may interpret between two calls before it leaves the rest to the
// processor: a print loop's are a few dozen.
constexpr unsigned CALL_PATH_INSNS = 512;

// What the entry code loads, in 64-bit slots; the offsets are the assembly's.
struct entry_frame {
    uint64_t r[8];
    uint64_t eip, eflags, cs, ss, ds, es, fs, gs;
};

// How the program left, as the handler found it.
struct exit_record {
    int sig, code;
    uint64_t trapno, err;
    uint64_t r[8];
    uint64_t rip, eflags;
    uint16_t cs, ss, ds, es, fs, gs;
};

// Shared with the assembly below; plain globals, never thread-local, since the thread pointer is
// the program's while it runs.
#define SHARED_WITH_ASM __attribute__((used))
extern "C" {
SHARED_WITH_ASM uint64_t native_host_rsp;         // the engine's stack while the program runs
SHARED_WITH_ASM uint64_t native_host_fs;          // the engine's thread pointer
SHARED_WITH_ASM volatile uint8_t native_in_guest; // the program is running
// the selectors where the last signal arrived: the program's only when it arrived in the program
SHARED_WITH_ASM uint16_t native_seen_ds, native_seen_es, native_seen_fs, native_seen_gs;
alignas(64) SHARED_WITH_ASM uint8_t native_guest_fpu[FPU_AREA_SIZE]; // the program's x87/SSE/AVX
alignas(64) SHARED_WITH_ASM uint8_t native_host_fpu[FPU_AREA_SIZE];  // clean, for the engine
void native_enter(entry_frame *f);
void native_enter_end();
void native_load_fs();
void native_resume();
void native_signal_entry(int sig, siginfo_t *info, void *ctx);
void native_signal(int sig, siginfo_t *info, void *ctx);
}

// native_enter: keeps the engine's registers and stack, loads the program's x87/SSE state and
// registers, and enters it. native_resume: where the handler returns, on the engine's stack;
// keeps the program's x87/SSE state, loads a clean one, and returns from native_enter.
// native_signal_entry: the first instructions of every stop signal, which clear the program's
// alignment-check and nested-task flags (the kernel leaves both to the handler: the first makes
// the engine's own unaligned accesses faults, the second its iretq), read the selectors the
// program left and restore the thread pointer (arch_prctl ARCH_SET_FS) before any C++ runs.
asm(R"(
    .pushsection .text
    .globl native_enter
    .type native_enter, @function
native_enter:
    push %rbx
    push %rbp
    push %r12
    push %r13
    push %r14
    push %r15
    mov %rsp, native_host_rsp(%rip)
    mov %rdi, %r15
    mov $-1, %eax
    mov $-1, %edx
    xrstor64 native_guest_fpu(%rip)
    pushq 88(%r15)
    pushq 32(%r15)
    pushq 72(%r15)
    pushq 80(%r15)
    pushq 64(%r15)
    mov 96(%r15), %eax
    mov %ax, %ds
    mov 104(%r15), %eax
    mov %ax, %es
    mov 120(%r15), %eax
    mov %ax, %gs
    .globl native_load_fs
native_load_fs:
    mov 112(%r15), %eax
    mov %ax, %fs
    mov 0(%r15), %eax
    mov 8(%r15), %ecx
    mov 16(%r15), %edx
    mov 24(%r15), %ebx
    mov 40(%r15), %ebp
    mov 48(%r15), %esi
    mov 56(%r15), %edi
    movb $1, native_in_guest(%rip)
    iretq
    .globl native_enter_end
native_enter_end:
    .globl native_resume
native_resume:
    mov $-1, %eax
    mov $-1, %edx
    xsave64 native_guest_fpu(%rip)
    xrstor64 native_host_fpu(%rip)
    mov $0x2b, %eax
    mov %ax, %ds
    mov %ax, %es
    pop %r15
    pop %r14
    pop %r13
    pop %r12
    pop %rbp
    pop %rbx
    ret
    .globl native_signal_entry
    .type native_signal_entry, @function
native_signal_entry:
    pushfq
    andl $0xFFFBBFFF, (%rsp)
    popfq
    mov %ds, native_seen_ds(%rip)
    mov %es, native_seen_es(%rip)
    mov %fs, native_seen_fs(%rip)
    mov %gs, native_seen_gs(%rip)
    push %rdi
    push %rsi
    push %rdx
    mov $158, %eax
    mov $0x1002, %edi
    mov native_host_fs(%rip), %rsi
    syscall
    pop %rdx
    pop %rsi
    pop %rdi
    jmp native_signal
    .popsection
)");

// The engine's state between calls.
static guest_space space;
static call_service serve;
static cpu_state state; // the program's registers, in the emulator's selectors
static exit_record last_exit;
static volatile sig_atomic_t time_is_up;
static int keep_fds[8];
static int keep_count;
static uint64_t address_space_limit;
static bool sleep_allowed;
static bool sandboxed;
static uint8_t alt_stack[ALT_STACK_SIZE];

void native_sandbox(const int *keep, int n, uint64_t address_space, bool may_sleep) {
    sleep_allowed = may_sleep;
    keep_count = n < 8 ? n : 8;
    for (int i = 0; i < keep_count; i++) keep_fds[i] = keep[i];
    address_space_limit = address_space;
}

// The handler of every stop signal. Outside the program (the engine serving a call, or the
// instructions that enter it) only the timer is expected: it is noted and the engine goes on;
// any other signal there is the engine's own failure, which ends the child. Inside, the
// program's registers are kept and the return goes to native_resume on the engine's stack.
extern "C" __attribute__((no_sanitize("address", "undefined"), used)) NO_STACK_PROTECTOR void
native_signal(int sig, siginfo_t *info, void *ctx) {
    ucontext_t *uc = static_cast<ucontext_t *>(ctx);
    greg_t *g = uc->uc_mcontext.gregs;
    uint64_t rip = static_cast<uint64_t>(g[REG_RIP]);
    bool entering = rip >= reinterpret_cast<uint64_t>(native_enter) &&
                    rip < reinterpret_cast<uint64_t>(native_enter_end);
    if (sig == TIMER_SIGNAL) time_is_up = 1;
    if (!native_in_guest || entering) {
        // the entry goes on with the thread pointer the handler restored: past the load of FS
        // it loads that again, or the program would run with the runner's in FS
        if (entering && rip > reinterpret_cast<uint64_t>(native_load_fs))
            g[REG_RIP] = reinterpret_cast<greg_t>(native_load_fs);
        if (sig == TIMER_SIGNAL) return;
        syscall(SYS_exit_group, RUN_INTERNAL); // the engine itself faulted: nothing is sound now
    }
    exit_record &e = last_exit;
    e.sig = sig;
    e.code = info->si_code;
    e.trapno = static_cast<uint64_t>(g[REG_TRAPNO]);
    e.err = static_cast<uint64_t>(g[REG_ERR]);
    const int order[8] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI};
    for (int i = 0; i < 8; i++) e.r[i] = static_cast<uint64_t>(g[order[i]]);
    e.rip = rip;
    e.eflags = static_cast<uint64_t>(g[REG_EFL]);
    uint64_t segs = static_cast<uint64_t>(g[REG_CSGSFS]); // cs, gs, fs, ss, 16 bits each
    e.cs = static_cast<uint16_t>(segs);
    e.ss = static_cast<uint16_t>(segs >> 48);
    e.ds = native_seen_ds; // kept now: a signal in the engine's own code overwrites them
    e.es = native_seen_es;
    e.fs = native_seen_fs;
    e.gs = native_seen_gs;
    native_in_guest = 0;
    g[REG_RIP] = reinterpret_cast<greg_t>(native_resume);
    g[REG_RSP] = static_cast<greg_t>(native_host_rsp);
    g[REG_EFL] = ALWAYS_FLAGS; // no trap, direction or alignment flag of the program's
    g[REG_CSGSFS] = static_cast<greg_t>(uint64_t(HOST_CODE) | (uint64_t(HOST_DATA) << 48));
}

// The emulator's selector for one of the program's, and back; any other is null. The program's
// own data selector by its number (0x23, which it may load itself) is the host's 32-bit code
// segment here: a write through it faults, and a read finds nothing mapped at its base of 0
// below the program's memory, so the emulator takes the access over; at a stop before any it
// is the program's data selector.
static uint16_t to_emulator(uint16_t sel) {
    if (sel == NATIVE_CODE) return CORVEX_CODE_SELECTOR;
    if (sel == NATIVE_DATA || sel == CORVEX_DATA_SELECTOR) return CORVEX_DATA_SELECTOR;
    return 0;
}

static uint16_t to_native(uint16_t sel) {
    if (sel == CORVEX_CODE_SELECTOR) return NATIVE_CODE;
    if (sel == CORVEX_DATA_SELECTOR) return NATIVE_DATA;
    return 0;
}

// The descriptor of entry n over the program's memory: code (read and execute) or data. A
// memory that ends inside a page ends there to the byte up to 1 MiB; beyond, where limits
// count whole pages, at the page before, and the emulator takes over the last page's accesses.
static bool make_segment(unsigned n, bool code) {
    user_desc d = {};
    uint32_t end = program_end(space);
    bool bytes = end % 0x1000 != 0 && end <= 0x100000; // as segment_end says
    d.entry_number = n;
    d.base_addr = static_cast<unsigned>(reinterpret_cast<uintptr_t>(space.base));
    d.limit = bytes ? end - 1 : end / 0x1000 - 1;
    d.seg_32bit = 1;
    d.contents = code ? MODIFY_LDT_CONTENTS_CODE : MODIFY_LDT_CONTENTS_DATA;
    d.limit_in_pages = bytes ? 0 : 1;
    d.useable = 1;
    return syscall(SYS_modify_ldt, 1, &d, sizeof d) == 0;
}

// The end of the program's segments: its memory's end, or the last whole page's where the limit
// counts pages (see make_segment).
static uint64_t segment_end() {
    uint32_t end = program_end(space);
    return end % 0x1000 != 0 && end <= 0x100000 ? end : end / 0x1000 * uint64_t(0x1000);
}

// The size of the processor's save area for every state component the system enables, or 0
// when it has no xsave.
static uint32_t xsave_size() {
    uint32_t a, b, c, d;
    __asm__("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(1), "c"(0));
    if (!(c & (1u << 27))) return 0; // the system has not enabled xsave
    __asm__("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(0xD), "c"(0));
    return b;
}

bool native_usable(const guest_space &sp, std::string *why) {
    if (sp.real_mode) {
        *why = "DOS programs run in real mode, which only the emulator gives";
        return false;
    }
    uint64_t end = reinterpret_cast<uintptr_t>(sp.base) + uint64_t(sp.size);
    if (!sp.base || end > (1ull << 32) || sp.size < 0x1000) {
        *why = "the program's memory is not below 4 GiB";
        return false;
    }
    uint32_t need = xsave_size();
    if (need == 0 || need > FPU_AREA_SIZE) {
        *why = "the processor's state cannot be saved (no xsave)";
        return false;
    }
    space = sp;
    if (!make_segment(0, true) || !make_segment(1, false)) {
        *why = std::string("no segments of its own: ") + strerror(errno);
        return false;
    }
    return sandbox_available(why);
}

// The signal handlers and their stack, and a clean x87/SSE state for both sides.
static bool install_handlers() {
    stack_t ss = {};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof alt_stack;
    if (sigaltstack(&ss, nullptr) != 0) return false;
    struct sigaction sa = {};
    sa.sa_sigaction = native_signal_entry;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : STOP_SIGNALS) sigaddset(&sa.sa_mask, sig);
    for (int sig : STOP_SIGNALS)
        if (sigaction(sig, &sa, nullptr) != 0) return false;
    __asm__ volatile(
        "fninit\n\tmov $0x1f80, %%eax\n\tpush %%rax\n\tldmxcsr (%%rsp)\n\tpop %%rax\n\t"
        "mov $-1, %%eax\n\tmov $-1, %%edx\n\txsave64 native_host_fpu(%%rip)"
        :
        :
        : "rax", "rdx", "memory");
    memcpy(native_guest_fpu, native_host_fpu, sizeof native_guest_fpu);
    return syscall(SYS_arch_prctl, 0x1003 /* ARCH_GET_FS */, &native_host_fs) == 0;
}

static bool native_open(const guest_space &sp, const cpu_state &s, call_service service,
                        std::string *why) {
    space = sp;
    serve = service;
    state = s;
    sandboxed = false;
    time_is_up = 0;
    if (!make_segment(0, true) || !make_segment(1, false)) {
        *why = std::string("no segments of its own: ") + strerror(errno);
        return false;
    }
    if (!install_handlers()) {
        *why = std::string("no signal handlers: ") + strerror(errno);
        return false;
    }
    return true;
}

// Arms the processor-time limit of the run; false when no timer can be made.
static bool arm_timer(uint64_t cpu_ns) {
    sigevent ev = {};
    ev.sigev_notify = SIGEV_SIGNAL;
    ev.sigev_signo = TIMER_SIGNAL;
    timer_t timer;
    if (timer_create(CLOCK_PROCESS_CPUTIME_ID, &ev, &timer) != 0) return false;
    itimerspec when = {};
    when.it_value.tv_sec = static_cast<time_t>(cpu_ns / 1000000000);
    when.it_value.tv_nsec = static_cast<long>(cpu_ns % 1000000000);
    if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
    when.it_interval.tv_nsec = TIMER_REPEAT_NS;
    return timer_settime(timer, 0, &when, nullptr) == 0;
}

static uint64_t process_ns() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return uint64_t(t.tv_sec) * 1000000000 + uint64_t(t.tv_nsec);
}

// The entry frame of the registers in state.
static entry_frame frame_of(const cpu_state &s) {
    entry_frame f = {};
    for (int i = 0; i < 8; i++) f.r[i] = s.r[i];
    f.eip = s.eip;
    f.eflags = (s.eflags & USER_FLAGS) | ALWAYS_FLAGS;
    f.cs = NATIVE_CODE;
    f.ss = NATIVE_DATA;
    f.ds = to_native(s.ds);
    f.es = to_native(s.es);
    f.fs = to_native(s.fs);
    f.gs = to_native(s.gs);
    return f;
}

// Takes the program's registers from the handler's record.
static void take_state(const exit_record &e) {
    for (int i = 0; i < 8; i++) state.r[i] = static_cast<uint32_t>(e.r[i]);
    state.eip = static_cast<uint32_t>(e.rip);
    state.eflags = static_cast<uint32_t>(e.eflags);
    state.cs = to_emulator(e.cs);
    state.ss = to_emulator(e.ss);
    state.ds = to_emulator(e.ds);
    state.es = to_emulator(e.es);
    state.fs = to_emulator(e.fs);
    state.gs = to_emulator(e.gs);
}

// Whether the bytes at the program's address addr are b0 b1.
static bool bytes_at(uint32_t addr, uint8_t b0, uint8_t b1) {
    if (addr >= space.size || space.size - addr < 2) return false;
    return space.base[addr] == b0 && space.base[addr + 1] == b1;
}

// Whether the byte before the program's address addr is b.
static bool byte_before(uint32_t addr, uint8_t b) {
    return addr >= 1 && addr - 1 < space.size && space.base[addr - 1] == b;
}

// The address of the instruction a trap reported after it: an int3 or icebp, an into, an int n,
// or a system call instruction (the filter's SIGSYS), so that the emulator runs that instruction
// again.
static uint32_t trapping_instruction(const exit_record &e) {
    uint32_t eip = static_cast<uint32_t>(e.rip);
    if (e.sig == SIGTRAP && (byte_before(eip, 0xCC) || byte_before(eip, 0xF1))) return eip - 1;
    if (e.sig == SIGSEGV && e.trapno == 4) { // the overflow trap: into, or int 4
        if (byte_before(eip, 0xCE)) return eip - 1;
        if (eip >= 2 && bytes_at(eip - 2, 0xCD, 0x04)) return eip - 2;
    }
    if ((e.sig == SIGTRAP || e.sig == SIGSYS) && eip >= 2 &&
        (bytes_at(eip - 2, 0xCD, space.base[eip - 1]) || bytes_at(eip - 2, 0x0F, 0x05) ||
         bytes_at(eip - 2, 0x0F, 0x34)))
        return eip - 2;
    return eip;
}

// Whether the state's segments are the program's own (after take_state, in the emulator's
// numbers).
static bool own_selectors() {
    for (uint16_t sel : {state.ds, state.es, state.ss})
        if (sel != CORVEX_DATA_SELECTOR) return false;
    return state.cs == CORVEX_CODE_SELECTOR;
}

// Serves the system call at at, the state past it; true when the program goes on.
static bool serve_call_at(uint32_t at, engine_stop *stop) {
    guest_regs g = {state.r[EAX], state.r[EBX], state.r[ECX], state.r[EDX],
                    state.r[ESI], state.r[EDI], state.eflags, CORVEX_DATA_SELECTOR};
    if (!serve(0x40, at, &g, stop)) return false;
    state.r[EAX] = g.eax;
    state.r[EBX] = g.ebx;
    state.r[ECX] = g.ecx;
    state.r[EDX] = g.edx;
    state.r[ESI] = g.esi;
    state.r[EDI] = g.edi;
    state.eflags = g.eflags;
    return true;
}

// After a call, the instructions up to the next one run on the call path as long as they are
// of its subset, and the calls it reaches are served at once: a loop of calls then costs no
// signal each. True when the program goes on on the processor; false when a call ended it.
static bool follow_call_path(engine_stop *stop) {
    if (!own_selectors()) return true; // the path knows the program's own flat segments only
    for (;;) {
        unsigned done = 0;
        if (time_is_up) return true; // the processor's run stops at once with the budget
        if (run_call_path(&state, space.base, program_end(space), CALL_PATH_INSNS, &done) ==
            path_end::native)
            return true;
        if (!serve_call_at(state.eip - 2, stop)) return false;
    }
}

// Serves the system call the program stopped on; true when it goes on.
static bool serve_program_call(engine_stop *stop) {
    state.eip += 2;
    return serve_call_at(state.eip - 2, stop) && follow_call_path(stop);
}

// Whether the program holds a selector other than its own or a null one, which it could only
// have loaded from the host's own table.
static bool foreign_selector(const exit_record &e) {
    for (uint16_t sel : {e.ds, e.es, e.fs, e.gs})
        if (sel > 3 && sel != NATIVE_DATA && sel != NATIVE_CODE && sel != CORVEX_DATA_SELECTOR)
            return true;
    if (e.ss != NATIVE_DATA) return true; // no other loads into ss: 0x23 is not writable
    return false;
}

// What the last exit from the program means: nothing (a call that was served), or the stop.
static bool classify_exit(engine_stop *stop) {
    const exit_record &e = last_exit;
    take_state(e);
    if (e.sig == TIMER_SIGNAL) {
        *stop = stop_at(RUN_BUDGET, "", state.eip);
        return true;
    }
    if (e.cs != NATIVE_CODE && e.sig == SIGSYS) { // the syscall instruction leaves no trace of cs
        *stop =
            stop_at(RUN_BAD_SYSCALL, "a system call of the host (syscall or sysenter)", state.eip);
        return true;
    }
    if (e.cs != NATIVE_CODE) {
        char what[96];
        snprintf(what, sizeof what, "code outside the program's segments (selector 0x%x)", e.cs);
        *stop = stop_at(RUN_FAULT, what, state.eip);
        return true;
    }
    if (foreign_selector(e)) { // the emulator refuses the load itself; here it is seen now
        *stop =
            stop_at(RUN_FAULT, "general protection fault (privileged instruction or bad segment)",
                    state.eip);
        return true;
    }
    if (e.sig == SIGTRAP && e.code == TRAP_TRACE) { // after the instruction, as the emulator
        *stop = stop_at(RUN_FAULT, "debug exception", state.eip);
        return true;
    }
    if (e.sig == SIGBUS && e.code == BUS_ADRALN) { // the emulator checks no alignment
        *stop = stop_at(RUN_FAULT, "alignment check", state.eip);
        return true;
    }
    if (e.sig == SIGILL && refused_lock_at(space.base, program_end(space), state.eip)) {
        *stop =
            stop_at(RUN_FAULT, "invalid instruction", state.eip); // the emulator may abort on it
        return true;
    }
    if (e.sig == SIGSEGV && e.trapno == 13 && e.err == CALL_ERROR_CODE &&
        bytes_at(state.eip, 0xCD, 0x40))
        return !serve_program_call(stop);
    state.eip = trapping_instruction(e);
    *stop = engine_stop{};
    stop->hand_over = true;
    stop->eip = state.eip;
    return true;
}

// Enters the sandbox once, with the limits of the run.
static bool enter_sandbox(run_budget *left, std::string *why) {
    if (sandboxed) return true;
    sandbox_limits lim;
    lim.address_space = address_space_limit;
    lim.may_sleep = sleep_allowed;
    lim.cpu_seconds = left->cpu_ns / 1000000000 + 2;
    sandboxed = sandbox_enter(keep_fds, keep_count, lim, why);
    return sandboxed;
}

static engine_stop native_run(run_budget *left) {
    std::string why;
    engine_stop stop;
    if (!arm_timer(left->cpu_ns) || !enter_sandbox(left, &why)) {
        stop.status = RUN_INTERNAL;
        stop.message = "the native engine failed: " + (why.empty() ? "no timer" : why);
        return stop;
    }
    uint64_t start = process_ns();
    for (;;) {
        if (time_is_up) {
            stop = stop_at(RUN_BUDGET, "", state.eip);
            break;
        }
        if (state.eip >= segment_end()) { // the entry's iretq itself would fault, in the engine
            stop = engine_stop{};
            stop.hand_over = true;
            stop.eip = state.eip;
            break;
        }
        entry_frame f = frame_of(state);
        native_enter(&f);
        if (classify_exit(&stop)) break;
    }
    uint64_t used = process_ns() - start;
    left->cpu_ns = used < left->cpu_ns ? left->cpu_ns - used : 0;
    return stop;
}

// The registers, with the x87 and SSE ones from the legacy part of the program's xsave area.
static void native_get_state(cpu_state *s) {
    *s = state;
    s->has_fpu = true;
    memcpy(s->fpu, native_guest_fpu, FXSAVE_SIZE);
}

static void native_close() {}

const engine_ops native_engine = {"native", native_open, native_run, native_get_state,
                                  native_close};

#else

bool native_usable(const guest_space &, std::string *why) {
    *why = "it needs an x86-64 Linux host";
    return false;
}

void native_sandbox(const int *, int, uint64_t, bool) {}

static bool native_open(const guest_space &, const cpu_state &, call_service, std::string *why) {
    *why = "it needs an x86-64 Linux host";
    return false;
}

static engine_stop native_run(run_budget *) {
    return {};
}

static void native_get_state(cpu_state *) {}

static void native_close() {}

const engine_ops native_engine = {"native", native_open, native_run, native_get_state,
                                  native_close};

#endif
