// Which file of the runtime library defines which routine, read from the library's folder when
// a hint needs it, so that the hints follow the library as it grows.
#pragma once

#include <string>
#include <vector>

struct library_routine {
    std::string name; // the label, as the file spells it
    std::string file; // the file's name in the folder, e.g. MATH.INC
};

// The labels that start a line in the folder's .INC files, files in name order; empty when the
// folder cannot be read.
std::vector<library_routine> read_library_index(const std::string &lib_dir);
// The labels that start a line in one file of a folder (a program's own INCLUDEd file).
std::vector<library_routine> read_file_routines(const std::string &dir, const std::string &file);
// The file that defines name, or an empty string.
std::string library_file_of(const std::vector<library_routine> &index, const std::string &name);
