// A program runs in a child process: an abort or a crash inside an engine ends the child, not
// the runner, and resource limits (and, for the native engine, the sandbox) bound what hostile
// code can take from the host. The program's memory, its console and its window live in memory
// shared with the runner, so the program's output, its pictures and the report survive the
// child, and a hand-over goes on in a second child, on the emulator, from where the first one
// stopped. The runner takes each picture of the window when the child announces a redraw on
// their channel, and writes what the emulator library printed as detail under the report.
// Everything the child leaves in shared memory is read as untrusted: sizes bounded, text
// terminated and shown with its control bytes escaped.

#include "run/isolate.h"
#include "build/messages.h"
#include "engines/native.h"
#include "run/children.h"
#include "run/machine.h"
#include "system/console.h"
#include "system/live_window.h"
#include "system/picture.h"
#include "system/screen.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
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
// Address space of the native engine's child beyond what it inherits from the runner.
constexpr uint64_t NATIVE_ADDRESS_MARGIN = 64ull << 20;
// Slowest instruction rate the CPU-time limit allows for, and its floor, in seconds.
constexpr uint64_t SLOWEST_INSNS_PER_SECOND = 1000000;
constexpr uint64_t MIN_CPU_SECONDS = 30;
constexpr unsigned MAX_FRAMES = 1000000; // pictures of --frames, at the most

struct shared_report {
    console con;
    console_buffer out;
    console_input in;
    int done; // the child filled in the fields below
    int status;
    char message[4096];
    char what[1024];
    int has_eip, has_caller;
    uint32_t eip, caller, eax;
    int handed_over; // the run goes on in the emulator from state, within left
    cpu_state state;
    run_budget left;
    uint32_t esp; // after the fields above, whose places the hostile fixtures know
};

// What the runner holds of a run: the shared pieces, and what the pictures need.
struct run_area {
    shared_report *rep = nullptr;
    screen *scr = nullptr; // Corvex only
    guest_space space;
    std::string frames_dir;
    std::string picture_error; // the first picture that could not be written
    int detail_fd = -1;
    bool ended_by_user = false; // a live window was closed, or Ctrl+C pressed
};

// The CPU seconds the emulation child may take: from the budget, or the caller's own lower
// limit, which the child inherits.
static uint64_t cpu_seconds_for(uint64_t max_insns) {
    uint64_t cpu = MIN_CPU_SECONDS + max_insns / SLOWEST_INSNS_PER_SECOND;
    struct rlimit now;
    if (getrlimit(RLIMIT_CPU, &now) == 0 && now.rlim_cur != RLIM_INFINITY && now.rlim_cur < cpu)
        return now.rlim_cur;
    return cpu;
}

// Limits of the emulation child: CPU seconds, and address space.
static void limit_child(const run_options &opt) {
    uint64_t cpu = cpu_seconds_for(opt.max_insns);
    struct rlimit now;
    struct rlimit cpu_limit = {cpu, cpu + 5}; // SIGXCPU first, SIGKILL if it is ignored
    if (getrlimit(RLIMIT_CPU, &now) == 0 && now.rlim_max != RLIM_INFINITY &&
        now.rlim_max < cpu_limit.rlim_max)
        cpu_limit.rlim_max = now.rlim_max; // no raising what the caller set
    if (cpu_limit.rlim_cur > cpu_limit.rlim_max) cpu_limit.rlim_cur = cpu_limit.rlim_max;
    setrlimit(RLIMIT_CPU, &cpu_limit);
#ifndef __SANITIZE_ADDRESS__ // the sanitizer reserves terabytes of address space for itself
    struct rlimit as = {EMULATOR_ADDRESS_SPACE, EMULATOR_ADDRESS_SPACE};
    setrlimit(RLIMIT_AS, &as);
#endif
}

// Copies the outcome into the report, for the runner.
static void fill_report(shared_report *rep, const run_outcome &r, const cpu_state &s,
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

// The child's part: run on engine e from state within left, then leave the report.
[[noreturn]] static void run_child(const engine_ops *e, cpu_state state, run_budget left,
                                   run_options opt, run_area *area, int channel) {
    signal(SIGPIPE, SIG_IGN); // a closed pipe is a write error that the run reports
    if (area->scr) area->scr->frame_fd = channel;
    if (e == &native_engine) {
        int keep[3] = {0, 1, channel};
        native_sandbox(keep, channel >= 0 ? 3 : 2, NATIVE_ADDRESS_MARGIN, opt.live);
        screen_load_font(); // no file can be opened in the sandbox
    } else {
        limit_child(opt);
        opt.trace_fd = dup(2); // the trace goes to the runner's standard error, not the detail
        dup2(area->detail_fd, 2);
    }
    run_outcome r =
        run_machine(e, area->space, &state, &left, opt, &area->rep->con, e != &native_engine);
    fill_report(area->rep, r, state, left);
    _exit(r.status & 0xFF);
}

// Shows what the emulator library printed, one line of detail each, under the report.
static void show_detail(int fd) {
    char buf[2048];
    ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) return;
    buf[n] = 0;
    for (char *line = strtok(buf, "\n"); line; line = strtok(nullptr, "\n"))
        fprintf(stderr, "corvex-run: the emulator said: %s\n", printable(line).c_str());
}

