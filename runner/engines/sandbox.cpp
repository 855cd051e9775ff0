// The sandbox of the children that run a program: descriptors, privileges, limits and the
// seccomp filter, from Linux's own interfaces (prctl, setrlimit, classic BPF).
//
// What the filter lets through is what the child's own code needs while the program runs: the
// call service (console, clock, delays), the runner's channel, the allocator (the sanitizer
// build's too), and for the native engine the way back from a signal, for the emulator its
// translator's executable memory and its reading of its own memory use. Each call checks no more of
// its arguments than it must: all descriptors but the kept ones are closed and none can be made, so
// read and write can reach nothing else, and the calls on memory act on the child's own mappings,
// which hold nothing a program in 64-bit code could not reach anyway. Root's capabilities need no
// dropping: no allowed call acts on them but the two madvise advices left out below.

#include "engines/sandbox.h"

#include <asm/prctl.h>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Calls that pass whatever their arguments, in either child.
const int PLAIN_CALLS[] = {
    SYS_read,            // the console's input, the runner's channel
    SYS_write,           // the console's output, the runner's channel, the sanitizer's report
    SYS_restart_syscall, // a sleep stopped (Ctrl-Z) and continued resumes through it
    SYS_exit_group,      // the child's end
    SYS_exit,            // the same for a single thread
    SYS_brk,             // the allocator's heap
    SYS_munmap,          // the allocator gives memory back; the emulator drops its code buffer
    // the allocator's guard pages, the emulator's translated code; it only narrows or widens
    // the child's own mappings
    SYS_mprotect,
    SYS_clock_gettime, // the real clock of a live run, where the vDSO falls back to a call
};

// The native engine's child's own plain calls.
const int NATIVE_CALLS[] = {
    SYS_rt_sigreturn, // the call handler returns to the program through it
};

// The emulator's child's own plain calls. It handles no signal, so it has no rt_sigreturn.
const int EMULATOR_CALLS[] = {
    SYS_pread64, // the emulator's memory use, from /proc/self/statm opened before the filter
    SYS_close,   // the trace's stream closed at the end; closing reaches nothing new
    // abort, where the emulator gives up on an instruction: the runner reports its SIGABRT. The
    // mask hides nothing of the run's limits, which the runner holds on the child's own clock.
    SYS_rt_sigprocmask,
    SYS_getpid, // abort's raise, for tgkill below
    SYS_gettid, // the same
};

// Calls that wait for real time, for DELAY on a live run only: anywhere else a program could
// hang its run for ever at no processor time through them.
const int SLEEP_CALLS[] = {
    SYS_clock_nanosleep, // DELAY on a live run
    SYS_nanosleep,       // the same through older library calls
};

// The madvise advices of the allocators (glibc's trimming, the sanitizer's shadow). The rest are
// left out, among them the two that act beyond the child with root's capabilities: poisoning
// and offlining a page of the host's memory.
const int MADVISE_ADVICES[] = {MADV_DONTNEED,   MADV_FREE,     MADV_HUGEPAGE,
                               MADV_NOHUGEPAGE, MADV_DONTDUMP, MADV_DODUMP};

constexpr int MAX_FILTER = 64;
constexpr int TO_ALLOW = -1; // jump targets resolved when the program is complete
constexpr int TO_TRAP = -2;

// A classic BPF program under construction, its jumps to the two returns left open.
struct filter_program {
    sock_filter insn[MAX_FILTER];
    int jt[MAX_FILTER], jf[MAX_FILTER]; // a plain offset, TO_ALLOW or TO_TRAP
    int n = 0;
};

// Appends one instruction; false when the program is full.
bool emit(filter_program *p, uint16_t code, uint32_t k, int jt = 0, int jf = 0) {
    if (p->n == MAX_FILTER - 2) return false; // the two returns come last
    p->insn[p->n] = BPF_STMT(code, k);
    p->jt[p->n] = jt;
    p->jf[p->n] = jf;
    p->n++;
    return true;
}

// Loads the low 32 bits of argument i (the half an int parameter is in; x86-64 is little-endian).
bool load_arg(filter_program *p, int i) {
    return emit(p, BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args) + 8 * i);
}

// Appends the two returns, the trap first so that a call no test took falls through to it, and
// turns the open jumps into offsets; false if one is out of reach.
bool finish(filter_program *p) {
    int trap = p->n, allow = p->n + 1;
    p->insn[trap] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP);
    p->insn[allow] = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    for (int i = 0; i < p->n; i++) {
        int *jumps[2] = {&p->jt[i], &p->jf[i]};
        uint8_t *fields[2] = {&p->insn[i].jt, &p->insn[i].jf};
        for (int j = 0; j < 2; j++) {
            int to = *jumps[j] == TO_ALLOW  ? allow - i - 1
                     : *jumps[j] == TO_TRAP ? trap - i - 1
                                            : *jumps[j];
            if (to > 255) return false;
            *fields[j] = static_cast<uint8_t>(to);
        }
    }
    p->n += 2;
    return true;
}

