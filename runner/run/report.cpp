// The child's report: the child fills it with codes from fixed sets, and the runner checks each
// against its range and writes every message from its own texts (run/report_words). A report
// with anything outside those ranges is the engine's failure, never the program's outcome.

#include "run/report.h"
#include "build/messages.h"
#include "run/limits.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <unistd.h>

// The stop of an outcome: its status says which, with the words it has; a status of no stop
// is the program's own exit value.
static int32_t stop_of(const run_outcome &r, const console &con) {
    bool words = !r.what.empty() || !r.message.empty();
    if (r.status == RUN_OUTPUT && con.write_error) return STOP_OUTPUT;
    if (words && r.status == RUN_FAULT) return STOP_FAULT;
    if (words && r.status == RUN_BAD_SYSCALL) return STOP_CALL;
    if (r.status == RUN_BUDGET && r.has_eip) return STOP_BUDGET;
    if (words && r.status == RUN_INTERNAL) return STOP_ENGINE;
    return STOP_EXIT;
}

void fill_report(shared_report *rep, const run_outcome &r, const cpu_state &s,
                 const run_budget &left) {
    rep->stop = stop_of(r, rep->con);
    rep->exit_value = r.status;
    rep->what = r.has_eip ? words_of(r.what) : report_words{-1, {0, 0, 0}};
    rep->message = r.has_eip ? report_words{-1, {0, 0, 0}} : words_of(r.message);
    rep->has_eip = r.has_eip;
    rep->eip = r.eip;
    rep->has_caller = r.has_caller;
    rep->caller = r.caller;
    rep->eax = r.eax;
    rep->esp = r.esp;
    rep->handed_over = r.handed_over;
    rep->state = s;
    rep->left = left;
    rep->done = 1;
}

// Shows what the emulator library printed, one line of detail each, under the report.
void show_detail(int fd) {
    char buf[2048];
    ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) return;
    buf[n] = 0;
    for (char *line = strtok(buf, "\n"); line; line = strtok(nullptr, "\n"))
        fprintf(stderr, "corvex-run: the emulator said: %s\n", printable(line).c_str());
}

// Writes output the child had buffered but not written when it died.
void drain_output(shared_report *rep, int fd) {
    size_t done = 0, n = rep->out.pending;
    if (n > CONSOLE_BUFFER_SIZE) n = CONSOLE_BUFFER_SIZE; // the child's word is not trusted
    while (done < n) {
        ssize_t w = write(fd, rep->out.data + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += static_cast<size_t>(w);
    }
    rep->out.pending = 0;
}

// The report of a child that ended by a signal: a limit, or a failure of the engine.
int report_killed(int sig, long max_rss_kb, const child_watch &w, const run_options &opt,
                  bool native) {
    if (w.over_time || sig == SIGXCPU || (sig == SIGKILL && !w.killed)) {
        fprintf(stderr,
                "corvex-run: time limit of %s CPU seconds used up before the instruction "
                "budget\n",
                seconds_text(w.cpu_limit_ns).c_str());
        return RUN_BUDGET;
    }
    if (!native && static_cast<uint64_t>(max_rss_kb) * 1024 * 5 >= opt.memory_bound * 4) {
        fprintf(stderr, "corvex-run: out of memory in the emulator\n");
        return RUN_INTERNAL;
    }
    if (native) {
        fprintf(stderr, "corvex-run: the native engine itself failed (signal %d)\n", sig);
        return RUN_INTERNAL;
    }
    fprintf(stderr,
            "corvex-run: the emulator itself failed (signal %d), most likely on an instruction "
            "it cannot translate\n",
            sig);
    return RUN_INTERNAL;
}

// A report the runner cannot take: the engine's failure, in the runner's words.
static int refused(const char *what) {
    fprintf(stderr, "corvex-run: the program's process sent what it cannot send (%s)\n", what);
    return RUN_INTERNAL;
}

// Whether the runner's standard output is a pipe or socket whose reader has gone.
static bool output_reader_gone() {
    pollfd p = {1, POLLOUT, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLERR);
}

// The output failure the child reports, checked: a reader that has gone ends the runner by
// SIGPIPE, as command-line tools end, only when the runner sees it gone itself.
static int report_output(int error) {
    if (error <= 0 || error > 4095) return refused("a write error of no number");
    if (error == EPIPE && !output_reader_gone()) return refused("a reader gone that is there");
    if (error == EPIPE) {
        signal(SIGPIPE, SIG_DFL);
        raise(SIGPIPE);
    }
    fprintf(stderr, "corvex-run: cannot write the program's output: %s\n", strerror(error));
    return RUN_OUTPUT;
}

// The runner's status for a stop with words (what, or message).
static int status_of(int32_t stop) {
    switch (stop) {
    case STOP_FAULT: return RUN_FAULT;
    case STOP_CALL: return RUN_BAD_SYSCALL;
    case STOP_BUDGET: return RUN_BUDGET;
    default: return RUN_INTERNAL;
    }
}

int report_exited(shared_report *rep, int status, const run_options &opt, bool native) {
    if (!rep->done) {
        fprintf(stderr, "corvex-run: the %s itself failed (exit status %d)\n",
                native ? "native engine" : "emulator", status);
        return RUN_INTERNAL;
    }
    int32_t stop = rep->stop, exit_value = rep->exit_value; // each read once
    if (stop == STOP_EXIT) {
        if (exit_value < 0 || exit_value > (opt.dos ? 255 : 0))
            return refused("an exit value the program cannot have");
        return exit_value;
    }
    if (stop == STOP_OUTPUT) return report_output(rep->con.write_error);
    if (stop < STOP_FAULT || stop > STOP_ENGINE) return refused("a stop of no kind");
    std::string text;
    bool at_eip = rep->has_eip != 0;
    if (stop == STOP_BUDGET) // the runner's own figure, whatever the child says
        text = "instruction budget of " + std::to_string(opt.max_insns) + " used up";
    else if (!text_of(at_eip ? rep->what : rep->message, &text))
        return refused("words of no message");
    if (!at_eip && stop != STOP_ENGINE) return refused("a stop with no place");
    if (opt.map && at_eip) {
        fault_report f = {text,     rep->eip, rep->has_caller != 0, rep->caller, rep->eax,
                          rep->esp, true};
        std::string mapped = fault_message(*opt.map, f);
        if (!mapped.empty()) {
            fputs(mapped.c_str(), stderr);
            return status_of(stop);
        }
    }
    if (at_eip) text += " at eip " + hex(rep->eip);
    fprintf(stderr, "corvex-run: %s\n", text.c_str());
    return status_of(stop);
}
