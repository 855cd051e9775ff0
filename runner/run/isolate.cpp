// The emulation runs in a child process: an abort or a crash inside the emulator ends the child,
// not the runner, and resource limits bound what hostile code can take from the host. The
// child's output buffer and its report live in memory shared with the runner, so the program's
// output and the report survive the child; what the emulator library itself prints goes to a
// file of the runner's and is shown as detail under the report.

#include "run/isolate.h"
#include "build/messages.h"
#include "system/console.h"
#include "system/picture.h"
#include "system/screen.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Host memory for the engine and its translation cache, beyond the guest's own (and, in a
// sanitizer build, the sanitizer's own share).
#ifdef __SANITIZE_ADDRESS__
constexpr uint64_t EMULATOR_MEMORY_MARGIN = 1ull << 30;
#else
constexpr uint64_t EMULATOR_MEMORY_MARGIN = 128ull << 20;
#endif
// Address space: the engine reserves a large code buffer up front, which is never all touched.
constexpr uint64_t EMULATOR_ADDRESS_SPACE = 3ull << 30;
// Slowest instruction rate the CPU-time limit allows for, and its floor, in seconds.
constexpr uint64_t SLOWEST_INSNS_PER_SECOND = 1000000;
constexpr uint64_t MIN_CPU_SECONDS = 30;

struct shared_report {
    console_buffer out;
    int done; // the child filled in the fields below
    int status;
    int write_error;
    char message[4096];
    char what[1024];
    int has_eip, has_caller;
    uint32_t eip, caller;
};

static volatile sig_atomic_t current_child;
static volatile sig_atomic_t forwarded;

static void forward(int sig) {
    forwarded = sig;
    if (current_child > 0) kill(static_cast<pid_t>(current_child), sig);
}

void forward_signals() {
    struct sigaction sa = {};
    sa.sa_handler = forward;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

void reraise_forwarded_signal() {
    if (!forwarded) return;
    signal(forwarded, SIG_DFL);
    raise(forwarded);
}

int wait_child(pid_t pid, long *max_rss_kb) {
    current_child = pid;
    if (forwarded) kill(pid, forwarded); // arrived between fork and here
    int st = 0;
    struct rusage ru = {};
    while (wait4(pid, &st, 0, &ru) < 0) {
        if (errno != EINTR) {
            st = 0;
            break;
        }
    }
    current_child = 0;
    if (max_rss_kb) *max_rss_kb = ru.ru_maxrss;
    return st;
}

void prepare_child() {
    pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(RUN_INTERNAL); // the runner is gone already
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, SIG_DFL);
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
}

// Limits of the emulation child: CPU seconds from the budget, and address space.
static uint64_t cpu_seconds_for(uint64_t max_insns) {
    return MIN_CPU_SECONDS + max_insns / SLOWEST_INSNS_PER_SECOND;
}

static void limit_child(const run_options &opt) {
    uint64_t cpu = cpu_seconds_for(opt.max_insns);
    struct rlimit cpu_limit = {cpu, cpu + 5}; // SIGXCPU first, SIGKILL if it is ignored
    setrlimit(RLIMIT_CPU, &cpu_limit);
#ifndef __SANITIZE_ADDRESS__ // the sanitizer reserves terabytes of address space for itself
    struct rlimit as = {EMULATOR_ADDRESS_SPACE, EMULATOR_ADDRESS_SPACE};
    setrlimit(RLIMIT_AS, &as);
#endif
}

// Writes the picture of the program's end, or says why there is none.
static void save_screen(const screen &scr, const std::string &path, run_outcome *r) {
    if (!scr.defined) {
        std::string note = "no window was defined, so " + path + " was not written";
        r->message = r->message.empty() ? note : r->message + "; " + note;
        return;
    }
    std::string error;
    if (!write_png(scr.pixels.data(), scr.width, scr.height, path, &error))
        const_cast<screen &>(scr).error = error;
}

// The child's part: run, then leave the report in shared memory.
[[noreturn]] static void emulate(const std::vector<uint8_t> &image, run_options opt,
                                 shared_report *rep, int detail_fd) {
    prepare_child();
    signal(SIGPIPE, SIG_IGN); // a closed pipe is a write error that the run reports
    limit_child(opt);
    opt.trace_fd = dup(2); // the trace goes to the runner's standard error, not to the detail
    dup2(detail_fd, 2);
    console con;
    con.in = stdin;
    con.out_fd = 1;
    con.buf = &rep->out;
    screen scr;
    scr.keys = opt.keys;
    scr.frames_dir = opt.frames_dir;
    if (!opt.dos) con.scr = &scr;
    run_outcome r = run_image(image, opt, &con);
    if (!opt.screen_path.empty() && r.status != RUN_BAD_IMAGE)
        save_screen(scr, opt.screen_path, &r);
    if (!scr.error.empty() && r.status == 0) {
        r.status = RUN_OUTPUT;
        r.message = scr.error;
    }
    rep->status = r.status;
    rep->write_error = con.write_error;
    snprintf(rep->message, sizeof rep->message, "%s", r.message.c_str());
    snprintf(rep->what, sizeof rep->what, "%s", r.what.c_str());
    rep->has_eip = r.has_eip;
    rep->eip = r.eip;
    rep->has_caller = r.has_caller;
    rep->caller = r.caller;
    rep->done = 1;
    _exit(r.status);
}