// Appends a test of the call number: the call-specific instructions that follow (count of them)
// run only for nr, and must end in a return.
bool when_call(filter_program *p, int nr, int count) {
    return emit(p, BPF_JMP | BPF_JEQ | BPF_K, nr, 0, count);
}

// The whole filter. The architecture comes first: a 32-bit call (int 0x80, sysenter, or syscall
// from 32-bit code) arrives with AUDIT_ARCH_I386 and its own numbers, which the table below does
// not describe. An x32 call is x86-64 with __X32_SYSCALL_BIT in the number.
bool build_filter(filter_program *p, bool may_sleep, bool emulator) {
    bool ok = emit(p, BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)) &&
              emit(p, BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, TO_TRAP) &&
              emit(p, BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)) &&
              emit(p, BPF_JMP | BPF_JGE | BPF_K, __X32_SYSCALL_BIT, TO_TRAP, 0);
    for (int nr : PLAIN_CALLS) ok = ok && emit(p, BPF_JMP | BPF_JEQ | BPF_K, nr, TO_ALLOW, 0);
    if (emulator)
        for (int nr : EMULATOR_CALLS)
            ok = ok && emit(p, BPF_JMP | BPF_JEQ | BPF_K, nr, TO_ALLOW, 0);
    else
        for (int nr : NATIVE_CALLS) ok = ok && emit(p, BPF_JMP | BPF_JEQ | BPF_K, nr, TO_ALLOW, 0);
    for (int nr : SLEEP_CALLS)
        ok = ok && (!may_sleep || emit(p, BPF_JMP | BPF_JEQ | BPF_K, nr, TO_ALLOW, 0));
    // mmap of anonymous memory only: the allocators (and the emulator's code buffer, which is
    // executable) need nothing else, and a kept descriptor mapped (the console redirected to a
    // file) would be reachable beyond read and write
    ok = ok && when_call(p, SYS_mmap, 2) && load_arg(p, 3) &&
         emit(p, BPF_JMP | BPF_JSET | BPF_K, MAP_ANONYMOUS, TO_ALLOW, TO_TRAP);
#ifdef __SANITIZE_ADDRESS__
    // the sanitizer asks for the alternate stack (a null new one: a question only) at each of
    // the emulator's long jumps out of its translated code
    ok = ok && (!emulator || (when_call(p, SYS_sigaltstack, 2) && load_arg(p, 0) &&
                              emit(p, BPF_JMP | BPF_JEQ | BPF_K, 0, TO_ALLOW, TO_TRAP)));
#endif
    // tgkill for the emulator's abort only: SIGABRT, to the child itself
    ok = ok && (!emulator ||
                (when_call(p, SYS_tgkill, 4) && load_arg(p, 0) &&
                 emit(p, BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(getpid()), 0, TO_TRAP) &&
                 load_arg(p, 2) && emit(p, BPF_JMP | BPF_JEQ | BPF_K, SIGABRT, TO_ALLOW, TO_TRAP)));
    // arch_prctl only to set the thread pointer: the native call handler restores the runner's,
    // which the program may have changed by loading FS
    ok = ok && (emulator || (when_call(p, SYS_arch_prctl, 2) && load_arg(p, 0) &&
                             emit(p, BPF_JMP | BPF_JEQ | BPF_K, ARCH_SET_FS, TO_ALLOW, TO_TRAP)));
    int advices = sizeof MADVISE_ADVICES / sizeof MADVISE_ADVICES[0];
    ok = ok && when_call(p, SYS_madvise, advices + 2) && load_arg(p, 2);
    for (int advice : MADVISE_ADVICES)
        ok = ok && emit(p, BPF_JMP | BPF_JEQ | BPF_K, advice, TO_ALLOW, 0);
    ok = ok && emit(p, BPF_JMP | BPF_JEQ | BPF_K, 0, TO_TRAP, TO_TRAP); // any other advice
    return ok && finish(p); // any other call falls through to the trap
}

// Sets why to what failed, with the error of the last call; returns false.
bool failed(std::string *why, const char *what) {
    *why = std::string(what) + ": " + strerror(errno);
    return false;
}

