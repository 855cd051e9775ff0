// Reading the line map: the compiler's comments in the generated file, then the assembler's
// account of which line produced which bytes. Both assemblers' formats are read as documented;
// anything out of place makes the reader give up, and the caller falls back to plain addresses.

#include "build/source_map.h"

#include <algorithm>
#include <cstring>

std::vector<std::string> split_lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

static bool starts_with(const std::string &s, const char *prefix) {
    return s.compare(0, strlen(prefix), prefix) == 0;
}

void read_generated(const std::string &asm_text, source_map *map) {
    map->asm_lines = split_lines(asm_text);
    map->asm_info.assign(map->asm_lines.size(), asm_line_info());
    uint32_t line = 0, asm_next = 0;
    int function = -1;
    bool in_asm = false;
    for (size_t i = 0; i < map->asm_lines.size(); i++) {
        const std::string &text = map->asm_lines[i];
        if (in_asm) { // the copied text: one BASIC line for each of its lines
            in_asm = text != "; End of user asm block";
            map->asm_info[i] = {in_asm ? asm_next++ : line, function};
            continue;
        }
        if (starts_with(text, "; line ")) {
            line = static_cast<uint32_t>(strtoul(text.c_str() + 7, nullptr, 10));
        } else if (starts_with(text, "; function ")) {
            map->functions.push_back(text.substr(11));
            function = static_cast<int>(map->functions.size()) - 1;
        } else if (text == "; end of program lines") {
            line = 0;
            function = -1;
        } else if (text == "; Begin of user asm block") {
            in_asm = true;
            asm_next = line;
        }
        map->asm_info[i] = {line, function};
        if (text == "; end function") function = -1;
    }
}

// The index of a file in the map, added when new.
static int file_index(source_map *map, const std::string &name) {
    for (size_t i = 1; i < map->files.size(); i++)
        if (map->files[i] == name) return static_cast<int>(i);
    map->files.push_back(name);
    return static_cast<int>(map->files.size()) - 1;
}

// A little-endian word of the symbol file; false past its end.
static bool word_at(const std::string &b, uint64_t off, uint32_t *v) {
    if (off + 4 > b.size()) return false;
    memcpy(v, b.data() + off, 4);
    return true;
}

// The zero-terminated text at off; false when it runs past the end.
static bool text_at(const std::string &b, uint64_t off, std::string *s) {
    if (off >= b.size()) return false;
    size_t end = b.find('\0', off);
    if (end == std::string::npos) return false;
    *s = b.substr(off, end - off);
    return true;
}

constexpr uint32_t FAS_SIGNATURE = 0x1A736166;
constexpr uint32_t FAS_ROW_SIZE = 28;
constexpr uint32_t FAS_MACRO_LINE = 0x80000000;

// Follows a preprocessed line of a macro back to the line that invoked it (the field at +8 of a
// generated line; the one at +12 is the line of the macro's definition); false when the chain
// leaves the preprocessed source.
static bool source_line_of(const std::string &b, uint32_t pp, uint32_t pp_len, uint32_t at,
                           uint32_t *name_off, uint32_t *line) {
    for (int hops = 0; hops < 64; hops++) {
        if (at > pp_len || pp_len - at < 16) return false;
        uint32_t number = 0, invoker = 0;
        if (!word_at(b, pp + at, name_off) || !word_at(b, pp + at + 4, &number) ||
            !word_at(b, pp + at + 8, &invoker))
            return false;
        if (!(number & FAS_MACRO_LINE)) {
            *line = number;
            return true;
        }
        at = invoker;
    }
    return false;
}

bool read_fas(const std::string &b, source_map *map) {
    uint32_t h[16];
    if (b.size() < 64) return false;
    memcpy(h, b.data(), sizeof h);
    uint32_t strings = h[4], strings_len = h[5], pp = h[8], pp_len = h[9], dump = h[10],
             dump_len = h[11];
    if (h[0] != FAS_SIGNATURE || uint64_t(strings) + strings_len > b.size() ||
        uint64_t(pp) + pp_len > b.size() || uint64_t(dump) + dump_len > b.size() || dump_len < 4)
        return false;
    for (int table = 6; table < 16; table += 2) // every table the header names lies in the file
        if (uint64_t(h[table]) + h[table + 1] > b.size()) return false;
    std::vector<address_row> rows;
    for (uint32_t at = dump; at + FAS_ROW_SIZE <= dump + dump_len - 4; at += FAS_ROW_SIZE) {
        uint32_t pp_line = 0, addr = 0, name_off = 0, line = 0;
        word_at(b, at + 4, &pp_line);
        word_at(b, at + 8, &addr);
        if (b[at + 26] & 1) continue; // inside a virtual block: no bytes of the image
        if (!source_line_of(b, pp, pp_len, pp_line, &name_off, &line)) return false;
        int file = 0;
        if (name_off != 0) {
            std::string name;
            if (!text_at(b, uint64_t(pp) + name_off, &name)) return false;
            file = file_index(map, name);
        }
        rows.push_back({addr, file, line});
    }
    if (rows.empty()) return false;
    map->rows = rows;
    return true;
}

// A listing column: the text from column from, or empty.
static std::string column(const std::string &line, size_t from) {
    return line.size() > from ? line.substr(from) : "";
}

static bool all_hex(const std::string &s) {
    return !s.empty() && s.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos;
}

// The file named by a %include line, or empty.
static std::string included_name(std::string text) {
    size_t at = text.find_first_not_of(" \t");
    if (at == std::string::npos || text.compare(at, 8, "%include") != 0) return "";
    size_t open = text.find('"', at), close = text.find('"', open + 1);
    if (open == std::string::npos || close == std::string::npos) return "";
    return text.substr(open + 1, close - open - 1);
}

