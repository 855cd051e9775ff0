// Rewriting the tools' and the machine's reports into messages editors can follow.

#include "build/messages.h"
#include "build/data_room.h"
#include "build/stray_return.h"

#include "build/hints.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

constexpr size_t SHOWN_LINE_MAX = 160; // a longer source line is shown cut, with "..."
static const std::string BUDGET = "instruction budget of "; // how the engines' stop begins
constexpr uint32_t WRAPPED_STACK = 0xFFF00000;              // a stack pointer here has gone below 0

// Shows a source line under a message, its controls as "?" and its tabs as blanks, so that a
// hostile line cannot move the terminal's cursor, end the message or show turned around.
static std::string show_line(const source_map &map, uint32_t line) {
    if (line == 0 || line > map.bas_lines.size()) return "";
    std::string text = map.bas_lines[line - 1];
    bool cut = text.size() > SHOWN_LINE_MAX;
    if (cut) { // at a character's start, so that no part of one is shown
        size_t end = SHOWN_LINE_MAX;
        while (end > SHOWN_LINE_MAX - 3 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            end--;
        text.resize(end);
    }
    for (char &c : text)
        if (c == '\t') c = ' ';
    char number[16];
    snprintf(number, sizeof number, "%5u", line);
    return std::string(number) + " | " + printable(text) + (cut ? "...\n" : "\n");
}

std::string message_at(const source_map &map, uint32_t line, const char *kind,
                       const std::string &text) {
    if (line == 0) return printable(map.bas + ": " + kind + ": " + text + "\n");
    return printable(map.bas + ":" + std::to_string(line) + ": " + kind + ": " + text + "\n") +
           show_line(map, line);
}

// "FILE:LINE: error: TEXT", then the line itself when it is the program's.
static std::string error_at(const source_map &map, uint32_t line, const std::string &text) {
    return message_at(map, line, "error", text);
}

// The compiler's warning lines at the start of rest, "Warning (Line N): M", each shown at its
// line N+1; rest keeps what follows them.
static std::string take_warnings(const source_map &map, std::string *rest) {
    std::string out;
    unsigned line = 0;
    int used = 0;
    while (sscanf(rest->c_str(), "Warning (Line %u): %n", &line, &used) == 1 && used > 0) {
        size_t end = rest->find('\n');
        if (end == std::string::npos) end = rest->size();
        out += message_at(map, line + 1, "warning", rest->substr(used, end - used));
        rest->erase(0, end + 1);
        used = 0;
    }
    return out;
}

std::string compiler_messages(const source_map &map, const std::string &said) {
    std::string out, rest = said;
    const std::string notice = "THEN without IF";
    while (rest.compare(0, notice.size(), notice) == 0) { // notices come without a line end
        out += map.bas + ": warning: " + notice + "\n";
        rest = rest.substr(notice.size());
    }
    out += take_warnings(map, &rest);
    unsigned line = 0;
    int used = 0;
    if (sscanf(rest.c_str(), "Error (Line %u): %n", &line, &used) == 1 && used > 0) {
        std::string text = rest.substr(static_cast<size_t>(used));
        while (!text.empty() && text.back() == '\n') text.pop_back();
        const std::string option = "Unknown option: "; // read before the program: no line's
        if (text.compare(0, option.size(), option) == 0)
            return printable(out) + error_at(map, 0, text);
        // the scanner may stand past the last line when it notices the error at the end
        uint32_t shown = line + 1 > map.bas_lines.size() && !map.bas_lines.empty()
                             ? static_cast<uint32_t>(map.bas_lines.size())
                             : line + 1;
        compiler_hint hint = hint_for_compiler_error(map, line, text);
        if (hint.line == 0) return printable(out) + error_at(map, shown, text);
        out = printable(out) + error_at(map, hint.line, text);
        return hint.text.empty() ? out : out + printable("      = hint: " + hint.text + "\n");
    }
    return printable(out + rest);
}

static bool is_name_char(char c) {
    return isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The names a generated line defines or uses: "[NAME", "NAME:" at its start, "call NAME".
static std::vector<std::string> names_in(const std::string &line) {
    std::vector<std::string> names;
    size_t i = 0;
    while (i < line.size() && is_name_char(line[i])) i++;
    if (i > 0 && (i == line.size() || line[i] == ':' || line[i] == ' '))
        names.push_back(line.substr(0, i));
    for (size_t at = line.find('['); at != std::string::npos; at = line.find('[', at + 1)) {
        size_t end = at + 1;
        while (end < line.size() && is_name_char(line[end])) end++;
        if (end > at + 1) names.push_back(line.substr(at + 1, end - at - 1));
    }
    for (const char *op : {"call ", "jmp "}) {
        size_t at = line.find(op);
        if (at == std::string::npos) continue;
        size_t end = at + strlen(op);
        while (end < line.size() && is_name_char(line[end])) end++;
        names.push_back(line.substr(at + strlen(op), end - at - strlen(op)));
    }
    return names;
}

static bool is_register(std::string n) {
    for (char &c : n) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    static const char *const regs[] = {
        "eax", "ebx", "ecx", "edx", "esi", "edi", "ebp", "esp", "ax",  "bx",  "cx",  "dx",
        "si",  "di",  "bp",  "sp",  "al",  "ah",  "bl",  "bh",  "cl",  "ch",  "dl",  "dh",
        "cs",  "ds",  "es",  "fs",  "gs",  "ss",  "cr0", "cr2", "cr3", "cr4", "dr0", "dr1",
        "dr2", "dr3", "dr6", "dr7", "st0", "st1", "st2", "st3", "st4", "st5", "st6", "st7",
        "mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7", "eip", "ip"};
    for (const char *r : regs)
        if (n == r) return true;
    return false;
}

// The compiler's own labels, which a program's names are not checked against.
static bool is_compiler_label(const std::string &n) {
    static const char *const own[] = {
        "I_END",        "APP_START",     "App_Header",        "VAR_POOL_BEGIN",
        "VAR_POOL_END", "VAR_POOL_SIZE", "INTERNAL_app_exit", "INTERNAL_clear_pool",
        "app_stack",    "dummy_variable"};
    for (const char *o : own)
        if (n == o) return true;
    for (const char *prefix : {"L", "_LC"}) {
        size_t p = strlen(prefix);
        if (n.size() > p && n.compare(0, p, prefix) == 0 &&
            n.find_first_not_of("0123456789", p) == std::string::npos)
            return true;
    }
    return false;
}

// The first generated line of a statement that names name, for an error the assembler finds
// in the data (a variable's pool line), which has no BASIC line of its own.
static uint32_t first_use(const source_map &map, const std::string &name) {
    for (size_t i = 0; i < map.asm_lines.size(); i++) {
        if (map.asm_info[i].basic_line == 0) continue;
        for (const std::string &n : names_in(map.asm_lines[i]))
            if (n == name) return map.asm_info[i].basic_line;
    }
    return 0;
}

// A one-line hint for the common causes of an assembler error.
static std::string hint_for(const source_map &map, const std::string &message,
                            const std::string &line, std::string *name) {
    if (message.find("out of range") != std::string::npos &&
        (line.find("INTERNAL_run_counts") != std::string::npos || line.find("jnz $+") == 1))
        return "with the run counters of --profile the program is larger than the 64 KiB a "
               "DOS program may have";
    std::vector<std::string> names = names_in(line);
    bool undefined = message.find("undefined symbol") != std::string::npos ||
                     message.find("not defined") != std::string::npos;
    for (const std::string &n : names) {
        *name = n;
        if (is_register(n)) return n + " is the name of an x86 register: rename it in the program";
        if (message.find("reserved word") != std::string::npos)
            return n + " is a reserved word of the assembler (an instruction or a register): "
                       "rename it in the program";
        if (is_compiler_label(n))
            return n + " is one of the compiler's own labels: rename it in the program";
        if (undefined && n.compare(0, 4, "____") == 0)
            return hint_for_undefined_label(map, n.substr(4));
        if (undefined && line.find("call " + n) != std::string::npos)
            return hint_for_undefined_routine(map, n);
        if (undefined && (line.find("[" + n + "+e") != std::string::npos))
            return n + " is used as an array, but no DIM declares it: DIM " + n +
                   "(n) before its first use, n the number of its elements";
        if (message.find("already defined") != std::string::npos ||
            message.find("redefined") != std::string::npos)
            return n + " is defined twice: a variable, an array, a FUNCTION or an INCLUDEd "
                       "routine share the name";
    }
    name->clear();
    return "";
}

// One located assembler error: file (0 for the generated one), line, its message.
struct asm_error {
    int file;
    uint32_t line;
    std::string message;
};

// The error of fasm's report: the first "FILE [N]:" before "error: ...". Inside a macro the
// report goes on with "FILE [N] MACRO [M]:" for the line of its definition; the first is the
// line that invoked it, which is where the program's text stands.
static bool parse_fasm(const source_map &map, const std::string &said, asm_error *e) {
    std::vector<std::string> lines = split_lines(said);
    std::string file;
    uint32_t line = 0;
    for (const std::string &l : lines) {
        size_t open = l.rfind(" [");
        if (file.empty() && open != std::string::npos && l.size() > 3 &&
            l.compare(l.size() - 2, 2, "]:") == 0) {
            file = l.substr(0, open);
            line = static_cast<uint32_t>(strtoul(l.c_str() + open + 2, nullptr, 10));
        }
        if (l.compare(0, 7, "error: ") == 0 && !file.empty()) {
            e->message = l.substr(7);
            if (!e->message.empty() && e->message.back() == '.') e->message.pop_back();
            e->line = line;
            e->file = -1;
            for (size_t i = 0; i < map.files.size(); i++)
                if (map.files[i] == file) e->file = static_cast<int>(i);
            return e->file >= 0;
        }
    }
    return false;
}

// The first error of nasm's report: "FILE:N: error: MESSAGE".
static bool parse_nasm(const source_map &map, const std::string &said, asm_error *e) {
    for (const std::string &l : split_lines(said)) {
        size_t mark = l.find(": error: ");
        if (mark == std::string::npos) continue;
        size_t colon = l.rfind(':', mark - 1);
        if (colon == std::string::npos) continue;
        std::string file = l.substr(0, colon);
        e->line = static_cast<uint32_t>(strtoul(l.c_str() + colon + 1, nullptr, 10));
        e->message = l.substr(mark + 9);
        for (size_t i = 0; i < map.files.size(); i++)
            if (map.files[i] == file || (i > 0 && file.size() > map.files[i].size() &&
                                         file.compare(file.size() - map.files[i].size(),
                                                      map.files[i].size(), map.files[i]) == 0)) {
                e->file = static_cast<int>(i);
                return true;
            }
    }
    return false;
}

std::string assembler_messages(const source_map &map, const std::string &said, bool nasm) {
    asm_error e;
    if (!(nasm ? parse_nasm(map, said, &e) : parse_fasm(map, said, &e))) return "";
    std::string where_text, generated;
    if (e.file != 0) { // in an included file: its own name and line
        std::string shown = static_cast<size_t>(e.file) < map.file_shown.size()
                                ? map.file_shown[e.file]
                                : map.files[e.file];
        return printable(shown + ":" + std::to_string(e.line) + ": error: " + e.message + "\n");
    }
    if (e.line > 0 && e.line <= map.asm_lines.size()) generated = map.asm_lines[e.line - 1];
    std::string name;
    std::string hint = hint_for(map, e.message, generated, &name);
    uint32_t basic = basic_line_of(map, e.line);
    if (basic == 0 && !name.empty()) basic = first_use(map, name);
    if (name.compare(0, 4, "____") == 0) { // a LABEL the program never declares: its own words
        std::string out = error_at(map, basic, "no LABEL " + name.substr(4) + " in the program");
        return printable(hint.empty() ? out : out + "      = hint: " + hint + "\n");
    }
    std::string out = error_at(map, basic, "the assembler says: " + e.message);
    size_t start = generated.find_first_not_of(" \t");
    if (start != std::string::npos) out += "      = generated: " + generated.substr(start) + "\n";
    if (!hint.empty()) out += "      = hint: " + hint + "\n";
    return printable(out);
}

static std::string hex(uint32_t v) {
    char buf[16];
    snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

// The words for a stop at a -fbounds-check test: its bound instruction names the array's pair of
// bounds, whose line gives the last index; empty when the stop at at is no such test's.
static std::string bounds_fault_words(const source_map &map, const source_place &at,
                                      const fault_report &f) {
    const std::string check = "\tbound eax,[INTERNAL_bounds_";
    if (f.what != "bound range exceeded" || at.file_line == 0 ||
        at.file_line > map.asm_lines.size())
        return "";
    const std::string &line = map.asm_lines[at.file_line - 1];
    if (line.compare(0, check.size(), check) != 0 || line.back() != ']') return "";
    std::string name = line.substr(check.size(), line.size() - check.size() - 1);
    std::string pair = "INTERNAL_bounds_" + name + " dd 0,";
    for (const std::string &l : map.asm_lines)
        if (l.compare(0, pair.size(), pair) == 0)
            return "index " + std::to_string(f.eax) + " outside " + name + "(0.." +
                   l.substr(pair.size()) + ")";
    return "";
}

// The words for a stop at a -foverflow-check test, whose stop names its operator in a comment;
// empty when the stop at at is no such test's.
static std::string overflow_fault_words(const source_map &map, const source_place &at) {
    const std::string stop = "\tud2 ; overflow of ";
    if (at.file_line == 0 || at.file_line > map.asm_lines.size()) return "";
    const std::string &line = map.asm_lines[at.file_line - 1];
    if (line.compare(0, stop.size(), stop) != 0) return "";
    std::string op = line.substr(stop.size());
    if (op == "+") return "overflow: the sum is above 4294967295, the largest number";
    if (op == "-") return "overflow: the difference is below 0, and numbers have no sign here";
    if (op == "*") return "overflow: the product is above 4294967295, the largest number";
    return "";
}

// The lowest address the stack may reach: a DOS program's stack is the kilobyte the frame keeps
// below app_stack (from I_END on); a Corvex program's grows down to its data's end, the address
// after its last reservation. 0 when the generated lines' addresses do not tell.
static uint64_t stack_floor(const source_map &map) {
    bool dos =
        std::find(map.asm_lines.begin(), map.asm_lines.end(), "app_stack:") != map.asm_lines.end();
    uint64_t end = 0;
    std::string name;
    for (const address_row &r : map.rows) {
        if (r.file != 0 || r.line == 0 || r.line > map.asm_lines.size()) continue;
        const std::string &line = map.asm_lines[r.line - 1];
        if (dos && (line == "I_END:" || line.compare(0, 15, "times 1024 db 0") == 0)) return r.addr;
        if (!dos) end = std::max<uint64_t>(end, r.addr + reserved_by(line, &name));
    }
    return end;
}

// The words for a stop with the stack pointer below its floor (the stack has grown down into
// the program) or wrapped past address 0: calls nested too deep.
static std::string stack_fault_words(const source_map &map, const fault_report &f) {
    uint64_t floor = f.has_esp ? stack_floor(map) : 0;
    if (floor == 0 || (f.esp >= floor && f.esp < WRAPPED_STACK)) return "";
    return "out of stack: calls nested too deep ran the stack down into the program (a "
           "FUNCTION or a GOSUB that calls itself without end, or more deeply than the stack "
           "holds)";
}

// A stop out of stack, at the line where it happened when that is a line of the program, with
// the FUNCTION it happened in (or whose code the stack had overwritten and its caller names).
static std::string stack_fault_message(const source_map &map, const source_place &at,
                                       const fault_report &f, const std::string &words) {
    source_place from = f.has_caller ? locate(map, f.caller - 1) : source_place();
    std::string function = at.function.empty() ? from.function : at.function;
    std::string out = at.known && at.file == 0 && at.basic_line > 0
                          ? error_at(map, at.basic_line, words)
                          : map.bas + ": error: " + words + "\n";
    if (!function.empty()) out += "      = in FUNCTION " + function + "\n";
    return printable(out);
}

std::string fault_message(const source_map &map, const fault_report &f) {
    source_place at = locate(map, f.eip);
    std::string eip = " (eip " + hex(f.eip) + ")";
    std::string stack =
        f.what.compare(0, BUDGET.size(), BUDGET) == 0 ? "" : stack_fault_words(map, f);
    if (!stack.empty()) return stack_fault_message(map, at, f, stack);
    if (at.known && at.file == 0 && at.basic_line > 0) {
        std::string words = bounds_fault_words(map, at, f);
        if (words.empty()) words = overflow_fault_words(map, at);
        std::string out = error_at(map, at.basic_line, words.empty() ? f.what + eip : words);
        if (!at.function.empty()) out += "      = in FUNCTION " + at.function + "\n";
        if (f.what.compare(0, BUDGET.size(), BUDGET) == 0)
            out += "      = hint: the program did not end within its budget, so it looks like an "
                   "endless loop (a GOTO back with no IF that leaves the loop); if it only needs "
                   "longer, --max-insns N lets it run N instructions\n";
        return printable(out);
    }
    if (at.known && at.file > 0 && f.has_caller) { // in an included routine
        source_place from = locate(map, f.caller - 1);
        std::string shown = static_cast<size_t>(at.file) < map.file_shown.size()
                                ? map.file_shown[at.file]
                                : map.files[at.file];
        std::string in = "      = in " + (at.routine.empty() ? "" : at.routine + " at ") + shown +
                         ":" + std::to_string(at.file_line);
        if (from.known && from.file == 0 && from.basic_line > 0)
            return printable(error_at(map, from.basic_line, f.what + eip) + in +
                             ", called from this line\n");
        return printable(map.bas + ": error: " + f.what + eip + "\n" + in + "\n");
    }
    stray_return stray =
        at.known && at.file == 0 ? find_stray_return(map, at.file_line, eip) : stray_return{};
    if (stray.found && stray.line > 0) return message_at(map, stray.line, "error", stray.text);
    if (stray.found) return printable(map.bas + ": error: " + stray.text + "\n" + stray.notes);
    if (at.known && at.file == 0) // the frame's own code, before the first line or after the last
        return printable(map.bas + ": error: " + f.what + eip +
                         " in the code the compiler puts around the program\n");
    return "";
}