// Writes output the child had buffered but not written when it died.
static void drain_output(shared_report *rep) {
    size_t done = 0, n = rep->out.pending;
    if (n > CONSOLE_BUFFER_SIZE) n = CONSOLE_BUFFER_SIZE; // the child's word is not trusted
    while (done < n) {
        ssize_t w = write(1, rep->out.data + done, n - done);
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
static int report_killed(int sig, long max_rss_kb, const run_options &opt, bool native) {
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
static int report_exited(shared_report *rep, int status, const source_map *map, bool native) {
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
                          rep->esp};
        std::string mapped = fault_message(*map, f);
        if (!mapped.empty()) {
            fputs(mapped.c_str(), stderr);
            return status;
        }
    }
    if (!message.empty()) fprintf(stderr, "corvex-run: %s\n", message.c_str());
    return status;
}

// The window's size, each side read once: the child runs on while the runner reads its window,
// so a side checked must be the side used. False when there is no window of a size the runner
// may read.
static bool window_size(const screen *s, uint32_t *width, uint32_t *height) {
    *width = __atomic_load_n(&s->width, __ATOMIC_RELAXED);
    *height = __atomic_load_n(&s->height, __ATOMIC_RELAXED);
    return s->defined && *width >= 1 && *height >= 1 && *width <= MAX_WINDOW_SIDE &&
           *height <= MAX_WINDOW_SIDE;
}

// Whether the window in shared memory has a size the runner may read.
static bool window_readable(const screen *s) {
    uint32_t width, height;
    return window_size(s, &width, &height);
}

// Takes the picture of an ended redraw for --frames.
static void take_frame(run_area *a) {
    screen *s = a->scr;
    unsigned n = s->frames_ended;
    uint32_t width, height;
    if (a->frames_dir.empty() || !window_size(s, &width, &height) || n == 0 || n > MAX_FRAMES)
        return;
    char name[32];
    snprintf(name, sizeof name, "/frame-%04u.png", n);
    std::string error;
    if (!write_png(s->pixels, width, height, a->frames_dir + name, &error) &&
        a->picture_error.empty())
        a->picture_error = error;
}

// Answers the child on the channel; false when it has gone.
static bool answer(int fd, uint8_t b) {
    ssize_t n;
    while ((n = write(fd, &b, 1)) < 0 && errno == EINTR) {}
    return n == 1;
}

// Serves the child's announcements of ended redraws until it closes the channel.
static void serve_channel(run_area *a, int fd) {
    for (;;) {
        uint8_t b;
        ssize_t n = read(fd, &b, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        if (b == CHANNEL_REDRAW) take_frame(a);
        if (!answer(fd, b == CHANNEL_REDRAW)) return; // a wait with no live window: no key
    }
}

// The window on the desktop while the child runs: it opens when the program defines its
// window, shows each ended redraw and any drawing between them, passes the keyboard on and
// ends the program when it is closed.
struct live_state {
    live_window w;
    bool open = false, failed = false, waiting = false;
    uint32_t shown = 0; // the drawing count last shown
    uint64_t shown_at = 0;
};

static uint64_t monotonic_ns() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000000 + uint64_t(t.tv_nsec);
}

// Opens the window once the program has defined it; where none can be opened the run goes on
// as a headless one, and a wait with no key then ends it, as a used-up key script does.
static void open_live_window(run_area *a, live_state *l, const run_options &opt) {
    uint32_t width, height;
    if (l->open || l->failed || !window_size(a->scr, &width, &height)) return;
    std::string why;
    if (!live_open(&l->w, opt.title, width, height, opt.scale, &why)) {
        l->failed = true;
        a->scr->live = false;
        return;
    }
    l->open = true;
    console &c = a->rep->con; // the clock turns real from here on, going on from where it was
    c.clock_start_ns = monotonic_ns() - uint64_t(c.clock) * 10000000;
    c.real_clock = true;
}

// Shows the program's pixels when it has drawn since the last picture (at most every 10 ms,
// unless force).
static void show_live(run_area *a, live_state *l, bool force) {
    uint64_t now = monotonic_ns();
    uint32_t width, height;
    if (!l->open || !window_size(a->scr, &width, &height)) return;
    if (!force && (a->scr->drawn == l->shown || now - l->shown_at < 10000000)) return;
    l->shown = a->scr->drawn;
    l->shown_at = now;
    live_show(&l->w, a->scr->pixels, width, height);
}

// Passes the keys pressed on to the program; true when the window was closed.
static bool pass_keys(run_area *a, live_state *l, int fd) {
    if (!l->open) return false;
    std::vector<uint32_t> keys;
    bool closed = false;
    live_poll(&l->w, &keys, &closed, 0);
    screen *s = a->scr;
    for (uint32_t k : keys) {
        size_t count = s->key_count; // read once: the child may change it as it runs
        if (count < MAX_KEY_SCRIPT && k < 256) {
            s->keys[count] = static_cast<uint8_t>(k);
            __sync_synchronize(); // the key before its count
            s->key_count = count + 1;
        }
    }
    if (closed) s->closed = true;
    if (l->waiting && (closed || !keys.empty())) {
        l->waiting = false;
        answer(fd, closed ? 0 : 1);
    }
    return closed;
}

// Serves a live run's channel and window until the child is gone or the window is closed; true
// when the user closed it (or pressed Ctrl+C), which ends the program as its exit call would.
static bool serve_live(run_area *a, int fd, pid_t pid, const run_options &opt) {
    live_state l;
    bool ended_by_user = false;
    for (;;) {
        if (signal_forwarded()) ended_by_user = true; // Ctrl+C: the child has it already
        pollfd p = {fd, POLLIN, 0};
        int ready = poll(&p, 1, l.open ? 10 : 50);
        open_live_window(a, &l, opt);
        if (ready > 0) {
            uint8_t b;
            ssize_t n = read(fd, &b, 1);
            if (n == 0 || (n < 0 && errno != EINTR)) break;
            if (n == 1 && b == CHANNEL_REDRAW) {
                show_live(a, &l, true);
                if (!answer(fd, 1)) break;
            }
            if (n == 1 && b == CHANNEL_WAIT) {
                l.waiting = l.open;
                if (!l.open && !answer(fd, 0)) break; // no window to wait on
            }
        }
        if (pass_keys(a, &l, fd) && !ended_by_user) {
            ended_by_user = true;
            kill(pid, SIGKILL); // whatever the program is doing, it ends now
        }
        show_live(a, &l, false);
    }
    if (l.open) live_close(&l.w);
    return ended_by_user;
}

// Starts a child on engine e from state; returns its wait status (pid < 0: it did not start).
static int run_in_child(const engine_ops *e, const cpu_state &state, const run_budget &left,
                        const run_options &opt, run_area *area, long *max_rss_kb) {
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
    if (pair[0] >= 0) {
        set_current_child(pid);
        if (opt.live)
            area->ended_by_user = serve_live(area, pair[0], pid, opt);
        else
            serve_channel(area, pair[0]);
        close(pair[0]);
    }
    return wait_child(pid, max_rss_kb);
}

// Writes the picture of the program's end, or says why there is none.
static void save_screen(run_area *a, const std::string &path, std::string *note) {
    if (!a->scr || !window_readable(a->scr)) {
        *note = "no window was defined, so " + path + " was not written";
        return;
    }
    std::string error;
    if (!write_png(a->scr->pixels, a->scr->width, a->scr->height, path, &error) &&
        a->picture_error.empty())
        a->picture_error = error;
}

// Maps size bytes shared with the children; null when it cannot. Below 4 GiB when low, for
// the native engine's segments.
static void *map_shared(size_t size, bool low, int fd = -1) {
    int flags = MAP_SHARED | MAP_NORESERVE | (fd < 0 ? MAP_ANONYMOUS : 0);
    int prot = PROT_READ | PROT_WRITE | (fd < 0 ? 0 : PROT_EXEC); // the program runs in its memory
    void *p = mmap(nullptr, size, prot, flags | (low ? MAP_32BIT : 0), fd, 0);
    if (p == MAP_FAILED && low) p = mmap(nullptr, size, prot, flags, fd, 0);
    return p == MAP_FAILED ? nullptr : p;
}

// The program's memory: one shared memory file of size bytes, mapped below 4 GiB.
static uint8_t *map_program_memory(uint32_t size) {
    int fd = memfd_create("corvex-program", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, size) != 0) {
        if (fd >= 0) close(fd);
        return nullptr;
    }
    void *p = map_shared(size, true, fd);
    close(fd);
    return static_cast<uint8_t *>(p);
}

