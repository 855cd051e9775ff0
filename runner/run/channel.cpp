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
#include <unistd.h>

constexpr unsigned MAX_FRAMES = 1000000; // pictures of --frames, at the most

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

void serve_channel(run_area *a, int fd) {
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

// The monotonic clock now, in nanoseconds.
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

bool serve_live(run_area *a, int fd, pid_t pid, const run_options &opt) {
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
