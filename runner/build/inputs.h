// Reading the files a run depends on within stated bounds: a hostile or endless input (a huge
// file, /dev/zero, a FIFO) costs at most the bound, never the machine's memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Text read whole for messages and the line map (the program, the library's files, the generated
// file, the assembler's account); past it a build goes on without that text, and faults are
// shown by address.
constexpr uint64_t MAX_MAPPED_TEXT = 64u << 20;

enum read_result {
    READ_OK,
    READ_FAILED,    // it cannot be opened or read (errno says why)
    READ_TOO_LARGE, // it holds more than the bound; nothing of it is kept
};

// Reads the file at path into text when it holds at most limit bytes. A regular file's size is
// checked before anything is read; a pipe or a device is read up to one byte past the bound.
read_result read_bounded(const std::string &path, uint64_t limit, std::string *text);

// Reads a regular file of at most limit bytes; an empty text for anything else (missing, too
// large, a FIFO that would make the runner wait).
std::string read_regular(const std::string &path, uint64_t limit);

// Lines of a file of any size, one at a time; a line longer than the piece kept is cut there.
struct line_reader {
    FILE *f = nullptr;
};
bool open_lines(const std::string &path, line_reader *r);
// The next line without its line end; false at the end of the file.
bool next_line(line_reader *r, std::string *line);
void close_lines(line_reader *r);

// Where the first zero byte of a regular file of at most limit bytes stands, which ends the
// program text there.
struct zero_byte {
    bool found = false;
    uint32_t line = 0;    // one-based
    uint64_t ignored = 0; // the bytes after it
};
zero_byte find_zero_byte(const std::string &path, uint64_t limit);

// The first limit bytes of a regular file (a tool's log), or an empty text.
std::string read_head(const std::string &path, size_t limit);