// Points the console in the report at the runner's own buffers, descriptors and window.
static void attach_console(run_area *a) {
    console &c = a->rep->con;
    c.in_fd = 0;
    c.out_fd = 1;
    c.buf = &a->rep->out;
    c.in = &a->rep->in;
    c.scr = a->scr;
}

// Makes what a child left in shared memory safe for the emulator that takes over from it: the
// child may have written anything there, and the emulator's child runs outside the sandbox. The
// console gets the runner's own pointers and descriptors back, every count and index is brought
// within its buffer, and the budget within the run's.
static void distrust_hand_over(run_area *a, const run_options &opt, run_budget *left) {
    attach_console(a);
    console_buffer &out = a->rep->out;
    if (out.pending > CONSOLE_BUFFER_SIZE) out.pending = CONSOLE_BUFFER_SIZE;
    console_input &in = a->rep->in;
    if (in.end > CONSOLE_INPUT_SIZE || in.start > in.end) in.start = in.end = 0;
    screen *s = a->scr;
    if (s && !window_readable(s)) {
        s->defined = false;
        s->width = s->height = 0;
    }
    if (s && s->key_count > MAX_KEY_SCRIPT) s->key_count = MAX_KEY_SCRIPT;
    if (s && s->next_key > s->key_count) s->next_key = s->key_count;
    run_budget full = full_budget(opt);
    left->insns = std::min(left->insns, full.insns);
    left->cpu_ns = std::min(left->cpu_ns, full.cpu_ns);
    left->host_bytes = opt.memory_bound;
}

