// Writing the runner's outputs whole or not at all. The temporary file comes from the writer the
// compiler uses; what is added here is the runner's side: a FIFO that nothing reads is refused
// instead of waited for, a write that a signal interrupts stops, and a signal that ends the
// process while a temporary file exists removes that file before the process goes.

#include "system/output.h"
#include "safe_write.h"
#include "system/printable.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static const int CAUGHT[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr int CAUGHT_COUNT = sizeof CAUGHT / sizeof CAUGHT[0];

static struct sigaction earlier[CAUGHT_COUNT]; // what each signal did before the write began
static char temp_name[PATH_MAX + 32];          // the temporary file, for the signal handler
static volatile sig_atomic_t interrupted;

// Removes the temporary file, then does what the signal did before: calls the runner's own
// handler (which passes it on to a child and ends the runner later), or ends the process now.
static void on_signal(int sig) {
    interrupted = 1;
    if (temp_name[0]) unlink(temp_name);
    for (int i = 0; i < CAUGHT_COUNT; i++) {
        if (CAUGHT[i] != sig) continue;
        if (earlier[i].sa_handler == SIG_IGN) return;
        if (earlier[i].sa_handler != SIG_DFL) {
            earlier[i].sa_handler(sig);
            return;
        }
        signal(sig, SIG_DFL);
        raise(sig);
    }
}

// Blocks (or unblocks) the caught signals, so that none lands between making the temporary file
// and recording its name.
static void block_caught(bool block) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : CAUGHT) sigaddset(&set, sig);
    sigprocmask(block ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

// Puts on_signal in front of the handlers the process has, for the time of one output.
static void catch_signals() {
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < CAUGHT_COUNT; i++) sigaction(CAUGHT[i], &sa, &earlier[i]);
}

// Gives the signals back to the handlers they had; the temporary file is gone or in place.
static void release_signals() {
    block_caught(true);
    temp_name[0] = 0;
    for (int i = 0; i < CAUGHT_COUNT; i++) sigaction(CAUGHT[i], &earlier[i], nullptr);
    block_caught(false);
}

// The message for a failure with errno's reason.
static std::string reason(const std::string &path, int err) {
    return "cannot write " + printable(path) + ": " + strerror(err);
}

// Opens a device or a pipe in place. A FIFO that no process reads would hold the runner
// forever, so it is refused instead.
static bool open_in_place(output_file *out, std::string *error) {
    int fd = open(out->path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = errno == ENXIO
                     ? "cannot write " + printable(out->path) + ": no process reads this FIFO"
                     : reason(out->path, errno);
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    out->fd = fd;
    out->direct = true;
    catch_signals();
    return true;
}

// The descriptor a path names itself (/dev/stdout, /dev/fd/N, /proc/self/fd/N), or -1: writing
// there means writing to the runner's own descriptor, at its place in what it already holds.
static int descriptor_named(const std::string &path) {
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    for (const char *folder : {"/dev/fd/", "/proc/self/fd/"}) {
        size_t n = strlen(folder);
        if (path.compare(0, n, folder) != 0 || path.size() == n ||
            path.find_first_not_of("0123456789", n) != std::string::npos || path.size() > n + 6)
            continue;
        return atoi(path.c_str() + n);
    }
    return -1;
}

int in_place_error(const std::string &path) {
    if (int own = descriptor_named(path); own >= 0) return fcntl(own, F_GETFD) == -1 ? errno : 0;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) return -1;
    return access(path.c_str(), W_OK) == 0 ? 0 : errno;
}

bool open_output(const std::string &path, output_file *out, std::string *error) {
    out->path = path;
    out->fd = -1;
    out->direct = false;
    if (int own = descriptor_named(path); own >= 0) {
        out->fd = fcntl(own, F_DUPFD_CLOEXEC, 3);
        if (out->fd < 0) *error = reason(path, errno);
        out->direct = out->fd >= 0;
        if (out->direct) catch_signals();
        return out->direct;
    }
    block_caught(true);
    int fd = begin_replacing(path.c_str());
    int err = errno;
    bool ok = true;
    if (fd == WRITE_DIRECTLY) {
        ok = open_in_place(out, error);
    } else if (fd < 0) {
        *error = reason(path, err);
        ok = false;
    } else {
        const char *temp = partial_output_path();
        snprintf(temp_name, sizeof temp_name, "%s", temp ? temp : "");
        out->fd = fd;
        catch_signals();
    }
    block_caught(false);
    return ok;
}

void abandon_output(output_file *out) {
    if (out->fd < 0) return;
    close(out->fd);
    out->fd = -1;
    if (!out->direct) discard_partial_output();
    release_signals();
}

// Abandons the output after a failure; error says why, or is empty after a signal.
static bool failed(output_file *out, int err, std::string *error) {
    *error = interrupted ? "" : reason(out->path, err);
    abandon_output(out);
    return false;
}

bool write_output(output_file *out, const void *data, size_t n, std::string *error) {
    const char *p = static_cast<const char *>(data);
    while (n > 0 && !interrupted) {
        ssize_t w = write(out->fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return failed(out, w < 0 ? errno : EIO, error);
        p += w;
        n -= static_cast<size_t>(w);
    }
    return interrupted ? failed(out, EINTR, error) : true;
}

bool finish_output(output_file *out, std::string *error) {
    if (interrupted) return failed(out, EINTR, error);
    int fd = out->fd;
    out->fd = -1;
    bool ok = out->direct ? close(fd) == 0 : finish_replacing(fd) == WRITE_OK;
    int err = errno;
    release_signals();
    if (!ok) *error = reason(out->path, err);
    return ok;
}

bool save_output(const std::string &path, const void *data, size_t n, std::string *error) {
    output_file out;
    return open_output(path, &out, error) && write_output(&out, data, n, error) &&
           finish_output(&out, error);
}
