// The sandbox of the native engine's and the emulator's children, entered by forked children:
// what a sandboxed process can still do, and how each thing it may not do ends.

#include "engines/sandbox.h"
#include "run.h"

#include <asm/prctl.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr uint64_t GROWTH = 64u << 20;   // the address space a child may add
constexpr uint64_t FILE_SIZE = 1u << 20; // what a child's write may extend a file to
constexpr int SECCOMP_TRAP_CODE = 1; // si_code of a SIGSYS from a filter (the kernel's SYS_SECCOMP)
constexpr int FILE_FD = 40;          // the least number of the child's file

// What a child writes back to the test: one report (a held child: two), then it ends.
enum report_kind { ENTER_FAILED = 1, RETURNED, TRAPPED, OTHER_FAULT, TIMED_OUT };
struct report {
    report_kind kind;
    long value; // RETURNED: the body's result, -errno on failure
    int nr;     // TRAPPED: the call the filter stopped, and its table
    uint32_t arch;
    char why[160]; // ENTER_FAILED
};

// The descriptors of a child, made by the test before the fork.
struct child_fds {
    int report_read = -1, report = -1; // kept: the child's reports
    int file = -1;                     // kept: a regular file, unlinked
    int input = -1;                    // kept: a pipe that holds one byte, or the test's hold
    int input_write = -1;              // the test's end of the input pipe, or -1
    int loose = -1;                    // not kept: open before the fork, closed by the sandbox
};
child_fds fds;
unsigned long runner_fs; // the thread pointer, as the call handler restores it
long calls_served;       // int 0x40 instructions the SIGSEGV handler served

void send(const report &r) {
    ssize_t ignored = write(fds.report, &r, sizeof r);
    (void)ignored;
}

void send_value(long value) {
    report r = {};
    r.kind = RETURNED;
    r.value = value;
    send(r);
}

// The result of a raw system call as the kernel gave it: the value, or -errno.
template <typename... A> long sys(long nr, A... args) {
    long r = syscall(nr, args...);
    return r == -1 ? -errno : r;
}

// A trapped call reports which call it was and ends the child.
void on_sigsys(int, siginfo_t *si, void *) {
    report r = {};
    r.kind = si->si_code == SECCOMP_TRAP_CODE ? TRAPPED : OTHER_FAULT;
    r.nr = si->si_syscall;
    r.arch = si->si_arch;
    send(r);
    _exit(0);
}

// As the native engine's call handler: an int 0x40 arrives as a protection fault whose error code
// names the vector; the handler restores the thread pointer and resumes after the instruction.
void on_sigsegv(int, siginfo_t *, void *ctx) {
    greg_t *g = static_cast<ucontext_t *>(ctx)->uc_mcontext.gregs;
    if (g[REG_TRAPNO] != 13 || g[REG_ERR] != 0x40 * 8 + 2) {
        report r = {};
        r.kind = OTHER_FAULT;
        send(r);
        _exit(0);
    }
    syscall(SYS_arch_prctl, ARCH_SET_FS, runner_fs);
    calls_served++;
    g[REG_RIP] += 2;
}

// The handlers the native engine installs before it enters the sandbox, on an alternate stack.
void install_handlers() {
    static char alt_stack[64 << 10];
    stack_t ss = {};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof alt_stack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa = {};
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sa.sa_sigaction = on_sigsys;
    sigaction(SIGSYS, &sa, nullptr);
    sa.sa_sigaction = on_sigsegv;
    sigaction(SIGSEGV, &sa, nullptr);
}

// Limits that no case reaches but the one it is about.
sandbox_limits roomy_limits() {
    sandbox_limits lim;
    lim.parent = getpid();
    lim.address_space = GROWTH;
    lim.cpu_seconds = 20;
    lim.file_size = FILE_SIZE;
    lim.may_sleep = true;
    return lim;
}

