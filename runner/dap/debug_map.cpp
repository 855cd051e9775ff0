// Reading the debugger's view of a program out of the generated file and the assembler's rows.

#include "dap/debug_map.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

// Scans the generated assembly lines by their text and pairs the matches with addresses from the
// map's rows. read_debug_map makes two passes over the same lines, one for reserved memory and one
// for code, then decides whether the result is usable; sync_stops does nothing without that. The
// matching is literal, down to tabs and blanks, so a change in how the generated lines are spelled
// can leave addresses at 0 and lists empty. The lookups at the end only read the finished map.
static bool starts_with(const std::string &s, const char *prefix) {
    return s.compare(0, strlen(prefix), prefix) == 0;
}

static std::string upper(std::string s) {
    for (char &c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

// Rows count lines from one and asm_line from zero, hence the + 1. Only rows of file 0 are
// considered and the first match wins; on false *addr is untouched.
bool address_of_line(const source_map &map, size_t asm_line, uint32_t *addr) {
    for (const address_row &r : map.rows)
        if (r.file == 0 && r.line == asm_line + 1) {
            *addr = r.addr;
            return true;
        }
    return false;
}

// A reservation line "NAME: rd N" (fasm) or "NAME: resd N" (nasm): its name and count.
static bool reservation(const std::string &text, std::string *name, uint32_t *count) {
    // For "A: rd 4" the colon is at 1 and the blank at 5, so the word is the 2 characters from 3,
    // "rd", and the count is read from 6. A blank before the colon rules the line out as a label.
    size_t colon = text.find(": r");
    if (colon == std::string::npos || colon == 0 || text.find(' ') < colon) return false;
    size_t blank = text.find(' ', colon + 2);
    if (blank == std::string::npos) return false;
    std::string word = text.substr(colon + 2, blank - colon - 2);
    if (word != "rd" && word != "resd") return false;
    *name = text.substr(0, colon);
    *count = static_cast<uint32_t>(strtoul(text.c_str() + blank + 1, nullptr, 10));
    return true;
}

// The declared parameter count on a FUNCTION line of the program ("FUNCTION NAME(N)").
static uint32_t declared_params(const source_map &map, const std::string &name) {
    for (const std::string &line : map.bas_lines) {
        std::string u = upper(line);
        size_t f = u.find("FUNCTION ");
        if (f == std::string::npos) continue;
        size_t n = u.find_first_not_of(" \t", f + 9);
        // The name is compared with the upper-cased line, and the parenthesis must follow it at
        // once, so ADD does not match ADDALL(2). In "FUNCTION ADD(2)" the name starts at 9 and the
        // number is read from 13.
        if (n == std::string::npos || u.compare(n, name.size(), name) != 0 ||
            u[n + name.size()] != '(')
            continue;
        return static_cast<uint32_t>(strtoul(u.c_str() + n + name.size() + 1, nullptr, 0));
    }
    return 0;
}

// The cells of the pool and the arrays after it, with their addresses.
static void read_cells(const source_map &map, debug_map *d) {
    int part = 0; // 0 before the pool, 1 in it, 2 after it
    for (size_t i = 0; i < map.asm_lines.size(); i++) {
        const std::string &t = map.asm_lines[i];
        if (t == "VAR_POOL_BEGIN:") part = 1;
        if (t == "VAR_POOL_END:") part = 2;
        std::string name;
        uint32_t count = 0, addr = 0;
        if (part == 0 || !reservation(t, &name, &count) || !address_of_line(map, i, &addr))
            continue;
        if (name == "INTERNAL_debug_lines") {
            // The table is reserved in dwords but used as one byte a line, so a count of 25 gives
            // 100 bytes.
            d->lines_addr = addr;
            d->line_count = count * 4;
        } else if (part == 1 && name != "dummy_variable") {
            d->variables.push_back({name, addr, 1});
        } else if (part == 2) {
            d->arrays.push_back({name, addr, count});
        }
    }
}

static const char STOP_TEST[] = "\tcmp byte [INTERNAL_debug_lines+";

// The lines with a stop, the FUNCTIONs and the GOSUB calls.
static void read_code(const source_map &map, debug_map *d) {
    // One-based line numbers index this directly; entry 0 stands for no line.
    d->has_stop.assign(map.bas_lines.size() + 2, false);
    std::vector<std::pair<uint32_t, std::string>> gosubs;
    for (size_t i = 0; i < map.asm_lines.size(); i++) {
        const std::string &t = map.asm_lines[i];
        uint32_t addr = 0;
        if (starts_with(t, STOP_TEST)) {
            uint32_t line =
                static_cast<uint32_t>(strtoul(t.c_str() + strlen(STOP_TEST), nullptr, 10));
            if (line < d->has_stop.size()) d->has_stop[line] = true;
            // A function is listed when its "; function " line is met, so that line has to come
            // before the stops of its body. The test for 0 keeps the first stop and ignores later
            // ones.
            for (debug_function &f : d->functions)
                if (f.first_line == 0 && map.asm_info[i].function >= 0 &&
                    map.functions[map.asm_info[i].function] == f.name)
                    f.first_line = line;
        } else if (starts_with(t, "; function ")) {
            std::string name = t.substr(11);
            d->functions.push_back({name, declared_params(map, name), 0});
        } else if (starts_with(t, "\tcall ____") && address_of_line(map, i, &addr)) {
            gosubs.push_back({addr + 5, t.substr(10)}); // a call is 5 bytes
        } else if (t == "INTERNAL_debug_frame dd 0" && address_of_line(map, i, &addr)) {
            d->frame_addr = addr;
        } else if (t == "INTERNAL_debug_floor dd 0" && address_of_line(map, i, &addr)) {
            d->floor_addr = addr;
        }
    }
    // Address and label are sorted as pairs and split only afterwards, which keeps the two lists
    // in step.
    std::sort(gosubs.begin(), gosubs.end());
    for (auto &g : gosubs) {
        d->gosub_returns.push_back(g.first);
        d->gosub_targets.push_back(g.second);
    }
}

debug_map read_debug_map(const source_map &map) {
    debug_map d;
    read_cells(map, &d);
    read_code(map, &d);
    // A missing table, frame cell or floor cell leaves its address at 0, and one of these is
    // enough to make the map unusable.
    d.usable = d.lines_addr != 0 && d.frame_addr != 0 && d.floor_addr != 0 && d.line_count > 0;
    return d;
}

// Whether a line holds nothing to stop at: a remark, or a DIM or INCLUDE (no code of its own).
static bool quiet_line(const source_map &map, uint32_t line) {
    if (line == 0 || line > map.bas_lines.size()) return true;
    std::string u = upper(map.bas_lines[line - 1]);
    size_t s = u.find_first_not_of(" \t");
    if (s == std::string::npos) return true;
    // The whole leading word is taken, so a name such as DIMENSION is not mistaken for DIM.
    size_t end = u.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_", s);
    std::string word = u.substr(s, end == std::string::npos ? std::string::npos : end - s);
    return word == "REM" || word == "DIM" || word == "INCLUDE";
}

uint32_t place_breakpoint(const debug_map &d, const source_map &map, uint32_t line) {
    for (uint32_t l = line; l < d.has_stop.size() && l < d.line_count; l++)
        if (l > 0 && d.has_stop[l] && !quiet_line(map, l)) return l;
    return 0;
}

const debug_function *find_function(const debug_map &d, const std::string &name) {
    std::string u = upper(name);
    // The result points into d.functions, so it holds only while that map exists and its list is
    // unchanged.
    for (const debug_function &f : d.functions)
        if (f.name == u) return &f;
    return nullptr;
}
