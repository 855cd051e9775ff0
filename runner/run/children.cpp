// Child processes: forwarded signals and a fork that leaves no moment in which a signal meant
// for the runner reaches the child's copy of the runner's handler.

#include "run/children.h"
#include "run/runner.h"

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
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

int wait_child(pid_t pid, long *max_rss_kb) {
    set_current_child(pid);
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
