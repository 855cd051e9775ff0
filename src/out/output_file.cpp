// The output file: written so that a failed write never damages what was there. A regular file
// (or a path that does not exist yet) is written as a temporary file in the same folder, which
// replaces the target only once every byte and the close have succeeded; a device or a pipe is
// written directly, since it cannot be replaced. An existing file is replaced by exchanging the
// two names and then removing the old contents under the temporary name: a rename over it makes
// ext4 start writing the whole new file out first (auto_da_alloc), which made a rebuild a third
// slower than a first build. Where the file system cannot exchange, the rename does the same.

#include "safe_write.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

constexpr int MAX_LINK_DEPTH = 40;         // as the kernel's own bound on links followed
constexpr off_t FREE_LATER_SIZE = 1 << 20; // an old file this large is freed after the run

static std::string temp_path; // the temporary file while it exists, so that an error removes it

// The folder part of path, with its slash ("" for a bare name).
static std::string folder_of(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The file a path names after following its symbolic links (the path itself when it is none or
// does not exist): writing through a link updates the file it points to.
static std::string link_target(const char *path) {
    std::string p = path;
    for (int depth = 0; depth < MAX_LINK_DEPTH; depth++) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        char buf[PATH_MAX];
        ssize_t n = readlink(p.c_str(), buf, sizeof buf - 1);
        if (n <= 0) return p;
        std::string to(buf, static_cast<size_t>(n));
        p = to[0] == '/' ? to : folder_of(p) + to;
    }
    return p;
}

bool names_same_file(int fd, const char *path) {
    struct stat in, out;
    if (fstat(fd, &in) != 0 || !S_ISREG(in.st_mode)) return false;
    if (stat(path, &out) != 0) return false;
    return in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

// The mode a new file gets from open(2) with 0666: what the umask leaves.
static mode_t default_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Writes n bytes to fd, retrying short writes; false on an error.
static bool write_all(int fd, const char *data, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Writes data to a device or pipe named by path.
static write_result write_direct(const char *path, const char *data, size_t n) {
    int fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return WRITE_CANNOT_CREATE;
    bool ok = write_all(fd, data, n);
    int err = errno;
    if (close(fd) != 0 && ok) ok = false, err = errno;
    errno = err;
    return ok ? WRITE_OK : WRITE_FAILED;
}

void discard_partial_output() {
    if (temp_path.empty()) return;
    unlink(temp_path.c_str());
    temp_path.clear();
}

const char *partial_output_path() {
    return temp_path.empty() ? nullptr : temp_path.c_str();
}

// Fails with what went wrong, after removing the temporary file; errno is kept for the caller.
static write_result failed(write_result why) {
    int err = errno;
    discard_partial_output();
    errno = err;
    return why;
}

static std::string replace_target; // the file the temporary one replaces
static mode_t replace_mode;
static bool replace_existing; // the target was a file when the temporary one was made
static off_t replace_size;    // and this was its size

int begin_replacing(const char *path) {
    // the kernel follows the links first: /dev/stdout ends in a pipe or a terminal, whose
    // link text names no file
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        if (!S_ISDIR(st.st_mode)) return WRITE_DIRECTLY;
        errno = EISDIR;
        return -1;
    }
    std::string target = link_target(path);
    bool exists = stat(target.c_str(), &st) == 0;
    std::string base = target.substr(folder_of(target).size());
    std::string tmpl = folder_of(target) + "." + base + ".XXXXXX";
    int fd = mkostemp(&tmpl[0], O_CLOEXEC);
    if (fd < 0) return -1;
    temp_path = tmpl;
    replace_target = target;
    replace_mode = exists ? st.st_mode & 07777 : default_file_mode();
    replace_existing = exists;
    replace_size = exists ? st.st_size : 0;
    return fd;
}

// Closes every file descriptor but a and b.
static void close_all_but(int a, int b) {
    unsigned low = static_cast<unsigned>(a < b ? a : b),
             high = static_cast<unsigned>(a < b ? b : a);
    if (low > 0) close_range(0, low - 1, 0);
    if (high > low + 1) close_range(low + 1, high - 1, 0);
    close_range(high + 1, ~0u, 0);
}

// Drops old, the last reference to a replaced file whose name is gone, in a child that outlives
// this run: the file system then frees its blocks after the run rather than during it (on a disk
// mounted with discard, ext4 discards them while the call waits, 14 ms for 40 MB). The child keeps
// no other file open, so that nobody waiting for the end of this run's output waits for it, and
// closes old only once this process has, so that the freeing is surely its own. Where no child
// can be made, old is closed here.
static void release_in_child(int old) {
    int gate[2];   // the child waits for the end of file on gate[0]
    int closed[2]; // and this process for the end of file on closed[0]: the child's copies of
                   // the caller's descriptors are gone then, before this run ends
    if (pipe2(gate, O_CLOEXEC) != 0) {
        close(old);
        return;
    }
    if (pipe2(closed, O_CLOEXEC) != 0) {
        close(gate[0]);
        close(gate[1]);
        close(old);
        return;
    }
    // the child runs with every signal held, so that no handler of the program it was forked
    // from runs in it; it ends on its own as soon as the gate closes
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &before);
    pid_t pid = fork();
    if (pid == 0) {
        close_all_but(old, gate[0]); // closed[1] with the rest
        char c;
        while (read(gate[0], &c, 1) < 0 && errno == EINTR) continue;
        close(old);
        _exit(0);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    close(closed[1]);
    char c;
    if (pid > 0)
        while (read(closed[0], &c, 1) < 0 && errno == EINTR) continue;
    close(closed[0]);
    close(old);     // the same when no child could be made: the last reference is then this one
    close(gate[1]); // the child goes on from here
    close(gate[0]);
}

// Makes the complete file at temp the target: by the exchange when the target exists, after
// which the old contents are removed under the name temp; by a rename when it does not, or when
// the exchange fails (a file system without it answers EINVAL, an old kernel ENOSYS), since a
// failed exchange changes neither name. False when neither worked; temp is then still the new
// file. The target names the whole old file or the whole new one at every moment either way.
static bool put_in_place(const char *temp, const char *target) {
    // a reference to a large old file, so that removing its name does not free its blocks; a
    // small one is freed at once, for less than a child would cost
    int old = replace_size >= FREE_LATER_SIZE ? open(target, O_PATH | O_CLOEXEC) : -1;
    if (replace_existing && renameat2(AT_FDCWD, temp, AT_FDCWD, target, RENAME_EXCHANGE) == 0) {
        unlink(temp); // the new file is in place already; the old one only takes room now
    } else if (rename(temp, target) != 0) {
        if (old >= 0) close(old);
        return false;
    }
    if (old >= 0) release_in_child(old);
    return true;
}

bool write_fully(int fd, const char *data, size_t n) {
    return write_all(fd, data, n);
}

write_result finish_replacing(int fd) {
    bool ok = fchmod(fd, replace_mode) == 0;
    if (!ok) {
        close(fd);
        return failed(WRITE_FAILED);
    }
    if (close(fd) != 0 || !put_in_place(temp_path.c_str(), replace_target.c_str()))
        return failed(WRITE_FAILED);
    temp_path.clear();
    return WRITE_OK;
}

write_result write_file_safely(const char *path, const char *data, size_t n) {
    int fd = begin_replacing(path);
    if (fd == WRITE_DIRECTLY) return write_direct(path, data, n);
    if (fd < 0) return WRITE_CANNOT_CREATE;
    if (!write_all(fd, data, n)) {
        close(fd);
        return failed(WRITE_FAILED);
    }
    return finish_replacing(fd);
}
