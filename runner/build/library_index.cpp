// Reading the runtime library's folder for the routines each file defines.

#include "build/library_index.h"

#include "build/build.h"
#include "build/inputs.h"
#include "build/source_map.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>

// Whether name ends in .INC, in any letter case.
static bool is_include_file(const std::string &name) {
    // At least one character must stand before the extension, so a file named just ".INC" is
    // refused; the test also keeps size() - 4 below from wrapping on a short name.
    if (name.size() < 5) return false;
    std::string ext = name.substr(name.size() - 4);
    for (char &c : ext) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return ext == ".INC";
}

// The .INC files of a folder, sorted.
static std::vector<std::string> include_files(const std::string &dir) {
    std::vector<std::string> names;
    DIR *d = opendir(dir.c_str());
    if (!d) return names;
    while (dirent *e = readdir(d))
        if (is_include_file(e->d_name)) names.push_back(e->d_name);
    closedir(d);
    // readdir gives names in no set order; sorting fixes which file comes first in the index, and
    // so which one library_file_of picks when two define the same name.
    std::sort(names.begin(), names.end());
    return names;
}

// The label a line defines ("NAME:" at its start, both assemblers' form), or "".
static std::string label_of(const std::string &line) {
    size_t i = 0;
    while (i < line.size() && (isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_')) i++;
    // The end of the line is tested before line[i] is read. "ABS: push ebp" gives "ABS"; an
    // indented label, "ABS equ 1" and "1:" give nothing.
    if (i == 0 || i >= line.size() || line[i] != ':' ||
        isdigit(static_cast<unsigned char>(line[0])))
        return "";
    return line.substr(0, i);
}

std::vector<library_routine> read_file_routines(const std::string &dir, const std::string &file) {
    std::vector<library_routine> routines;
    // A file that is missing or too large reads as empty text, so it adds no routines and the
    // other files still count.
    std::string text = read_regular(dir + "/" + file, MAX_MAPPED_TEXT);
    for (const std::string &line : split_lines(text)) {
        std::string label = label_of(line);
        if (!label.empty()) routines.push_back({label, file});
    }
    return routines;
}

std::vector<library_routine> read_library_index(const std::string &lib_dir) {
    std::vector<library_routine> index;
    if (lib_dir.empty()) return index;
    for (const std::string &file : include_files(lib_dir)) {
        std::vector<library_routine> routines = read_file_routines(lib_dir, file);
        index.insert(index.end(), routines.begin(), routines.end());
    }
    return index;
}

std::string library_file_of(const std::vector<library_routine> &index, const std::string &name) {
    // The first match wins, and letter case must agree with the label's spelling in the file.
    for (const library_routine &r : index)
        if (r.name == name) return r.file;
    return "";
}