// Shows what the emulator library printed, one line of detail each, under the report.
static void show_detail(int fd) {
    char buf[2048];
    ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) return;
    buf[n] = 0;
    for (char *line = strtok(buf, "\n"); line; line = strtok(nullptr, "\n"))
        fprintf(stderr, "corvex-run: the emulator said: %s\n", line);
}

// Writes output the child had buffered but not written when it died.
static void drain_output(shared_report *rep) {
    size_t done = 0, n = rep->out.pending;
    while (done < n) {
        ssize_t w = write(1, rep->out.data + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += static_cast<size_t>(w);
    }
    rep->out.pending = 0;
}

// The report of a child that ended by a signal: a limit, or a failure of the emulator.
static int report_killed(int sig, long max_rss_kb, const run_options &opt) {
    if (sig == SIGXCPU || sig == SIGKILL) {
        fprintf(stderr,
                "corvex-run: time limit of %llu CPU seconds used up before the instruction "
                "budget\n",
                static_cast<unsigned long long>(cpu_seconds_for(opt.max_insns)));
        return RUN_BUDGET;
    }
    if (static_cast<uint64_t>(max_rss_kb) * 1024 * 5 >= opt.memory_bound * 4) {
        fprintf(stderr, "corvex-run: out of memory in the emulator\n");
        return RUN_INTERNAL;
    }
    fprintf(stderr,
            "corvex-run: the emulator itself failed (signal %d), most likely on an instruction "
            "it cannot translate\n",
            sig);
    return RUN_INTERNAL;
}

// The report of a child that exited: its own message (in source lines when the program's map
// is known), or the output failure.
static int report_exited(const shared_report *rep, int status, const source_map *map) {
    if (!rep->done) {
        fprintf(stderr, "corvex-run: the emulator itself failed (exit status %d)\n", status);
        return RUN_INTERNAL;
    }
    if (status == RUN_OUTPUT) {
        if (rep->write_error == EPIPE) { // as command-line tools do for a reader that has gone
            signal(SIGPIPE, SIG_DFL);
            raise(SIGPIPE);
        }
        fprintf(stderr, "corvex-run: cannot write the program's output: %s\n",
                strerror(rep->write_error));
        return RUN_OUTPUT;
    }
    if (map && rep->has_eip) {
        fault_report f = {rep->what, rep->eip, rep->has_caller != 0, rep->caller};
        std::string mapped = fault_message(*map, f);
        if (!mapped.empty()) {
            fputs(mapped.c_str(), stderr);
            return status;
        }
    }
    if (rep->message[0]) fprintf(stderr, "corvex-run: %s\n", rep->message);
    return status;
}

// The guest memory an image asks for (the largest a Corvex header may name when it is not valid;
// the run then ends before it starts).
static uint64_t image_memory(const std::vector<uint8_t> &image, bool dos) {
    corvex_header h;
    if (dos) return 0x10000;
    return check_corvex_image(image, &h).empty() ? h.memory_size : CORVEX_MAX_MEMORY;
}

int run_isolated(const std::vector<uint8_t> &image, const run_options &given) {
    run_options opt = given;
    opt.memory_bound = image_memory(image, opt.dos) + EMULATOR_MEMORY_MARGIN;
    fflush(stdout);
    fflush(stderr);
    void *shared = mmap(nullptr, sizeof(shared_report), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    int detail_fd = memfd_create("corvex-run-emulator", 0);
    if (shared == MAP_FAILED || detail_fd < 0) {
        fprintf(stderr, "corvex-run: cannot start the emulation: %s\n", strerror(errno));
        return RUN_INTERNAL;
    }
    shared_report *rep = static_cast<shared_report *>(shared);
    pid_t pid = fork();
    if (pid < 0) {
        fprintf(stderr, "corvex-run: cannot start the emulation: %s\n", strerror(errno));
        return RUN_INTERNAL;
    }
    if (pid == 0) emulate(image, opt, rep, detail_fd);
    long max_rss_kb = 0;
    int st = wait_child(pid, &max_rss_kb);
    if (!(rep->done && rep->write_error)) drain_output(rep); // a failed write is not retried
    reraise_forwarded_signal();
    int status = WIFEXITED(st) ? report_exited(rep, WEXITSTATUS(st), opt.map)
                               : report_killed(WTERMSIG(st), max_rss_kb, opt);
    show_detail(detail_fd);
    close(detail_fd);
    munmap(shared, sizeof(shared_report));
    return status;
}
