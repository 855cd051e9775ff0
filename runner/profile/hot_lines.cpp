// The short table a profiled run ends with on standard error: the program's lines with the
// most instructions, each with its runs, its share of all the run's instructions and its text.

#include "build/messages.h"
#include "profile/profile.h"

#include <algorithm>
#include <cstdio>

constexpr size_t SHOWN_TEXT = 60; // characters of a line's text in the table

// A line's text for the table: without the blanks around it, at most SHOWN_TEXT characters,
// every control byte as "?".
static std::string shown_text(const source_map &map, uint32_t line) {
    if (line == 0 || line > map.bas_lines.size()) return "";
    const std::string &t = map.bas_lines[line - 1];
    size_t from = t.find_first_not_of(" \t"), to = t.find_last_not_of(" \t");
    std::string s = from == std::string::npos ? "" : t.substr(from, to - from + 1);
    if (s.size() > SHOWN_TEXT) s = s.substr(0, SHOWN_TEXT - 3) + "...";
    s = printable(s);
    for (char &c : s)
        if (c == '\t' || c == '\n') c = ' ';
    return s;
}

// The share part / whole as a percentage with one decimal, "100.0%" at the most.
static std::string share_text(uint64_t part, uint64_t whole) {
    char buf[16];
    double share = whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0;
    snprintf(buf, sizeof buf, "%5.1f%%", std::min(share, 100.0));
    return buf;
}

std::string hot_lines_table(const source_map &map, const profile_plan &plan,
                            const profile_costs &costs, size_t max_rows) {
    std::vector<line_cost> lines;
    for (size_t r = 0; r < costs.routines.size(); r++)
        if (plan.routines[r].file == 0)
            for (const line_cost &lc : costs.routines[r].lines)
                if (lc.line > 0 && lc.insns > 0) lines.push_back(lc);
    std::sort(lines.begin(), lines.end(), [](const line_cost &a, const line_cost &b) {
        return a.insns != b.insns ? a.insns > b.insns : a.line < b.line;
    });
    if (lines.size() > max_rows) lines.resize(max_rows);
    std::string s = "  line         runs   share  text\n";
    for (const line_cost &lc : lines) {
        char row[64];
        snprintf(row, sizeof row, "%6u %12llu  %s  ", lc.line,
                 static_cast<unsigned long long>(lc.runs),
                 share_text(lc.insns, costs.total_insns).c_str());
        s += row + shown_text(map, lc.line) + "\n";
    }
    return s;
}
