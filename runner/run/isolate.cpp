// A program runs in a child process: an abort or a crash inside an engine ends the child, not
// the runner, and resource limits (and, for the native engine, the sandbox) bound what hostile
// code can take from the host. The program's memory, its console and its window live in memory
// shared with the runner (run/area), so the program's output, its pictures and the report
// (run/report) survive the child, and a hand-over (run/hand_over) goes on in a second child, on
// the emulator, from where the first one stopped. The runner serves the child's channel
// (run/channel) while it runs.

#include "run/isolate.h"
#include "build/messages.h"
#include "engines/native.h"
#include "engines/unicorn.h"
#include "run/area.h"
#include "run/channel.h"
#include "profile/profile.h"
#include "run/children.h"
#include "run/debug_link.h"
#include "run/hand_over.h"
#include "run/limits.h"
#include "run/machine.h"
#include "run/report.h"
#include "system/screen.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// The child's part: run on engine e from state within left, then leave the report.
[[noreturn]] static void run_child(const engine_ops *e, cpu_state state, run_budget left,
                                   run_options opt, run_area *area, int channel) {
    signal(SIGPIPE, SIG_IGN); // a closed pipe is a write error that the run reports
    if (area->scr) area->scr->frame_fd = channel;
    int debug_fd = opt.debug ? debug_child_console(*opt.debug) : -1;
    if (e == &native_engine) {
        int keep[4] = {0, 1, channel, debug_fd}; // a negative one keeps nothing
        native_sandbox(keep, 4, NATIVE_ADDRESS_MARGIN, opt.live);
        screen_load_font(); // no file can be opened in the sandbox
    } else {
        limit_child(left);
        opt.trace_fd = dup(2); // the trace goes to the runner's standard error, not the detail
        dup2(area->detail_fd, 2);
        int keep[5] = {0, 1, 2, channel, debug_fd}; // a negative one keeps nothing
        unicorn_sandbox(keep, 5, opt.live);
        screen_load_font(); // no file can be opened in the sandbox
    }
    run_outcome r =
        run_machine(e, area->space, &state, &left, opt, &area->rep->con, e != &native_engine);
    if (debug_fd >= 0 && r.has_eip && !r.handed_over) debug_show_fault(r, state);
    fill_report(area->rep, r, state, left);
    _exit(r.status & 0xFF);
}

// Starts a child on engine e from state and serves it until it ends, holding it to w; returns
// its wait status (pid < 0: it did not start).
static int run_in_child(const engine_ops *e, const cpu_state &state, const run_budget &left,
                        const run_options &opt, run_area *area, long *max_rss_kb, child_watch *w) {
    int pair[2] = {-1, -1};
    if (area->scr && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        pair[0] = pair[1] = -1;
    fflush(stdout);
    fflush(stderr);
    area->rep->done = 0;
    pid_t pid = fork_child();
    if (pid == 0) {
        if (pair[0] >= 0) close(pair[0]);
        run_child(e, state, left, opt, area, pair[1]);
    }
    if (pair[1] >= 0) close(pair[1]);
    if (pid < 0) {
        if (pair[0] >= 0) close(pair[0]);
        return -1;
    }
    if (opt.debug) debug_set_child(opt.debug, pid);
    watch_child(w, pid, child_cpu_limit_ns(e == &native_engine, left));
    if (pair[0] >= 0) {
        set_current_child(pid);
        if (opt.live)
            area->ended_by_user = serve_live(area, pair[0], w, opt);
        else
            serve_channel(area, pair[0], w);
        close(pair[0]);
    }
    int st = wait_child(pid, max_rss_kb, w);
    if (opt.debug) debug_set_child(opt.debug, 0);
    return st;
}

// Runs the program in its children and reports how it ended; the runner's exit status.
static int run_children(const std::vector<uint8_t> &image, const run_options &opt, run_area *a) {
    std::string why;
    const engine_ops *e = choose_engine(opt, a->space, &why);
    if (!e) {
        fprintf(stderr, "corvex-run: %s\n", why.c_str());
        return RUN_INTERNAL;
    }
    long max_rss_kb = 0;
    child_watch w;
    int st =
        run_in_child(e, entry_state(image, opt.dos), full_budget(opt), opt, a, &max_rss_kb, &w);
    if (st >= 0 && WIFEXITED(st) && a->rep->done && a->rep->handed_over && !signal_forwarded()) {
        e = &unicorn_engine; // the rest of the run, from where the first child stopped
        cpu_state s = a->rep->state;
        run_budget left = a->rep->left;
        distrust_hand_over(a, opt, w.used_ns, &s, &left);
        st = run_in_child(e, s, left, opt, a, &max_rss_kb, &w);
    }
    if (st < 0) {
        fprintf(stderr, "corvex-run: cannot start the run: %s\n", strerror(errno));
        return RUN_INTERNAL;
    }
    if (!(a->rep->done && a->rep->con.write_error)) drain_output(a->rep, opt.debug ? opt.debug->out_fd : 1); // not retried
    if (a->ended_by_user) return 0; // as the program's exit call would
    reraise_forwarded_signal();
    bool native = e == &native_engine;
    int status = WIFEXITED(st) ? report_exited(a->rep, WEXITSTATUS(st), opt, native)
                               : report_killed(WTERMSIG(st), max_rss_kb, w, opt, native);
    // what the emulator library printed is the detail of its failure; after an abort the child
    // recovered from (a refused lock prefix, the program's fault) it is nothing of the report's
    if (status == RUN_INTERNAL) show_detail(a->detail_fd);
    return status;
}

int run_isolated(const std::vector<uint8_t> &image, const run_options &given) {
    // past a file-size limit a write fails and is reported, by the runner and by its children
    // (which inherit this), instead of SIGXFSZ ending them with no word
    signal(SIGXFSZ, SIG_IGN);
    run_options opt = given;
    run_area a;
    a.space.real_mode = opt.dos;
    std::string why = image_memory(image, opt.dos, &a.space.size, &a.space.used);
    if (!why.empty()) {
        fprintf(stderr, "corvex-run: invalid image: %s\n", why.c_str());
        return RUN_BAD_IMAGE;
    }
    opt.memory_bound = a.space.size + EMULATOR_MEMORY_MARGIN;
    if (!set_up_area(image, opt, &a)) {
        tear_down_area(&a);
        return RUN_INTERNAL;
    }
    if (opt.debug) debug_attach(opt.debug, a.space.base, a.space.size);
    int status = run_children(image, opt, &a);
    if (!opt.profile_path.empty())
        status = finish_profile(opt.map, opt.profile_path, a.space.base, a.space.size, status);
    if (opt.debug) debug_detach(opt.debug);
    std::string note;
    if (!opt.screen_path.empty()) save_screen(&a, opt.screen_path, &note);
    if (!note.empty()) fprintf(stderr, "corvex-run: %s\n", printable(note).c_str());
    if (!a.picture_error.empty() && status == 0) {
        fprintf(stderr, "corvex-run: %s\n", a.picture_error.c_str());
        status = RUN_OUTPUT;
    }
    fflush(stdout); // what the run said is there to read while its window is still seen
    fflush(stderr);
    hold_ended_window(&a, opt);
    tear_down_area(&a);
    return status;
}
