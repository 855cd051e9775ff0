// The channel and the live window. The child runs on while the runner reads its window, so
// every size and count in shared memory is read once and checked before it is used.

#include "run/channel.h"
#include "run/children.h"
#include "system/live_window.h"
#include "system/picture.h"
#include "system/screen.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

// The most --frames writes: pictures, and bytes of them. Each is the runner's work for the
// program, so its processor time counts in the run's budget too.
constexpr unsigned MAX_FRAMES = 100000;
constexpr uint64_t MAX_FRAME_BYTES = 1ull << 30;

// The runner's own processor time, in nanoseconds.
static uint64_t own_cpu_ns() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return uint64_t(t.tv_sec) * 1000000000 + uint64_t(t.tv_nsec);
}

// Says once that --frames reached its most, as the run's picture error.
static void frames_at_limit(run_area *a, const std::string &most) {
    if (a->picture_error.empty())
        a->picture_error = "--frames wrote its most of " + most + "; the later redraws have none";
}

// Takes the picture of an ended redraw for --frames, numbered by the runner's own count, its
// processor time charged to the run in w.
static void take_frame(run_area *a, child_watch *w) {
    screen *s = a->scr;
    unsigned n = ++a->frames_taken;
    uint32_t width, height;
    if (a->frames_dir.empty() || !window_size(s, &width, &height)) return;
    if (n > MAX_FRAMES) return frames_at_limit(a, std::to_string(MAX_FRAMES) + " pictures");
    if (a->frame_bytes >= MAX_FRAME_BYTES)
        return frames_at_limit(a, std::to_string(MAX_FRAME_BYTES >> 20) + " MiB of pictures");
    char name[32];
    snprintf(name, sizeof name, "/frame-%04u.png", n);
    std::string error, path = a->frames_dir + name;
    uint64_t start = own_cpu_ns();
    if (!write_png(s->pixels, width, height, path, &error) && a->picture_error.empty())
        a->picture_error = error;
    w->extra_ns += own_cpu_ns() - start;
    struct stat st;
    if (stat(path.c_str(), &st) == 0) a->frame_bytes += static_cast<uint64_t>(st.st_size);
}

// Answers the child on the channel; false when it has gone, or reads no answers: the runner
// never waits on the child here, nor takes a signal for a channel closed.
static bool answer(int fd, uint8_t b) {
    ssize_t n;
    while ((n = send(fd, &b, 1, MSG_NOSIGNAL | MSG_DONTWAIT)) < 0 && errno == EINTR) {}
    return n == 1;
}

// Waits up to ms milliseconds for a byte from the child on fd; 1 with it in *b, 0 for none
// yet, -1 when the channel has ended.
static int next_byte(int fd, int ms, uint8_t *b) {
    pollfd p = {fd, POLLIN, 0};
    int ready = poll(&p, 1, ms);
    if (ready <= 0) return 0;
    ssize_t n = read(fd, b, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return 0;
    return n == 1 ? 1 : -1;
}

void serve_channel(run_area *a, int fd, child_watch *w) {
    while (!check_child(w)) {
        uint8_t b;
        int got = next_byte(fd, 10, &b);
        if (got < 0) return;
        if (got == 0) continue;
        if (b == CHANNEL_REDRAW) take_frame(a, w);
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
    a->real_clock = true; // the runner's own record, for a hand-over
    a->clock_start_ns = c.clock_start_ns;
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
        size_t count = a->keys.size(); // the runner's own count: the child may change its copy
        if (count < MAX_KEY_SCRIPT && k < 256) {
            a->keys += static_cast<char>(k);
            s->keys[count] = static_cast<uint8_t>(k);
            __sync_synchronize(); // the key before its count
            s->key_count = count + 1;
        }
    }
    if (closed) s->closed = a->closed = true;
    if (l->waiting && (closed || !keys.empty())) {
        l->waiting = false;
        answer(fd, closed ? 0 : 1);
    }
    return closed;
}

bool serve_live(run_area *a, int fd, child_watch *w, const run_options &opt) {
    live_state l;
    bool ended_by_user = false;
    while (!check_child(w)) {
        if (signal_forwarded()) ended_by_user = true; // Ctrl+C: the child has it already
        uint8_t b;
        int got = next_byte(fd, l.open ? 10 : 50, &b);
        open_live_window(a, &l, opt);
        if (got < 0) break;
        if (got == 1 && b == CHANNEL_REDRAW) {
            show_live(a, &l, true);
            if (!answer(fd, 1)) break;
        }
        if (got == 1 && b == CHANNEL_WINDOW) { // the program waits until it is shown
            show_live(a, &l, true);
            if (!answer(fd, 1)) break;
        }
        if (got == 1 && b == CHANNEL_WAIT) {
            l.waiting = l.open;
            if (!l.open && !answer(fd, 0)) break; // no window to wait on
        }
        if (pass_keys(a, &l, fd) && !ended_by_user) {
            ended_by_user = true;
            kill(w->pid, SIGKILL); // whatever the program is doing, it ends now
        }
        show_live(a, &l, false);
    }
    // the program's last picture stays, unless the user ended it or the emulator goes on with it
    bool handed_over = a->rep->done && a->rep->handed_over;
    if (l.open && opt.hold_at_end && !ended_by_user && !handed_over) {
        show_live(a, &l, true);
        a->held = l.w;
    } else if (l.open) {
        live_close(&l.w);
    }
    return ended_by_user;
}

void hold_ended_window(run_area *a, const run_options &opt) {
    if (!a->held.window) return;
    live_set_title(&a->held, opt.title + " (ended; press a key or close the window)");
    bool closed = false;
    std::vector<uint32_t> keys;
    while (!closed && keys.empty() && !signal_forwarded()) live_poll(&a->held, &keys, &closed, 100);
    live_close(&a->held);
}