// Sets up the shared pieces of a run; false after saying why.
static bool set_up_area(const std::vector<uint8_t> &image, const run_options &opt, run_area *a) {
    a->rep = static_cast<shared_report *>(map_shared(sizeof(shared_report), false));
    a->space.base = map_program_memory(a->space.size);
    if (!opt.dos) a->scr = static_cast<screen *>(map_shared(sizeof(screen), false));
    a->detail_fd = memfd_create("corvex-run-emulator", MFD_CLOEXEC);
    if (!a->rep || !a->space.base || (!opt.dos && !a->scr) || a->detail_fd < 0) {
        fprintf(stderr, "corvex-run: cannot start the run: %s\n", strerror(errno));
        return false;
    }
    place_image(image, opt.dos, a->space.base);
    a->rep->con = console{};
    attach_console(a);
    if (a->scr) {
        screen_reset(a->scr);
        screen_set_keys(a->scr, opt.keys);
        a->scr->live = opt.live;
    }
    a->frames_dir = opt.frames_dir;
    return true;
}

// Releases the shared pieces.
static void tear_down_area(run_area *a) {
    if (a->rep) munmap(a->rep, sizeof(shared_report));
    if (a->scr) munmap(a->scr, sizeof(screen));
    if (a->space.base) munmap(a->space.base, a->space.size);
    if (a->detail_fd >= 0) close(a->detail_fd);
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
    int st = run_in_child(e, entry_state(image, opt.dos), full_budget(opt), opt, a, &max_rss_kb);
    if (st >= 0 && WIFEXITED(st) && a->rep->done && a->rep->handed_over && !signal_forwarded()) {
        e = &unicorn_engine; // the rest of the run, from where the first child stopped
        cpu_state s = a->rep->state;
        run_budget left = a->rep->left;
        distrust_hand_over(a, opt, &left);
        st = run_in_child(e, s, left, opt, a, &max_rss_kb);
    }
    if (st < 0) {
        fprintf(stderr, "corvex-run: cannot start the run: %s\n", strerror(errno));
        return RUN_INTERNAL;
    }
    if (!(a->rep->done && a->rep->con.write_error)) drain_output(a->rep); // not retried
    if (a->ended_by_user) return 0; // as the program's exit call would
    reraise_forwarded_signal();
    bool native = e == &native_engine;
    int status = WIFEXITED(st) ? report_exited(a->rep, WEXITSTATUS(st), opt.map, native)
                               : report_killed(WTERMSIG(st), max_rss_kb, opt, native);
    show_detail(a->detail_fd);
    return status;
}

int run_isolated(const std::vector<uint8_t> &image, const run_options &given) {
    run_options opt = given;
    run_area a;
    a.space.real_mode = opt.dos;
    std::string why = image_memory(image, opt.dos, &a.space.size);
    if (!why.empty()) {
        fprintf(stderr, "corvex-run: invalid image: %s\n", why.c_str());
        return RUN_BAD_IMAGE;
    }
    opt.memory_bound = a.space.size + EMULATOR_MEMORY_MARGIN;
    if (!set_up_area(image, opt, &a)) {
        tear_down_area(&a);
        return RUN_INTERNAL;
    }
    int status = run_children(image, opt, &a);
    std::string note;
    if (!opt.screen_path.empty()) save_screen(&a, opt.screen_path, &note);
    if (!note.empty()) fprintf(stderr, "corvex-run: %s\n", printable(note).c_str());
    if (!a.picture_error.empty() && status == 0) {
        fprintf(stderr, "corvex-run: %s\n", a.picture_error.c_str());
        status = RUN_OUTPUT;
    }
    tear_down_area(&a);
    return status;
}