// The descriptors for one child: the input pipe holds a byte, or (held) stays open for the test.
void open_fds(bool held) {
    int report_pipe[2], input_pipe[2], loose_pipe[2];
    ASSERT_EQ(pipe(report_pipe), 0);
    ASSERT_EQ(pipe(input_pipe), 0);
    ASSERT_EQ(pipe(loose_pipe), 0);
    if (held) {
        fds.input_write = input_pipe[1];
    } else {
        ASSERT_EQ(write(input_pipe[1], "x", 1), 1);
        close(input_pipe[1]);
        fds.input_write = -1;
    }
    close(loose_pipe[0]);
    char path[] = "/tmp/corvex-sandbox-XXXXXX";
    int file = mkstemp(path);
    ASSERT_GE(file, 0);
    unlink(path);
    // the file's number has MAP_ANONYMOUS's bit (0x20), so that a filter that took mmap's
    // descriptor for its flags would let the file be mapped; the kept numbers come out of order
    fds.file = fcntl(file, F_DUPFD_CLOEXEC, FILE_FD);
    ASSERT_GE(fds.file, FILE_FD);
    close(file);
    fds.report_read = report_pipe[0];
    fds.report = report_pipe[1];
    fds.input = input_pipe[0];
    fds.loose = loose_pipe[1];
}

// Closes the child's descriptors in the test, once the child has them.
void close_child_fds() {
    for (int fd : {fds.report, fds.file, fds.input, fds.loose}) close(fd);
}

// In the child: enters the sandbox keeping the report pipe, the file and the input; reports and
// ends the child if that fails.
void enter_or_report(const sandbox_limits &lim) {
    int keep[] = {fds.report, fds.file, fds.input};
    std::string why;
    if (sandbox_enter(keep, 3, lim, &why)) return;
    report r = {};
    r.kind = ENTER_FAILED;
    snprintf(r.why, sizeof r.why, "%s", why.c_str());
    send(r);
    _exit(1);
}

// The next report of the child, a zero kind at its end, or TIMED_OUT after timeout_ms.
report next_report(int timeout_ms = 30000) {
    report r = {};
    pollfd p = {fds.report_read, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) {
        r.kind = TIMED_OUT;
        return r;
    }
    size_t got = 0;
    while (got < sizeof r) {
        ssize_t n = read(fds.report_read, reinterpret_cast<char *>(&r) + got, sizeof r - got);
        if (n <= 0) return report{};
        got += static_cast<size_t>(n);
    }
    return r;
}

struct child_end {
    report rep; // kind 0: the child reported nothing
    int status; // its wait status
};

// Forks a child that runs body in the sandbox and reports its result. With handlers, trapped
// calls and calls of the target are reported by the engine's handlers; without, they end the
// child by their signals. core_dir: the child runs there with core files allowed until it enters.
child_end run_sandboxed(long (*body)(), const sandbox_limits &lim, bool handlers = true,
                        const char *core_dir = nullptr) {
    open_fds(false);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds.report_read);
        if (handlers) install_handlers();
        if (core_dir) {
            struct rlimit core = {RLIM_INFINITY, RLIM_INFINITY};
            if (chdir(core_dir) != 0 || setrlimit(RLIMIT_CORE, &core) != 0 ||
                prctl(PR_SET_DUMPABLE, 1) != 0)
                _exit(1);
        }
        enter_or_report(lim);
        send_value(body());
        _exit(0);
    }
    close_child_fds();
    child_end end = {next_report(), 0};
    waitpid(pid, &end.status, 0);
    close(fds.report_read);
    return end;
}

std::string describe(const report &r) {
    switch (r.kind) {
    case ENTER_FAILED: return std::string("sandbox_enter failed: ") + r.why;
    case RETURNED: return "returned " + std::to_string(r.value);
    case TRAPPED:
        return "trapped call " + std::to_string(r.nr) + " of arch " + std::to_string(r.arch);
    case OTHER_FAULT: return "another fault";
    case TIMED_OUT: return "no report in time";
    }
    return "no report";
}

class Sandbox : public testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!sandbox_available(&why)) GTEST_SKIP() << why;
        ASSERT_EQ(syscall(SYS_arch_prctl, ARCH_GET_FS, &runner_fs), 0);
    }
};

