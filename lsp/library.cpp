// The runtime library as the server sees it: which file defines a routine, the line of its
// label, the header line that describes it; and where an INCLUDEd file is found.

#include "server.h"

#include "build/inputs.h"
#include "build/source_map.h"

#include <sys/stat.h>

// The lines of a library file, read once; a program's own file is read every time, since it may
// change while the server runs.
static const std::vector<std::string> &file_lines(const std::string &path) {
    static std::map<std::string, std::vector<std::string>> read;
    if (path.compare(0, server.lib_dir.size() + 1, server.lib_dir + "/") != 0 ||
        server.lib_dir.empty())
        read.erase(path);
    auto it = read.find(path);
    if (it == read.end())
        it = read.emplace(path, split_lines(read_regular(path, MAX_MAPPED_TEXT))).first;
    return it->second;
}

std::string routine_path(const document &doc, const std::string &name) {
    std::string own = library_file_of(doc.own_routines, name);
    if (!own.empty()) return doc.folder + "/" + own;
    std::string file = library_file_of(server.library, name);
    return file.empty() ? "" : server.lib_dir + "/" + file;
}

bool routine_place(const document &doc, const std::string &name, std::string *path,
                   uint32_t *line) {
    *path = routine_path(doc, name);
    if (path->empty()) return false;
    const std::vector<std::string> &lines = file_lines(*path);
    for (size_t i = 0; i < lines.size(); i++)
        if (lines[i].compare(0, name.size() + 1, name + ":") == 0) {
            *line = static_cast<uint32_t>(i);
            return true;
        }
    return false;
}

std::string routine_description(const document &doc, const std::string &name) {
    std::string path = routine_path(doc, name);
    if (path.empty()) return "";
    for (const std::string &line : file_lines(path)) {
        if (line.empty() || line[0] != ';') break; // the header is the comment at the top
        size_t at = line.find_first_not_of("; \t");
        if (at != std::string::npos && line.compare(at, name.size() + 1, name + "(") == 0)
            return line.substr(at);
    }
    return "";
}

static bool is_file(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string include_path(const document &doc, const include_site &inc) {
    for (const std::string &dir : {doc.folder, server.lib_dir})
        if (!dir.empty() && is_file(dir + "/" + inc.file)) return dir + "/" + inc.file;
    return "";
}

void read_own_routines(document *doc) {
    doc->own_routines.clear();
    for (const include_site &inc : doc->facts.includes) {
        if (!is_file(doc->folder + "/" + inc.file)) continue;
        std::vector<library_routine> r = read_file_routines(doc->folder, inc.file);
        doc->own_routines.insert(doc->own_routines.end(), r.begin(), r.end());
    }
}

// Percent-escapes what a file:// address cannot hold as it is.
std::string uri_of(const std::string &path) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path) {
        if (isalnum(c) || strchr("/-._~", c))
            out += static_cast<char>(c);
        else
            out += std::string("%") + HEX[c >> 4] + HEX[c & 15];
    }
    return out;
}

std::string path_of(const std::string &uri) {
    if (uri.compare(0, 7, "file://") != 0) return "";
    std::string out;
    for (size_t i = 7; i < uri.size(); i++) {
        if (uri[i] == '%' && i + 2 < uri.size() &&
            isxdigit(static_cast<unsigned char>(uri[i + 1])) &&
            isxdigit(static_cast<unsigned char>(uri[i + 2]))) {
            out += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += uri[i];
        }
    }
    return out;
}
