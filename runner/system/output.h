// The files the runner writes (-o, -S, --screen, --frames), as the compiler writes its own: a
// temporary file beside the target, renamed over it only when every write and the close have
// succeeded; a device or a pipe written in place. A signal that ends the runner meanwhile
// removes the temporary file first.
#pragma once

#include <cstddef>
#include <string>

struct output_file {
    std::string path; // as the user named it
    int fd = -1;
    bool direct = false; // a device or a pipe, written in place
};

// Whether path is written in place (a descriptor of the runner's own, a device or a pipe) and
// may be: 0 when it may, errno's reason when it may not, -1 when it is a file or names none.
int in_place_error(const std::string &path);
// Opens path for writing; false, with "cannot write PATH: REASON" in error, when it cannot.
bool open_output(const std::string &path, output_file *out, std::string *error);
// Writes n bytes; false, with error set and the output abandoned, when a write fails. A signal
// that the runner catches stops the write too, with error empty: the runner is about to end.
bool write_output(output_file *out, const void *data, size_t n, std::string *error);
// Closes the output and puts it in place; false, with error set, when the close or the rename
// fails (the target is then as it was).
bool finish_output(output_file *out, std::string *error);
// Drops an output that will not be finished: its temporary file goes, the target stays.
void abandon_output(output_file *out);
// Writes the n bytes of data as the file at path, whole or not at all.
bool save_output(const std::string &path, const void *data, size_t n, std::string *error);
