// Both sides of the debug link that the run itself takes part in.

#include "run/debug_link.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <unistd.h>

static int channel = -1; // in the program's child

void debug_attach(debug_link *d, uint8_t *memory, uint32_t size) {
    std::lock_guard<std::mutex> g(d->lock);
    d->memory = memory;
    d->size = size;
    // an image run without a map has no table: an empty one has no data to copy from
    if (!d->preset.empty() && d->preset_at <= size && d->preset.size() <= size - d->preset_at)
        memcpy(memory + d->preset_at, d->preset.data(), d->preset.size());
}

void debug_detach(debug_link *d) {
    std::lock_guard<std::mutex> g(d->lock);
    d->memory = nullptr;
    d->size = 0;
    d->pid = 0;
}

void debug_set_child(debug_link *d, pid_t pid) {
    std::lock_guard<std::mutex> g(d->lock);
    d->pid = pid;
    if (pid > 0 && d->ending) kill(pid, SIGKILL);
}

void debug_channel(int fd) {
    channel = fd;
}

// Writes or reads all of n bytes; false when the other end has gone.
static bool whole(bool out, void *buf, size_t n) {
    char *p = static_cast<char *>(buf);
    while (n > 0) {
        ssize_t k = out ? write(channel, p, n) : read(channel, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

bool debug_stop_wait(const debug_packet &p) {
    if (channel < 0) return true;
    debug_packet copy = p;
    char answer = 0;
    return whole(true, &copy, sizeof copy) && whole(false, &answer, 1) && answer == DEBUG_GO_ON;
}

bool debug_line_stop() {
    debug_packet p;
    memset(&p, 0, sizeof p);
    p.kind = DEBUG_LINE;
    return debug_stop_wait(p);
}

int debug_child_console(const debug_link &d) {
    if (d.in_fd >= 0) dup2(d.in_fd, 0);
    if (d.out_fd >= 0) dup2(d.out_fd, 1);
    debug_channel(d.fd);
    return d.fd;
}

void debug_show_fault(const run_outcome &r, const cpu_state &s) {
    debug_packet p;
    memset(&p, 0, sizeof p);
    p.kind = DEBUG_FAULT;
    p.state = s;
    p.eip = r.eip;
    p.caller = r.caller;
    p.has_caller = r.has_caller;
    p.eax = r.eax;
    snprintf(p.what, sizeof p.what, "%s", r.what.c_str());
    debug_stop_wait(p);
}