// The include depth nasm marks a listing line with ("<n>" before the source), or 0.
static size_t include_depth(const std::string &line) {
    for (size_t at = 30; at < 40 && at + 2 < line.size(); at++) {
        if (line[at] != '<' || !isdigit(static_cast<unsigned char>(line[at + 1]))) continue;
        size_t end = line.find('>', at);
        if (end != std::string::npos && end < 41)
            return strtoul(line.c_str() + at + 1, nullptr, 10);
    }
    return 0;
}

// The origin the generated file sets: nasm's listing counts from the section's start, which
// "[ORG 0x100]" moves for a DOS program.
static uint32_t nasm_origin(const source_map *map) {
    for (const std::string &line : map->asm_lines)
        if (starts_with(line, "[ORG "))
            return static_cast<uint32_t>(strtoul(line.c_str() + 5, nullptr, 0));
    return 0;
}

// nasm's listing: the line number in columns 0-5, the address in 7-14 when the line has one,
// the bytes, then "<n>" for a line of an included file of depth n, the source from column 40.
// A macro's expansion is marked one level deeper than the line that invoked it, with the line
// numbers of the macro's definition: its bytes are the invoking line's.
bool read_nasm_listing(const std::string &listing, source_map *map) {
    uint32_t origin = nasm_origin(map);
    std::vector<int> file_at_depth = {0};
    std::vector<uint32_t> line_at_depth = {0}; // the last line read at each depth
    std::vector<address_row> rows;
    for (const std::string &line : split_lines(listing)) {
        if (line.size() < 7 || !isdigit(static_cast<unsigned char>(line[5]))) continue;
        uint32_t number = static_cast<uint32_t>(strtoul(line.substr(0, 6).c_str(), nullptr, 10));
        size_t depth = include_depth(line);
        std::string addr = line.size() >= 15 ? line.substr(7, 8) : "";
        uint32_t at = origin + static_cast<uint32_t>(strtoul(addr.c_str(), nullptr, 16));
        if (depth >= file_at_depth.size()) { // no include we saw opened: a macro's expansion
            if (all_hex(addr)) rows.push_back({at, file_at_depth.back(), line_at_depth.back()});
            continue;
        }
        file_at_depth.resize(depth + 1);
        line_at_depth.resize(depth + 1);
        line_at_depth[depth] = number;
        if (all_hex(addr)) rows.push_back({at, file_at_depth[depth], number});
        std::string name = depth == 0 ? included_name(column(line, 40)) : "";
        if (!name.empty()) file_at_depth.push_back(file_index(map, name));
    }
    if (rows.empty()) return false;
    map->rows = rows;
    return true;
}

void index_statements(source_map *map) {
    std::stable_sort(map->rows.begin(), map->rows.end(),
                     [](const address_row &a, const address_row &b) { return a.addr < b.addr; });
    // the first row with bytes after each "; line" comment of the generated file
    size_t last_marker = SIZE_MAX;
    for (size_t r = 0; r < map->rows.size(); r++) {
        const address_row &row = map->rows[r];
        bool has_bytes = r + 1 < map->rows.size() && map->rows[r + 1].addr > row.addr;
        if (row.file != 0 || row.line == 0 || row.line > map->asm_lines.size() || !has_bytes)
            continue;
        size_t marker = row.line - 1;
        while (marker > 0 && !starts_with(map->asm_lines[marker], "; line ")) marker--;
        if (!starts_with(map->asm_lines[marker], "; line ") || marker == last_marker) continue;
        last_marker = marker;
        map->statement_starts.push_back(row.addr);
        map->statement_lines.push_back(map->asm_info[row.line - 1].basic_line);
    }
}

uint32_t basic_line_of(const source_map &map, uint32_t asm_line) {
    if (asm_line == 0 || asm_line > map.asm_info.size()) return 0;
    return map.asm_info[asm_line - 1].basic_line;
}

// Whether the program calls name ("call NAME" in the generated file).
static bool is_called(const source_map &map, const std::string &name) {
    for (const std::string &line : map.asm_lines)
        if (line == "\tcall " + name) return true;
    return false;
}

// The routine a line of an included file belongs to: the nearest label above it that the
// program calls (internal labels of the routine lie in between), else the nearest label.
static std::string routine_of(const source_map &map, int file, uint32_t line) {
    if (file <= 0 || static_cast<size_t>(file) >= map.file_lines.size()) return "";
    const std::vector<std::string> &text = map.file_lines[file];
    std::string nearest;
    for (size_t i = std::min<size_t>(line, text.size()); i > 0; i--) {
        const std::string &t = text[i - 1];
        size_t colon = t.find(':');
        if (colon == std::string::npos || colon == 0 || isspace(static_cast<unsigned char>(t[0])) ||
            t[0] == ';' || t.find_first_of(" \t;") < colon)
            continue;
        std::string label = t.substr(0, colon);
        if (is_called(map, label)) return label;
        if (nearest.empty()) nearest = label;
    }
    return nearest;
}

source_place locate(const source_map &map, uint32_t addr) {
    source_place p;
    auto it = std::upper_bound(map.rows.begin(), map.rows.end(), addr,
                               [](uint32_t a, const address_row &r) { return a < r.addr; });
    if (it == map.rows.begin() || it == map.rows.end()) return p; // past the last line: data
    const address_row &row = *(it - 1);
    p.known = true;
    p.file = row.file;
    p.file_line = row.line;
    if (row.file == 0 && row.line > 0 && row.line <= map.asm_info.size()) {
        const asm_line_info &info = map.asm_info[row.line - 1];
        p.basic_line = info.basic_line;
        if (info.function >= 0) p.function = map.functions[info.function];
    }
    p.routine = routine_of(map, row.file, row.line);
    return p;
}