// One system call (or a few that go together) in a sandboxed child, and how it must end.
enum class ending { success, error, trapped, exited };
struct call_case {
    const char *name;
    long (*body)();
    ending end;
    long want;                         // success: the result; error: errno; trapped: the call
    uint32_t arch = AUDIT_ARCH_X86_64; // trapped: its table
};

void PrintTo(const call_case &c, std::ostream *os) {
    *os << c.name;
}

class Calls : public Sandbox, public testing::WithParamInterface<call_case> {};

// Runs c in a child sandboxed with lim and checks how it ended.
void expect_call_end(const call_case &c, const sandbox_limits &lim) {
    child_end end = run_sandboxed(c.body, lim);
    const report &r = end.rep;
    switch (c.end) {
    case ending::success:
    case ending::error:
        ASSERT_EQ(r.kind, RETURNED) << describe(r);
        EXPECT_EQ(r.value, c.end == ending::success ? c.want : -c.want);
        break;
    case ending::trapped:
        ASSERT_EQ(r.kind, TRAPPED) << describe(r);
        EXPECT_EQ(r.nr, c.want);
        EXPECT_EQ(r.arch, c.arch);
        break;
    case ending::exited:
        EXPECT_EQ(r.kind, 0) << describe(r);
        ASSERT_TRUE(WIFEXITED(end.status)) << end.status;
        EXPECT_EQ(WEXITSTATUS(end.status), c.want);
        break;
    }
}

TEST_P(Calls, EndAsTheFilterSays) {
    expect_call_end(GetParam(), roomy_limits());
}

// The emulator's child: the same sandbox with the emulator's allow-list.
class EmulatorCalls : public Calls {};

TEST_P(EmulatorCalls, EndAsTheFilterSays) {
    sandbox_limits lim = roomy_limits();
    lim.emulator = true;
    expect_call_end(GetParam(), lim);
}

// execve through int 0x80, from 64-bit code: 11 is munmap in the x86-64 table, which passes.
long int80_execve() {
    long r = 11;
    asm volatile("int $0x80"
                 : "+a"(r)
                 : "b"(0), "c"(0), "d"(0)
                 : "memory", "r8", "r9", "r10", "r11");
    return r;
}

// getpid through the x32 table.
long x32_getpid() {
    long r = __X32_SYSCALL_BIT | 39;
    asm volatile("syscall" : "+a"(r) : : "memory", "rcx", "r11");
    return r;
}

// A call of the target, as the program makes it.
long target_call() {
    asm volatile("int $0x40" : : : "memory");
    return calls_served;
}

// What the allocator does, in either build: the heap, large blocks through mmap, giving back.
long allocate() {
    void *small = malloc(24), *large = malloc(16 << 20);
    if (!small || !large) return -ENOMEM;
    memset(large, 1, 16 << 20);
    free(large);
    free(small);
    return 0;
}

// Anonymous memory made, protected, advised and given back, as the allocators do.
long anonymous_memory() {
    size_t size = 32 << 20;
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return -errno;
    if (mprotect(p, size, PROT_READ) != 0 || madvise(p, size, MADV_DONTNEED) != 0 ||
        munmap(p, size) != 0)
        return -errno;
    return 0;
}

// The clocks of a live run and DELAY, through the calls rather than the vDSO.
long clocks() {
    timespec now, tiny = {0, 1};
    if (syscall(SYS_clock_gettime, CLOCK_MONOTONIC, &now) != 0 ||
        syscall(SYS_nanosleep, &tiny, nullptr) != 0 ||
        syscall(SYS_clock_nanosleep, CLOCK_MONOTONIC, 0, &tiny, nullptr) != 0)
        return -errno;
    return 0;
}

