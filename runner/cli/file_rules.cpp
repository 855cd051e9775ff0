// Telling whether two paths name one file: each is resolved to the file it would write or read
// (its links followed, its folder made absolute), and an existing file is also compared by its
// identity, which catches a second hard link.

#include "cli/file_rules.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

constexpr int MAX_LINK_DEPTH = 40; // as the kernel's own bound on links followed

// The folder part of path with its slash ("" for a bare name), and the rest.
static std::string folder_part(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The path a name stands for once its links are followed: an absolute folder and the last name
// (which need not exist yet).
static std::string resolved(const std::string &given) {
    std::string p = given;
    for (int depth = 0; depth < MAX_LINK_DEPTH; depth++) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        char buf[PATH_MAX];
        ssize_t n = readlink(p.c_str(), buf, sizeof buf - 1);
        if (n <= 0) break;
        std::string to(buf, static_cast<size_t>(n));
        p = to[0] == '/' ? to : folder_part(p) + to;
    }
    char real[PATH_MAX];
    if (realpath(p.c_str(), real)) return real; // it exists: the kernel's own answer
    std::string folder = folder_part(p), name = p.substr(folder.size());
    if (realpath(folder.empty() ? "." : folder.c_str(), real))
        return std::string(real) + "/" + name;
    return p;
}

// Whether path names something other than a regular file or a folder (a device, a pipe), which
// outputs may share: /dev/null twice is no clash.
static bool is_device(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// Whether a and b name one file.
static bool same_file(const std::string &a, const std::string &b) {
    if (is_device(a) && is_device(b)) return false;
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && S_ISREG(sa.st_mode))
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return resolved(a) == resolved(b);
}

// Whether a name is one of the pictures --frames writes: frame-, digits, .png.
static bool is_frame_name(const std::string &name) {
    const std::string head = "frame-", tail = ".png";
    if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    std::string digits = name.substr(head.size(), name.size() - head.size() - tail.size());
    return digits.find_first_not_of("0123456789") == std::string::npos;
}

// Whether file is one that the output out writes (the file itself, or a picture of a folder).
static bool overlaps(const run_file &out, const run_file &file) {
    if (file.folder) return false; // a folder of pictures only meets files, checked the other way
    if (!out.folder) return same_file(out.path, file.path);
    std::string full = resolved(file.path);
    std::string folder = folder_part(full), name = full.substr(folder.size());
    return is_frame_name(name) && same_file(out.path, folder.empty() ? "." : folder);
}

std::string file_clash(const std::vector<run_file> &outputs, const std::vector<run_file> &inputs) {
    for (size_t i = 0; i < outputs.size(); i++) {
        for (const run_file &in : inputs)
            if (overlaps(outputs[i], in)) return "an output file names " + in.role;
        for (size_t j = 0; j < outputs.size(); j++)
            if (j != i &&
                (overlaps(outputs[i], outputs[j]) || (outputs[i].folder && outputs[j].folder &&
                                                      same_file(outputs[i].path, outputs[j].path))))
                return i < j ? outputs[i].role + " and " + outputs[j].role + " name the same file"
                             : outputs[j].role + " and " + outputs[i].role + " name the same file";
    }
    return "";
}
