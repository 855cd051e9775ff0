// The child's report as the runner reads it: every field bounded, every text terminated within
// its field and shown with its control bytes escaped.

#include "run/report.h"
#include "build/messages.h"
#include "run/limits.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

// Copies the outcome into the report, for the runner.
void fill_report(shared_report *rep, const run_outcome &r, const cpu_state &s,
                 const run_budget &left) {
    rep->status = r.status;
    snprintf(rep->message, sizeof rep->message, "%s", r.message.c_str());
    snprintf(rep->what, sizeof rep->what, "%s", r.what.c_str());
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

// Text from the child, terminated within its field and with control bytes shown as '?', as
// every message of the runner shows them.
static std::string child_text(char *field, size_t size) {
    field[size - 1] = 0;
    std::string text = printable(field);
    for (char &c : text)
        if (c == '\n') c = '?'; // one line, whatever the child wrote
    return text;
}

// The report of a child that ended by a signal: a limit, or a failure of the engine.
int report_killed(int sig, long max_rss_kb, const run_options &opt, bool native) {
    if (sig == SIGXCPU || sig == SIGKILL) {
        fprintf(stderr,
                "corvex-run: time limit of %llu CPU seconds used up before the instruction "
                "budget\n",
                static_cast<unsigned long long>(cpu_seconds_for(opt.max_insns)));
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

// The report of a child that exited: its own message (in source lines when the program's map
// is known), or the output failure.
int report_exited(shared_report *rep, int status, const source_map *map, bool native) {
    if (!rep->done) {
        fprintf(stderr, "corvex-run: the %s itself failed (exit status %d)\n",
                native ? "native engine" : "emulator", status);
        return RUN_INTERNAL;
    }
    status = rep->status; // the whole of it: the exit status keeps only its low byte
    if (status == RUN_OUTPUT && rep->con.write_error) {
        if (rep->con.write_error == EPIPE) { // as command-line tools do for a reader that has gone
            signal(SIGPIPE, SIG_DFL);
            raise(SIGPIPE);
        }
        fprintf(stderr, "corvex-run: cannot write the program's output: %s\n",
                strerror(rep->con.write_error));
        return RUN_OUTPUT;
    }
    std::string message = child_text(rep->message, sizeof rep->message);
    if (map && rep->has_eip) {
        fault_report f = {child_text(rep->what, sizeof rep->what),
                          rep->eip,
                          rep->has_caller != 0,
                          rep->caller,
                          rep->eax,
                          rep->esp,
                          true};
        std::string mapped = fault_message(*map, f);
        if (!mapped.empty()) {
            fputs(mapped.c_str(), stderr);
            return status;
        }
    }
    if (!message.empty()) fprintf(stderr, "corvex-run: %s\n", message.c_str());
    return status;
}
