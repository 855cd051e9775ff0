// Bounded reading of the run's inputs and of the tools' files.

#include "build/inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

// Reads files through stdio in fixed-size pieces, so that the caller's limit, not the file,
// decides how much memory is used. Whole-file reads report failure by result code or by an empty
// text. The line reader instead keeps its open FILE between calls: open_lines must succeed before
// next_line, and close_lines ends the sequence.
constexpr size_t PIECE = 65536;
constexpr size_t LINE_KEPT = 4096; // what a line reader keeps of one line

read_result read_bounded(const std::string &path, uint64_t limit, std::string *text) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return READ_FAILED;
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) > limit) {
        fclose(f);
        return READ_TOO_LARGE;
    }
    char buf[PIECE];
    size_t n;
    std::string got;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        got.append(buf, n);
        // Catches what the size check cannot: pipes, devices and a file that grows while it is
        // read. At most one piece is held beyond limit.
        if (got.size() > limit) {
            fclose(f);
            return READ_TOO_LARGE;
        }
    }
    bool ok = !ferror(f);
    // fclose may change errno, so the read's error is saved across it for the caller.
    int err = errno;
    fclose(f);
    if (!ok) {
        errno = err;
        return READ_FAILED;
    }
    text->append(got);
    return READ_OK;
}

std::string read_regular(const std::string &path, uint64_t limit) {
    struct stat st;
    std::string text;
    // The result can be dropped because read_bounded touches text only on success.
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) read_bounded(path, limit, &text);
    return text;
}

bool open_lines(const std::string &path, line_reader *r) {
    r->f = fopen(path.c_str(), "rb");
    return r->f != nullptr;
}

bool next_line(line_reader *r, std::string *line) {
    line->clear();
    char buf[LINE_KEPT];
    bool any = false;
    while (fgets(buf, sizeof buf, r->f)) {
        any = true;
        size_t n = strlen(buf);
        bool ends = n > 0 && buf[n - 1] == '\n';
        // Once enough is kept, the loop still reads to the line's end, so the next call starts on
        // a new line.
        if (line->size() < LINE_KEPT) line->append(buf, ends ? n - 1 : n);
        if (ends) break;
    }
    if (!line->empty() && line->back() == '\r') line->pop_back();
    // A blank line gives true with an empty line; only a call that reads nothing gives false.
    return any;
}

void close_lines(line_reader *r) {
    if (r->f) fclose(r->f);
    r->f = nullptr;
}

zero_byte find_zero_byte(const std::string &path, uint64_t limit) {
    zero_byte z;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > limit)
        return z;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return z;
    char buf[PIECE];
    size_t n;
    uint64_t at = 0;
    uint32_t lines = 1;
    while (!z.found && (n = fread(buf, 1, sizeof buf, f)) > 0) {
        const char *zero = static_cast<const char *>(memchr(buf, 0, n));
        size_t upto = zero ? size_t(zero - buf) : n;
        for (size_t i = 0; i < upto; i++) lines += buf[i] == '\n';
        if (zero) {
            z.found = true;
            z.line = lines;
            // With 10 bytes and the zero at offset 3, 10 - (0 + 3 + 1) leaves 6 ignored.
            z.ignored = uint64_t(st.st_size) - (at + upto + 1);
        }
        at += n;
    }
    fclose(f);
    return z;
}

std::string read_head(const std::string &path, size_t limit) {
    std::string text;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return text;
    char buf[PIECE];
    size_t n;
    // Each read asks only for what is still missing: a limit of 70000 asks for 65536, then 4464.
    while (text.size() < limit &&
           (n = fread(buf, 1, std::min(sizeof buf, limit - text.size()), f)) > 0)
        text.append(buf, n);
    fclose(f);
    return text;
}