// Executable anonymous memory made, turned read-only executable and given back, as the
// emulator's translator does with its code buffer.
long executable_memory() {
    size_t size = 16 << 20;
    void *p =
        mmap(nullptr, size, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return -errno;
    if (madvise(p, size, MADV_HUGEPAGE) != 0 || mprotect(p, 4096, PROT_READ | PROT_EXEC) != 0 ||
        munmap(p, size) != 0)
        return -errno;
    return 0;
}

// A read at an offset of the kept file, as the emulator reads its memory use.
long pread_kept_file() {
    char c;
    return sys(SYS_pread64, fds.file, &c, 1, 0);
}

long madvise_remove() {
    void *p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return sys(SYS_madvise, p, 4096, MADV_REMOVE);
}

// The calls that end alike in either child: the kept descriptors and the allocators work, and
// what reaches beyond the child is refused.
std::vector<call_case> with_common_calls(std::vector<call_case> own) {
    const call_case common[] = {
        call_case{"read_kept_pipe",
                  [] {
                      char c;
                      return sys(SYS_read, fds.input, &c, 1);
                  },
                  ending::success, 1},
        call_case{"write_kept_file", [] { return sys(SYS_write, fds.file, "x", 1); },
                  ending::success, 1},
        call_case{"write_descriptor_not_kept", [] { return sys(SYS_write, fds.loose, "x", 1); },
                  ending::error, EBADF},
        call_case{"allocator", allocate, ending::success, 0},
        call_case{"anonymous_memory", anonymous_memory, ending::success, 0},
        call_case{"clocks_and_sleeps", clocks, ending::success, 0},
        call_case{"exit_of_the_thread", [] { return sys(SYS_exit, 7); }, ending::exited, 7},
        call_case{"open", [] { return sys(SYS_open, "/etc/passwd", O_RDONLY); }, ending::trapped,
                  SYS_open},
        call_case{"openat", [] { return sys(SYS_openat, AT_FDCWD, "/etc/passwd", O_RDONLY); },
                  ending::trapped, SYS_openat},
        call_case{"socket", [] { return sys(SYS_socket, AF_INET, SOCK_STREAM, 0); },
                  ending::trapped, SYS_socket},
        call_case{"execve",
                  [] {
                      const char *argv[] = {"/bin/true", nullptr};
                      return sys(SYS_execve, argv[0], argv, argv + 1);
                  },
                  ending::trapped, SYS_execve},
        call_case{"clone", [] { return sys(SYS_clone, SIGCHLD, 0, 0, 0, 0); }, ending::trapped,
                  SYS_clone},
        call_case{"kill", [] { return sys(SYS_kill, 1, 0); }, ending::trapped, SYS_kill},
        call_case{"ptrace", [] { return sys(SYS_ptrace, PTRACE_TRACEME, 0, 0, 0); },
                  ending::trapped, SYS_ptrace},
        call_case{"mmap_private_file",
                  [] { return sys(SYS_mmap, nullptr, 4096, PROT_READ, MAP_PRIVATE, fds.file, 0); },
                  ending::trapped, SYS_mmap},
        call_case{"madvise_beyond_the_allocators", madvise_remove, ending::trapped, SYS_madvise},
        call_case{"int_0x80_from_64_bit_code", int80_execve, ending::trapped, 11, AUDIT_ARCH_I386},
        call_case{"x32_call", x32_getpid, ending::trapped, __X32_SYSCALL_BIT | 39},
    };
    own.insert(own.end(), std::begin(common), std::end(common));
    return own;
}

INSTANTIATE_TEST_SUITE_P(
    InTheSandbox, Calls,
    testing::ValuesIn(with_common_calls(
        {call_case{"write_standard_error_not_kept", [] { return sys(SYS_write, 2, "x", 1); },
                   ending::error, EBADF},
         call_case{"address_space_past_limit",
                   [] {
                       return sys(SYS_mmap, nullptr, 2 * GROWTH, PROT_READ,
                                  MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                   },
                   ending::error, ENOMEM},
         call_case{"thread_pointer_set", [] { return sys(SYS_arch_prctl, ARCH_SET_FS, runner_fs); },
                   ending::success, 0},
         call_case{"target_call_through_handler", target_call, ending::success, 1},
         call_case{"dup", [] { return sys(SYS_dup, fds.file); }, ending::trapped, SYS_dup},
         // the third argument is madvise's MADV_DONTNEED (SEEK_HOLE is 4 too): only madvise's
         // advices are checked against it
         call_case{"lseek_with_an_advice_as_argument",
                   [] { return sys(SYS_lseek, fds.file, 0, SEEK_HOLE); }, ending::trapped,
                   SYS_lseek},
         call_case{"fork", [] { return sys(SYS_fork); }, ending::trapped, SYS_fork},
         call_case{"mmap_shared_file",
                   [] { return sys(SYS_mmap, nullptr, 4096, PROT_READ, MAP_SHARED, fds.file, 0); },
                   ending::trapped, SYS_mmap},
         call_case{"thread_pointer_read",
                   [] {
                       unsigned long fs;
                       return sys(SYS_arch_prctl, ARCH_GET_FS, &fs);
                   },
                   ending::trapped, SYS_arch_prctl},
         call_case{"signal_action",
                   [] {
                       struct sigaction sa = {};
                       return sys(SYS_rt_sigaction, SIGSEGV, &sa, nullptr, 8);
                   },
                   ending::trapped, SYS_rt_sigaction},
         call_case{"signal_mask",
                   [] {
                       uint64_t all = ~0ull;
                       return sys(SYS_rt_sigprocmask, SIG_BLOCK, &all, nullptr, 8);
                   },
                   ending::trapped, SYS_rt_sigprocmask},
         call_case{"parent_death_signal_cleared",
                   [] { return sys(SYS_prctl, PR_SET_PDEATHSIG, 0, 0, 0, 0); }, ending::trapped,
                   SYS_prctl},
         call_case{"limit_raised",
                   [] {
                       struct rlimit r = {RLIM_INFINITY, RLIM_INFINITY};
                       return sys(SYS_prlimit64, 0, RLIMIT_CPU, &r, nullptr);
                   },
                   ending::trapped, SYS_prlimit64},
         call_case{"read_at_an_offset", pread_kept_file, ending::trapped, SYS_pread64}})),
    [](const testing::TestParamInfo<call_case> &i) { return std::string(i.param.name); });

// What the emulator and the call service do pass; what the native engine alone needs (the thread
// pointer, the return from a handler) and everything the native child may not do do not.
INSTANTIATE_TEST_SUITE_P(
    InTheSandbox, EmulatorCalls,
    testing::ValuesIn(with_common_calls(
        {call_case{"read_at_an_offset", pread_kept_file, ending::success, 0}, // the file is empty
         call_case{"close_kept_file", [] { return sys(SYS_close, fds.file); }, ending::success, 0},
         call_case{"signal_mask", // abort's unblocking of SIGABRT
                   [] {
                       uint64_t abrt = 1ull << (SIGABRT - 1);
                       return sys(SYS_rt_sigprocmask, SIG_UNBLOCK, &abrt, nullptr, 8);
                   },
                   ending::success, 0},
         // abort's SIGABRT goes to the child itself only, and no other signal does
         call_case{"signal_to_another_process", [] { return sys(SYS_tgkill, 1, 1, SIGABRT); },
                   ending::trapped, SYS_tgkill},
         call_case{"other_signal_to_itself",
                   [] { return sys(SYS_tgkill, getpid(), syscall(SYS_gettid), SIGKILL); },
                   ending::trapped, SYS_tgkill},
         call_case{"executable_memory", executable_memory, ending::success, 0},
         call_case{"thread_pointer_set", [] { return sys(SYS_arch_prctl, ARCH_SET_FS, runner_fs); },
                   ending::trapped, SYS_arch_prctl},
         call_case{"signal_return", [] { return sys(SYS_rt_sigreturn); }, ending::trapped,
                   SYS_rt_sigreturn}})),
    [](const testing::TestParamInfo<call_case> &i) { return std::string(i.param.name); });

// How a child ends where nothing handles the signal: by that signal, and never with a core file,
// though the child allowed core files until it entered.
struct end_case {
    const char *name;
    long (*body)();
    int signal;
    uint64_t cpu_seconds = 20;
    uint64_t file_size = FILE_SIZE;
    bool may_sleep = true;
};

void PrintTo(const end_case &c, std::ostream *os) {
    *os << c.name;
}

class Ends : public Sandbox, public testing::WithParamInterface<end_case> {};

TEST_P(Ends, BySignalWithoutCore) {
    const end_case &c = GetParam();
    std::string dir = make_temp_dir();
    sandbox_limits lim = roomy_limits();
    lim.cpu_seconds = c.cpu_seconds;
    lim.file_size = c.file_size;
    lim.may_sleep = c.may_sleep;
    child_end end = run_sandboxed(c.body, lim, false, dir.c_str());
    EXPECT_EQ(end.rep.kind, 0) << describe(end.rep);
    ASSERT_TRUE(WIFSIGNALED(end.status)) << end.status;
    EXPECT_EQ(WTERMSIG(end.status), c.signal);
    EXPECT_FALSE(WCOREDUMP(end.status));
    EXPECT_EQ(folder_names(dir), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    InTheSandbox, Ends,
    testing::Values(end_case{"spinning_past_processor_time",
                             [] {
                                 for (;;) asm volatile("");
                                 return 0L;
                             },
                             SIGXCPU, 1},
                    end_case{"trapped_call", [] { return sys(SYS_open, "/etc/passwd", O_RDONLY); },
                             SIGSYS},
                    // outside a live run a sleep could hang the run at no processor time
                    end_case{"sleep_outside_a_live_run",
                             [] {
                                 timespec t = {1000, 0};
                                 return sys(SYS_nanosleep, &t, nullptr);
                             },
                             SIGSYS, 20, FILE_SIZE, false},
                    end_case{"kept_file_grown_past_limit",
                             [] {
                                 sys(SYS_write, fds.file, "x", 1);
                                 return sys(SYS_write, fds.file, "x", 1);
                             },
                             SIGXFSZ, 20, 1}),
    [](const testing::TestParamInfo<end_case> &i) { return std::string(i.param.name); });

// Maps pages (never touched) until the process's size in pages ends in the digit 0, which the
// sandbox's reading of /proc/self/statm must count like any other.
void pad_size_to_a_zero_digit() {
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    size_t more = (10 - pages % 10) % 10;
    if (more) mmap(nullptr, more * 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
}

// In a child: enters the sandbox under parent, reports that it is in, runs after (by default:
// waits until the test closes its end of the input), reports its result and ends.
[[noreturn]] void held_child(pid_t parent, long (*after)() = nullptr,
                             sandbox_limits lim = roomy_limits()) {
    close(fds.report_read);
    close(fds.input_write);
    install_handlers();
    lim.parent = parent;
    pad_size_to_a_zero_digit();
    enter_or_report(lim);
    send_value(0);
    if (after) {
        send_value(after());
    } else {
        char c;
        send_value(sys(SYS_read, fds.input, &c, 1));
    }
    _exit(0);
}

pid_t start_held_child(pid_t parent, long (*after)() = nullptr) {
    pid_t pid = fork();
    if (pid == 0) held_child(parent, after);
    return pid;
}

// The value of a "Name:" line of /proc/pid/status.
std::string status_field(pid_t pid, const std::string &name) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.compare(0, name.size() + 1, name + ":") == 0) {
            size_t at = line.find_first_not_of(" \t", name.size() + 1);
            return at == std::string::npos ? "" : line.substr(at);
        }
    return "";
}

TEST_F(Sandbox, LimitsPrivilegesAndFilterAsTheKernelShowsThem) {
    open_fds(true);
    pid_t pid = start_held_child(getpid());
    close_child_fds();
    report in = next_report();
    ASSERT_EQ(in.kind, RETURNED) << describe(in);
    struct rlimit cpu, core, nproc, fsize, as;
    ASSERT_EQ(prlimit(pid, RLIMIT_CPU, nullptr, &cpu), 0);
    ASSERT_EQ(prlimit(pid, RLIMIT_CORE, nullptr, &core), 0);
    ASSERT_EQ(prlimit(pid, RLIMIT_NPROC, nullptr, &nproc), 0);
    ASSERT_EQ(prlimit(pid, RLIMIT_FSIZE, nullptr, &fsize), 0);
    ASSERT_EQ(prlimit(pid, RLIMIT_AS, nullptr, &as), 0);
    EXPECT_EQ(cpu.rlim_cur, 20u);
    EXPECT_EQ(cpu.rlim_max, 20u + SANDBOX_CPU_GRACE);
    EXPECT_EQ(core.rlim_max, 0u);
    EXPECT_EQ(nproc.rlim_max, 0u);
    EXPECT_EQ(fsize.rlim_max, FILE_SIZE);
    // the address space: what the child held on entry and the growth it was given
    uint64_t held = std::stoull(status_field(pid, "VmSize")) * 1024;
    EXPECT_EQ(as.rlim_cur, held + GROWTH);
    EXPECT_EQ(as.rlim_max, held + GROWTH);
    EXPECT_EQ(status_field(pid, "NoNewPrivs"), "1");
    EXPECT_EQ(status_field(pid, "Seccomp"), "2");
    EXPECT_EQ(status_field(pid, "Seccomp_filters"), "1");
    close(fds.input_write);
    report done = next_report();
    EXPECT_EQ(done.kind, RETURNED) << describe(done);
    EXPECT_EQ(done.value, 0); // the end of the input
    int status;
    waitpid(pid, &status, 0);
    close(fds.report_read);
}

// Makes this process uid (and the group of the same number), with no capabilities; nothing to
// do for an ordinary user who is uid already. False when it cannot.
bool become(uid_t uid) {
    if (geteuid() == uid) return true;
    return setresgid(uid, uid, uid) == 0 && setresuid(uid, uid, uid) == 0;
}

// Whether a process of uid, with no capabilities, can open another's /proc/pid/environ: the -errno
// of the open, 0 when it opened.
int open_environ_as(uid_t uid, pid_t pid) {
    pid_t reader = fork();
    if (reader == 0) {
        if (!become(uid)) _exit(100);
        int fd = open(("/proc/" + std::to_string(pid) + "/environ").c_str(), O_RDONLY);
        _exit(fd >= 0 ? 0 : errno);
    }
    int status = 0;
    waitpid(reader, &status, 0);
    return WIFEXITED(status) ? -WEXITSTATUS(status) : -1000;
}

// Seen from outside, the sandboxed child cannot be dumped: its /proc files belong to root and
// another process of its own user cannot read them (nor attach to it), though both held before
// it entered. The child runs as a plain user here, where the difference shows: nobody when the
// suite runs as root, else the suite's own user.
TEST_F(Sandbox, ChildIsNotDumpableFromOutside) {
    const uid_t user = geteuid() == 0 ? 65534 : geteuid();
    open_fds(true);
    int ready[2], go[2]; // the child is its user; the test has looked
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t parent = getpid(), pid = fork();
    if (pid == 0) {
        close(ready[0]);
        close(go[1]);
        // a change of user clears the flag; the child sets it so that the sandbox must clear it
        char c = 0;
        if (!become(user) || prctl(PR_SET_DUMPABLE, 1) != 0 || write(ready[1], &c, 1) != 1 ||
            read(go[0], &c, 1) != 1)
            _exit(1);
        close(ready[1]);
        close(go[0]);
        held_child(parent);
    }
    close(ready[1]);
    close(go[0]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    struct stat before;
    ASSERT_EQ(stat(("/proc/" + std::to_string(pid) + "/environ").c_str(), &before), 0);
    EXPECT_EQ(before.st_uid, user);
    EXPECT_EQ(open_environ_as(user, pid), 0);
    ASSERT_EQ(write(go[1], &c, 1), 1);
    close(ready[0]);
    close(go[1]);
    close_child_fds();
    report in = next_report();
    ASSERT_EQ(in.kind, RETURNED) << describe(in);
    struct stat after;
    ASSERT_EQ(stat(("/proc/" + std::to_string(pid) + "/environ").c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, 0u);
    EXPECT_EQ(open_environ_as(user, pid), -EACCES);
    close(fds.input_write);
    int status;
    waitpid(pid, &status, 0);
    close(fds.report_read);
}

// A limit of 0 leaves the one the child had: the kernel shows those set before it entered. The
// limits on core files and processes are set whatever the caller asks.
TEST_F(Sandbox, LimitsOfZeroLeaveTheChildsOwn) {
    // the sanitizer build holds terabytes of address space: there it stays unlimited
    const rlim_t space = CORVEX_SANITIZED ? RLIM_INFINITY : 1ull << 42;
    const struct rlimit cpu = {1000, 2000}, fsize = {1u << 30, 1u << 30}, as = {space, space};
    open_fds(true);
    pid_t parent = getpid(), pid = fork();
    if (pid == 0) {
        if (setrlimit(RLIMIT_CPU, &cpu) != 0 || setrlimit(RLIMIT_FSIZE, &fsize) != 0 ||
            setrlimit(RLIMIT_AS, &as) != 0)
            _exit(1);
        held_child(parent, nullptr, sandbox_limits{});
    }
    close_child_fds();
    report in = next_report();
    ASSERT_EQ(in.kind, RETURNED) << describe(in);
    struct {
        __rlimit_resource resource; // glibc's type of prlimit's argument
        struct rlimit want;
    } table[] = {{RLIMIT_CPU, cpu},
                 {RLIMIT_FSIZE, fsize},
                 {RLIMIT_AS, as},
                 {RLIMIT_CORE, {0, 0}},
                 {RLIMIT_NPROC, {0, 0}}};
    for (const auto &t : table) {
        struct rlimit now;
        ASSERT_EQ(prlimit(pid, t.resource, nullptr, &now), 0);
        EXPECT_EQ(now.rlim_cur, t.want.rlim_cur) << "resource " << t.resource;
        EXPECT_EQ(now.rlim_max, t.want.rlim_max) << "resource " << t.resource;
    }
    close(fds.input_write);
    int status;
    waitpid(pid, &status, 0);
    close(fds.report_read);
}

TEST_F(Sandbox, ChildEndsWithItsRunner) {
    open_fds(true);
    pid_t runner = fork();
    if (runner == 0) {
        start_held_child(getpid());
        pause(); // until the test kills it
        _exit(0);
    }
    close_child_fds();
    report in = next_report();
    ASSERT_EQ(in.kind, RETURNED) << describe(in);
    kill(runner, SIGKILL);
    int status;
    waitpid(runner, &status, 0);
    report after = next_report(10000); // the parent-death signal: the pipe's end, no report
    EXPECT_EQ(after.kind, 0) << describe(after);
    close(fds.input_write); // ends the child if it lives on
    close(fds.report_read);
}

TEST_F(Sandbox, ChildEndsWhenItsRunnerIsGoneBeforeItEnters) {
    open_fds(true);
    pid_t runner = fork();
    if (runner == 0) {
        pid_t self = getpid();
        if (fork() == 0) {
            while (getppid() == self) usleep(1000); // until the runner has gone
            held_child(self);
        }
        _exit(0);
    }
    close_child_fds();
    int status;
    waitpid(runner, &status, 0);
    report r = next_report(10000);
    EXPECT_EQ(r.kind, 0) << describe(r);
    close(fds.input_write);
    close(fds.report_read);
}

// A sleep (DELAY) that the terminal stops and continues (Ctrl-Z, fg) goes on where it was.
TEST_F(Sandbox, SleepStoppedAndContinued) {
    open_fds(true);
    pid_t pid = start_held_child(getpid(), [] {
        timespec t = {0, 500000000};
        return sys(SYS_nanosleep, &t, nullptr);
    });
    close_child_fds();
    report in = next_report();
    ASSERT_EQ(in.kind, RETURNED) << describe(in);
    usleep(100000); // into the sleep
    kill(pid, SIGSTOP);
    int status;
    waitpid(pid, &status, WUNTRACED);
    EXPECT_TRUE(WIFSTOPPED(status));
    kill(pid, SIGCONT);
    report slept = next_report();
    EXPECT_EQ(slept.kind, RETURNED) << describe(slept);
    EXPECT_EQ(slept.value, 0);
    waitpid(pid, &status, 0);
    close(fds.input_write);
    close(fds.report_read);
}

} // namespace
