// Writing a whole file so that a failure never damages what was there: a regular file (or a
// new one) is written beside the target and renamed over it at the end; a device or a pipe is
// written directly. Shared by the compiler and corvex-run.
#pragma once

#include <cstddef>

enum write_result {
    WRITE_OK,
    WRITE_CANNOT_CREATE, // nothing could be opened there (errno says why)
    WRITE_FAILED,        // a write or the close failed; the target is as it was (errno says why)
};

// Writes the n bytes of data as the file at path; a symbolic link at path is written through,
// and an existing file keeps its permission bits.
write_result write_file_safely(const char *path, const char *data, size_t n);
// The pieces of the same, for a writer that streams: begin_replacing opens the temporary file
// beside path's target (-1 and errno when it cannot; WRITE_DIRECTLY for a device or pipe, which
// the caller writes itself); finish_replacing renames it over the target.
constexpr int WRITE_DIRECTLY = -2;
int begin_replacing(const char *path);
bool write_fully(int fd, const char *data, size_t n);
write_result finish_replacing(int fd);
// Removes the temporary file of a write that did not finish (after a crash-free abort).
void discard_partial_output();
// The temporary file of the write under way, or null when there is none.
const char *partial_output_path();
// Whether path names the regular file open on fd (the same path, a link, or another name).
bool names_same_file(int fd, const char *path);