// Closes the descriptors from lo to hi, both included.
bool close_from_to(unsigned lo, unsigned hi) {
    if (syscall(SYS_close_range, lo, hi, 0) == 0) return true;
    if (errno != ENOSYS) return false;
    struct rlimit files; // a kernel before close_range: one by one, up to the highest possible
    if (getrlimit(RLIMIT_NOFILE, &files) != 0) return false;
    for (rlim_t fd = lo; fd <= hi && fd < files.rlim_cur; fd++) close(static_cast<int>(fd));
    return true;
}

// Closes every descriptor that is not in keep[0..n).
bool close_all_but(const int *keep, int n) {
    unsigned lo = 0;
    for (;;) {
        long next = -1; // the lowest kept descriptor from lo on
        for (int i = 0; i < n; i++)
            if (keep[i] >= 0 && static_cast<unsigned>(keep[i]) >= lo &&
                (next < 0 || keep[i] < next))
                next = keep[i];
        if (next < 0) return close_from_to(lo, ~0u);
        if (static_cast<unsigned>(next) > lo && !close_from_to(lo, next - 1)) return false;
        lo = static_cast<unsigned>(next) + 1;
    }
}

// The bytes of address space the process holds now (the runner's libraries, the program's
// memory, and in the sanitizer build its terabytes of shadow), from /proc/self/statm.
bool address_space_now(uint64_t *bytes) {
    int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[128];
    ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) return false;
    uint64_t pages = 0;
    for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; i++)
        pages = pages * 10 + static_cast<uint64_t>(text[i] - '0');
    *bytes = pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    return pages > 0;
}

// Sets the soft and hard limits of resource.
bool limit(int resource, rlim_t soft, rlim_t hard) {
    struct rlimit r = {soft, hard};
    return setrlimit(resource, &r) == 0;
}

// The resource limits. The address space is counted from what the process holds on entry, which
// no caller could know: the runner's own libraries, and the sanitizer's shadow.
bool set_limits(const sandbox_limits &lim, std::string *why) {
    uint64_t held = 0;
    if (lim.address_space && !address_space_now(&held))
        return failed(why, "cannot read /proc/self/statm");
    rlim_t space =
        lim.address_space > RLIM_INFINITY - held ? RLIM_INFINITY : held + lim.address_space;
    if (lim.address_space && !limit(RLIMIT_AS, space, space))
        return failed(why, "cannot limit the address space");
    if (lim.cpu_seconds && !limit(RLIMIT_CPU, lim.cpu_seconds, lim.cpu_seconds + SANDBOX_CPU_GRACE))
        return failed(why, "cannot limit the processor time");
    if (lim.file_size && !limit(RLIMIT_FSIZE, lim.file_size, lim.file_size))
        return failed(why, "cannot limit the file size");
    if (!limit(RLIMIT_CORE, 0, 0)) return failed(why, "cannot forbid core files");
    if (!limit(RLIMIT_NPROC, 0, 0)) return failed(why, "cannot forbid new processes");
    return true;
}

} // namespace

bool sandbox_available(std::string *why) {
#if !defined(__x86_64__)
    *why = "the native engine's sandbox needs an x86-64 host";
    return false;
#else
    uint32_t action = SECCOMP_RET_TRAP;
    if (syscall(SYS_seccomp, SECCOMP_GET_ACTION_AVAIL, 0, &action) != 0)
        return failed(why, "this kernel takes no seccomp filter that traps");
    uint64_t held = 0;
    if (!address_space_now(&held)) return failed(why, "cannot read /proc/self/statm");
    return true;
#endif
}

bool sandbox_enter([[maybe_unused]] const int *keep, [[maybe_unused]] int n,
                   [[maybe_unused]] const sandbox_limits &lim, std::string *why) {
#if !defined(__x86_64__)
    return sandbox_available(why);
#else
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        return failed(why, "cannot set the parent-death signal");
    if (lim.parent && getppid() != lim.parent)
        kill(getpid(), SIGKILL); // the runner went before the signal was set
    if (!close_all_but(keep, n)) return failed(why, "cannot close the runner's descriptors");
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return failed(why, "cannot set no-new-privileges");
    if (!set_limits(lim, why)) return false;
    // a core dump through a pipe (a crash reporter) ignores RLIMIT_CORE; this it does not
    if (prctl(PR_SET_DUMPABLE, 0) != 0) return failed(why, "cannot forbid core dumps");
    filter_program p;
    if (!build_filter(&p, lim.may_sleep, lim.emulator)) {
        *why = "the system call filter does not fit";
        return false;
    }
    sock_fprog prog = {static_cast<unsigned short>(p.n), p.insn};
    if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
        return failed(why, "cannot install the system call filter");
    return true;
#endif
}
