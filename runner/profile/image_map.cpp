// The map of an image built earlier, for its profile: the assembly that -S kept from a build with
// -fprofile names the lines, the routines and the counters, the program and the files it
// includes give their texts, and the image itself says where the table of counters lies (the
// address that the first counter's increment writes to).

#include "build/build.h"
#include "build/inputs.h"
#include "build/messages.h"
#include "profile/profile.h"

#include <climits>
#include <cstdlib>
#include <cstring>

// The address the first counter's increment writes, found by its code: "inc dword [A]",
// "jnz" over the next one, "inc dword [A+4]" (in 16-bit code each increment has an operand-size
// prefix and a 16-bit address). False when the image holds no such code.
static bool find_table(const std::vector<uint8_t> &image, bool dos, uint32_t *table) {
    const size_t width = dos ? 2 : 4, prefix = dos ? 1 : 0;
    const size_t inc = prefix + 2 + width, size = 2 * inc + 2;
    const uint8_t modrm = dos ? 0x06 : 0x05;
    bool found = false;
    for (size_t at = 0; at + size <= image.size(); at++) {
        const uint8_t *p = image.data() + at;
        if ((dos && (p[0] != 0x66 || p[inc + 2] != 0x66)) || p[prefix] != 0xFF ||
            p[prefix + 1] != modrm || p[inc] != 0x75 || p[inc + 1] != inc ||
            p[inc + 2 + prefix] != 0xFF || p[inc + 3 + prefix] != modrm)
            continue;
        uint32_t low = 0, high = 0;
        memcpy(&low, p + prefix + 2, width);
        memcpy(&high, p + inc + 2 + prefix + 2, width);
        if (high != low + 4 || (found && low >= *table)) continue;
        *table = low; // the lowest: the table's first counter
        found = true;
    }
    return found;
}

// The text after a banner line's prefix in the generated file, or empty.
static std::string banner_value(const source_map &map, const char *prefix) {
    for (const std::string &line : map.asm_lines)
        if (line.compare(0, strlen(prefix), prefix) == 0) return line.substr(strlen(prefix));
    return "";
}

// The name an include line of the generated file names ("include" or "%include", quoted).
static std::string included_file(const std::string &line) {
    for (const char *word : {"include \"", "%include \""})
        if (line.compare(0, strlen(word), word) == 0) {
            size_t close = line.find('"', strlen(word));
            return close == std::string::npos ? ""
                                              : line.substr(strlen(word), close - strlen(word));
        }
    return "";
}

// Reads each file the program includes, from the program's folder or else the library's.
static void read_included(source_map *map, const std::string &lib) {
    std::string bas = map->bas, folder = ".";
    size_t slash = bas.rfind('/');
    if (slash != std::string::npos) folder = slash == 0 ? "/" : bas.substr(0, slash);
    map->files = {"program.asm"};
    map->file_shown = {map->bas};
    map->file_lines = {{}};
    for (const std::string &line : map->asm_lines) {
        std::string name = included_file(line);
        if (name.empty()) continue;
        for (const std::string &dir : {folder, lib}) {
            std::string path = dir + "/" + name, text = read_regular(path, MAX_MAPPED_TEXT);
            if (text.empty()) continue;
            char real[PATH_MAX];
            map->files.push_back(name);
            if (dir == lib)
                map->file_shown.push_back(realpath(path.c_str(), real) ? real : path);
            else // as a build from source names it: without "./" when next to a bare name
                map->file_shown.push_back(dir == "." ? name : path);
            map->file_lines.push_back(split_lines(text));
            break;
        }
    }
}

bool map_of_image(const std::string &asm_path, const std::vector<uint8_t> &image, bool dos,
                  const std::string &lib, source_map *map, std::string *why) {
    std::string text = read_regular(asm_path, MAX_MAPPED_TEXT);
    read_generated(text, map);
    size_t table_line = 0;
    while (table_line < map->asm_lines.size() &&
           map->asm_lines[table_line] != "INTERNAL_run_counts:")
        table_line++;
    uint32_t table = 0;
    if (table_line == map->asm_lines.size()) {
        *why = printable(asm_path) + " holds no run counters: keep the assembly with -S from a "
                                     "build with -fprofile";
        return false;
    }
    if (!find_table(image, dos, &table)) {
        *why = "the image holds no run counters: build it with -fprofile";
        return false;
    }
    map->rows = {{table, 0, static_cast<uint32_t>(table_line + 2)}}; // the table's data line
    map->bas = banner_value(*map, "; Input file: ");
    map->bas_lines = split_lines(read_regular(map->bas, MAX_MAPPED_TEXT));
    read_included(map, lib);
    return true;
}
