// Recognising the return to address 0. The frame starts the stack with nothing on it, and the
// memory above its top reads as zero, so a RETURN without its GOSUB, or the ret at the end of a
// FUNCTION that the main program ran into, goes to address 0 and runs the header's bytes as
// code until something faults there. Which ret it was the stop cannot tell; the generated file
// tells which rets can be the cause.

#include "build/stray_return.h"

#include <cstring>

// Whether generated line i is an instruction (indented, not a comment).
static bool is_instruction(const std::string &line) {
    return !line.empty() && (line[0] == '\t' || line[0] == ' ');
}

// The BASIC lines of the RETURN statements of the main program: a ret outside every FUNCTION
// (inside one it leaves the function, as EXIT does, when the function was called).
static std::vector<uint32_t> return_lines(const source_map &map) {
    std::vector<uint32_t> lines;
    const std::vector<std::string> &a = map.asm_lines;
    for (size_t i = 0; i < a.size(); i++) {
        if (a[i] == "\tret" && map.asm_info[i].basic_line > 0 && map.asm_info[i].function < 0)
            lines.push_back(map.asm_info[i].basic_line);
    }
    return lines;
}

// The FUNCTIONs whose body the code before them runs into (no jump or ret ends it), with the
// BASIC line of each definition.
static std::vector<std::pair<std::string, uint32_t>> run_into(const source_map &map) {
    std::vector<std::pair<std::string, uint32_t>> found;
    const std::vector<std::string> &a = map.asm_lines;
    const std::string marker = "; function ";
    for (size_t i = 1; i < a.size(); i++) {
        if (a[i].compare(0, marker.size(), marker) != 0) continue;
        size_t before = i - 1; // the entry label; the instruction before it decides
        while (before > 0 && !is_instruction(a[before - 1]) && a[before - 1] != "APP_START:")
            before--;
        std::string last = before > 0 ? a[before - 1] : "";
        if (last.compare(0, 5, "\tjmp ") == 0 || last == "\tret") continue;
        uint32_t line = map.asm_info[i - 1].basic_line; // the entry label's: the definition's
        found.push_back({a[i].substr(marker.size()), line});
    }
    return found;
}

stray_return find_stray_return(const source_map &map, uint32_t asm_line,
                               const std::string &what_eip) {
    stray_return s;
    size_t start = 0;
    while (start < map.asm_lines.size() && map.asm_lines[start] != "APP_START:") start++;
    if (start == map.asm_lines.size() || asm_line == 0 || asm_line > start) return s;
    s.found = true;
    std::vector<uint32_t> returns = return_lines(map);
    std::vector<std::pair<std::string, uint32_t>> functions = run_into(map);
    if (returns.size() == 1 && functions.empty()) {
        s.line = returns[0];
        s.text = "RETURN without its GOSUB: it went back to address 0" + what_eip;
        return s;
    }
    if (returns.empty() && functions.size() == 1) {
        s.line = functions[0].second;
        s.text = "FUNCTION " + functions[0].first +
                 " ran to its end without a call (the main program runs into it) and went back "
                 "to address 0" +
                 what_eip;
        return s;
    }
    s.text = "a return went to address 0" + what_eip +
             ": a RETURN without its GOSUB, or a FUNCTION's end reached without a call";
    for (uint32_t line : returns)
        s.notes += "      = the RETURN at line " + std::to_string(line) + "?\n";
    for (const auto &f : functions)
        s.notes += "      = FUNCTION " + f.first + " at line " + std::to_string(f.second) +
                   ", which the main program runs into?\n";
    return s;
}
