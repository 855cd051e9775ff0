// The runtime library as the server sees it: which file defines a routine, the line of its
// label, the header line that describes it; and where an INCLUDEd file is found.

#include "server.h"

#include "build/inputs.h"
#include "build/source_map.h"

#include <sys/stat.h>

// The lines of a library file.
static std::vector<std::string> library_lines(const std::string &file) {
    return split_lines(read_regular(server.lib_dir + "/" + file, MAX_MAPPED_TEXT));
}

bool routine_place(const std::string &name, std::string *path, uint32_t *line) {
    std::string file = library_file_of(server.library, name);
    if (file.empty()) return false;
    std::vector<std::string> lines = library_lines(file);
    for (size_t i = 0; i < lines.size(); i++)
        if (lines[i].compare(0, name.size() + 1, name + ":") == 0) {
            *path = server.lib_dir + "/" + file;
            *line = static_cast<uint32_t>(i);
            return true;
        }
    return false;
}

std::string routine_description(const std::string &name) {
    std::string file = library_file_of(server.library, name);
    if (file.empty()) return "";
    for (const std::string &line : library_lines(file)) {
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
    std::string written = doc.text.substr(inc.at, inc.len);
    size_t slash = doc.path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : doc.path.substr(0, slash);
    for (const std::string &dir : {folder, server.lib_dir})
        for (const std::string &name : {written, inc.file})
            if (!dir.empty() && is_file(dir + "/" + name)) return dir + "/" + name;
    return "";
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
