// Loading the source: the whole file in one block followed by SOURCE_TAIL zero bytes, which the
// scans read past the text instead of testing a length. A regular file is mapped rather than
// copied: its whole pages come straight from the page cache, and the part page at its end is read
// into anonymous memory, which also holds the tail, so the bytes after the text stay zero even if
// the file grows meanwhile; a file cut short by another program during the compile is the one
// case a copy would have survived (the scan then faults on the missing pages). A pipe, a device,
// or a file that reports no size (as those in /proc do) is read to its end.

#include "compiler.h"
#include "out.h"
#include "safe_write.h"
#include "scan.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

constexpr size_t READ_CHUNK = 1 << 16;

static size_t mapped_len; // the block's length when it is a mapping; 0 when it came from malloc

// Closes the input and ends the run with message.
[[noreturn]] static void give_up(int fd, const char *message) {
    close(fd);
    fatal("%s", message);
}

// Releases the block, however it was made; nothing is left to release afterwards.
void free_source() {
    if (mapped_len)
        munmap(src_buf, mapped_len);
    else
        free(src_buf);
    mapped_len = 0;
    src_buf = src_pos = nullptr;
}

// Reads n bytes of fd from offset at into p, retrying short reads; a read that meets the end of
// the file early leaves the rest as it was. False on an error.
static bool read_at(int fd, char *p, size_t n, off_t at) {
    while (n > 0) {
        ssize_t got = pread(fd, p, n, at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        p += got;
        at += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

// Maps the size bytes (more than none) of the regular file open on fd, followed by zero bytes;
// nullptr when the memory cannot be mapped, and the caller reads the file instead.
static char *map_source(int fd, size_t size) {
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t whole = size / page * page; // mapped from the file; the part page after them is read
    size_t len = (size + SOURCE_TAIL + page - 1) / page * page;
    void *block = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    char *buf = static_cast<char *>(block);
    // populated at once: one call fills the page tables instead of a fault every few pages
    if (whole > 0 &&
        mmap(buf, whole, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, fd, 0) == MAP_FAILED) {
        munmap(block, len);
        return nullptr;
    }
    mapped_len = len;
    if (!read_at(fd, buf + whole, size - whole, static_cast<off_t>(whole))) {
        src_buf = buf; // released by the next load in the same process
        give_up(fd, "Unable to read input file");
    }
    return buf;
}

// Grows the block to hold size text bytes plus the zero tail, or ends the run.
static char *resize_source(char *buf, size_t size, int fd) {
    char *grown = static_cast<char *>(realloc(buf, size + SOURCE_TAIL));
    if (!grown) {
        free(buf);
        give_up(fd, "Unable to allocate memory for input file");
    }
    return grown;
}

// Reads what fd holds to its end into a new block followed by the zero tail. hint is the size
// the file reports (0 when it reports none), which then takes one read and one more to see the
// end; without it the block grows by doubling.
static char *read_source(int fd, size_t hint) {
    size_t cap = hint + 1; // one spare byte shows the end without another grow
    char *buf = resize_source(nullptr, cap, fd);
    size_t len = 0;
    for (;;) {
        if (len == cap) {
            cap = cap < READ_CHUNK ? READ_CHUNK : cap * 2;
            if (cap > MAX_SOURCE_SIZE + 1) cap = MAX_SOURCE_SIZE + 1; // one byte past shows it
            buf = resize_source(buf, cap, fd);
        }
        ssize_t got = read(fd, buf + len, cap - len);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            free(buf);
            give_up(fd, "Unable to read input file");
        }
        if (got == 0) break;
        len += static_cast<size_t>(got);
        if (len > MAX_SOURCE_SIZE) { // an endless pipe or device must not take all memory
            free(buf);
            give_up(fd, "Input file too large");
        }
    }
    memset(buf + len, 0, cap - len + SOURCE_TAIL);
    return buf;
}

// Copies len bytes of text into a new zero-padded block, as load_source does a file's.
void load_source_text(const char *text, size_t len) {
    free_source();
    cur_char = 0;
    at_eof = 0;
    line_no = 0;
    if (len > MAX_SOURCE_SIZE) fatal("Input file too large");
    char *buf = static_cast<char *>(malloc(len + SOURCE_TAIL));
    if (!buf) fatal("Unable to allocate memory for input file");
    memcpy(buf, text, len);
    memset(buf + len, 0, SOURCE_TAIL);
    src_buf = src_pos = buf;
}

// Loads the file at path into a new zero-padded block; src_pos is its start afterwards. The
// output path is checked here, while the input is open, so that it never names the input.
void load_source(const char *path, const char *out_path) {
    free_source(); // left by an earlier run in the same process
    cur_char = 0;
    at_eof = 0;
    line_no = 0;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) fatal("Unable to open input file");
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) give_up(fd, "Unable to open input file");
    // before anything is read or written: an output over the input would destroy the program
    if (names_same_file(fd, out_path)) give_up(fd, "Output file is the input file");
    size_t size = S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) : 0;
    if (size > MAX_SOURCE_SIZE) give_up(fd, "Input file too large");
    char *buf = size > 0 ? map_source(fd, size) : nullptr;
    if (!buf) buf = read_source(fd, size);
    close(fd);
    src_buf = src_pos = buf;
}
