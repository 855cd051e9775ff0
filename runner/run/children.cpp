// Child processes: forwarded signals and a fork that leaves no moment in which a signal meant
// for the runner reaches the child's copy of the runner's handler.

#include "run/children.h"
#include "run/runner.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

static volatile sig_atomic_t current_child;
static volatile sig_atomic_t forwarded;
static const int FORWARDED_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

static void forward(int sig) {
    forwarded = sig;
    if (current_child > 0) kill(static_cast<pid_t>(current_child), sig);
}

void forward_signals() {
    struct sigaction sa = {};
    sa.sa_handler = forward;
    sigemptyset(&sa.sa_mask);
    for (int sig : FORWARDED_SIGNALS) sigaction(sig, &sa, nullptr);
}

void reraise_forwarded_signal() {
    if (!forwarded) return;
    signal(forwarded, SIG_DFL);
    raise(forwarded);
}

bool signal_forwarded() {
    return forwarded != 0;
}

void set_current_child(pid_t pid) {
    current_child = pid;
    if (pid > 0 && forwarded) kill(pid, forwarded); // arrived before the child was known
}

// In the new child: dies with the runner, default signal actions, no core files; the held
// signals are let through only then.
static void prepare_child(pid_t parent, const sigset_t &before) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(RUN_INTERNAL); // the runner is gone already
    for (int sig : FORWARDED_SIGNALS) signal(sig, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

pid_t fork_child() {
    sigset_t held, before;
    sigemptyset(&held);
    for (int sig : FORWARDED_SIGNALS) sigaddset(&held, sig);
    sigprocmask(SIG_BLOCK, &held, &before);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        prepare_child(parent, before);
        return 0;
    }
    if (pid > 0) current_child = pid;
    sigprocmask(SIG_SETMASK, &before, nullptr); // a held signal now reaches the child
    return pid;
}

uint64_t monotonic_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000 + uint64_t(t.tv_nsec);
}

void watch_child(child_watch *w, pid_t pid, uint64_t cpu_limit_ns) {
    *w = child_watch{};
    w->pid = pid;
    w->cpu_limit_ns = cpu_limit_ns;
    w->has_clock = clock_getcpuclockid(pid, &w->clock) == 0;
}

// Ends the watched child with SIGKILL, once.
static void end_child(child_watch *w) {
    if (!w->killed) kill(w->pid, SIGKILL);
    w->killed = true;
}

bool check_child(child_watch *w) {
    if (w->killed) return true;
    timespec t;
    if (w->has_clock && clock_gettime(w->clock, &t) == 0)
        w->used_ns = uint64_t(t.tv_sec) * 1000000000 + uint64_t(t.tv_nsec) + w->extra_ns;
    if (w->cpu_limit_ns && w->used_ns > w->cpu_limit_ns) {
        w->over_time = true;
        end_child(w);
    }
    if (forwarded && !w->signal_seen_ns) w->signal_seen_ns = monotonic_ns();
    if (w->signal_seen_ns && monotonic_ns() - w->signal_seen_ns > SIGNAL_GRACE_NS) end_child(w);
    return w->killed;
}

// Waits up to ms milliseconds for pid to end: on its pidfd where the kernel has them.
static void pause_for(int pidfd, int ms) {
    if (pidfd >= 0) {
        pollfd p = {pidfd, POLLIN, 0};
        poll(&p, 1, ms);
        return;
    }
    timespec t = {0, ms * 1000000L};
    nanosleep(&t, nullptr);
}

int wait_child(pid_t pid, long *max_rss_kb, child_watch *given) {
    set_current_child(pid);
    child_watch own;
    child_watch *w = given;
    if (!w) {
        watch_child(&own, pid, 0);
        w = &own;
    }
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    int st = 0;
    struct rusage ru = {};
    for (;;) {
        pid_t got = wait4(pid, &st, WNOHANG, &ru);
        if (got == pid) break;
        if (got < 0 && errno != EINTR) {
            st = 0;
            break;
        }
        check_child(w);
        pause_for(pidfd, 10);
    }
    if (pidfd >= 0) close(pidfd);
    uint64_t used = (uint64_t(ru.ru_utime.tv_sec) + uint64_t(ru.ru_stime.tv_sec)) * 1000000000 +
                    (uint64_t(ru.ru_utime.tv_usec) + uint64_t(ru.ru_stime.tv_usec)) * 1000;
    if (used + w->extra_ns > w->used_ns) w->used_ns = used + w->extra_ns; // its whole time
    current_child = 0;
    if (max_rss_kb) *max_rss_kb = ru.ru_maxrss;
    return st;
}
