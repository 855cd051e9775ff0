// The plan of a profile: which counter of the program's table counts what, read from the
// generated file. Each increment names its counter by its offset in the table and says what it
// counts in its comment; the code after it, up to the next increment, is what it counts.

#include "profile/profile.h"

#include <algorithm>
#include <cstring>
#include <map>

static const char TABLE_LABEL[] = "INTERNAL_run_counts:";
static const char INCREMENT[] = "\tinc dword [INTERNAL_run_counts+";
static const char CALL[] = "\tcall ";
static const char GOSUB_PREFIX[] = "____"; // the compiler's prefix of a LABEL's name

static bool starts_with(const std::string &s, const char *prefix) {
    return s.compare(0, strlen(prefix), prefix) == 0;
}

// The text of an assembly line without its comment and the blanks around it.
static std::string bare_text(const std::string &line) {
    std::string t = line.substr(0, line.find(';'));
    size_t from = t.find_first_not_of(" \t"), to = t.find_last_not_of(" \t");
    return from == std::string::npos ? "" : t.substr(from, to - from + 1);
}

// Whether an assembly line is an instruction: not empty, not a label, not data or a directive.
static bool is_instruction(const std::string &line) {
    std::string t = bare_text(line);
    if (t.empty() || t.back() == ':') return false;
    std::string word = t.substr(0, t.find_first_of(" \t"));
    for (char &c : word) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    for (const char *d : {"db", "dw", "dd", "dq", "rb", "rw", "rd", "resb", "resw", "resd", "times",
                          "align", "include", "%include", "org", "use16", "use32"})
        if (word == d) return false;
    return t.find(" equ ") == std::string::npos;
}

// The routines of a plan by the name the generated code calls them.
struct routine_index {
    profile_plan *plan;
    std::map<std::string, int> by_call_name;
};

// The routine the code calls by name, added when new (its place filled in later).
static int routine_named(routine_index *ix, const std::string &call_name,
                         const std::string &shown) {
    auto it = ix->by_call_name.find(call_name);
    if (it != ix->by_call_name.end()) return it->second;
    int at = static_cast<int>(ix->plan->routines.size());
    routine_plan r;
    r.name = shown;
    ix->plan->routines.push_back(r);
    ix->by_call_name[call_name] = at;
    return at;
}

// Finds a routine of an included file by its label: its file, its line and the instructions
// from its label to its first ret.
static void place_included(const source_map &map, routine_plan *r) {
    for (size_t f = 1; f < map.file_lines.size(); f++) {
        const std::vector<std::string> &text = map.file_lines[f];
        for (size_t i = 0; i < text.size(); i++) {
            if (bare_text(text[i]) != r->name + ":") continue;
            r->file = static_cast<int>(f);
            r->line = static_cast<uint32_t>(i + 1);
            for (size_t j = i + 1; j < text.size(); j++) {
                if (!is_instruction(text[j])) continue;
                r->insns++;
                if (bare_text(text[j]).compare(0, 3, "ret") == 0) break;
            }
            return;
        }
    }
}

// The routine a call names: a GOSUB routine, a FUNCTION or a routine of an included file.
static int callee_of(const source_map &map, routine_index *ix, const std::string &name) {
    if (starts_with(name, GOSUB_PREFIX))
        return routine_named(ix, name, name.substr(strlen(GOSUB_PREFIX)));
    bool known = ix->by_call_name.count(name) > 0;
    int at = routine_named(ix, name, name);
    bool is_function =
        std::find(map.functions.begin(), map.functions.end(), name) != map.functions.end();
    if (!known && !is_function) place_included(map, &ix->plan->routines[at]);
    return at;
}

// The address the table's first line of data was assembled at; false when no row holds it.
static bool table_address(const source_map &map, size_t label_line, uint32_t *addr) {
    for (const address_row &row : map.rows) // sorted by address: the first is the lowest
        if (row.file == 0 && (row.line == label_line + 1 || row.line == label_line + 2)) {
            *addr = row.addr;
            return true;
        }
    return false;
}

// The counter an increment line names, by its offset; false when the line is none.
static bool parse_increment(const std::string &line, uint32_t *index, counter_kind *kind) {
    if (!starts_with(line, INCREMENT)) return false;
    char *end = nullptr;
    unsigned long offset = strtoul(line.c_str() + strlen(INCREMENT), &end, 10);
    if (offset % 8 != 0) return false;
    *index = static_cast<uint32_t>(offset / 8);
    std::string word = line.substr(line.rfind(' ') + 1);
    *kind = word == "calls" ? COUNT_CALLS : word == "enters" ? COUNT_ENTERS : COUNT_RUNS;
    return true;
}

// The names every GOSUB of the program calls ("____NAME").
static std::vector<std::string> gosub_targets(const source_map &map) {
    std::vector<std::string> names;
    for (const std::string &line : map.asm_lines)
        if (starts_with(line, CALL) && starts_with(line.substr(strlen(CALL)), GOSUB_PREFIX))
            names.push_back(line.substr(strlen(CALL)));
    return names;
}

bool plan_profile(const source_map &map, profile_plan *plan, std::string *why) {
    *plan = profile_plan();
    plan->routines.push_back({"(main program)", 0, 1, 0});
    routine_index ix = {plan, {}};
    for (size_t f = 0; f < map.functions.size(); f++)
        routine_named(&ix, map.functions[f], map.functions[f]);
    std::vector<std::string> gosubs = gosub_targets(map);
    const std::vector<std::string> &lines = map.asm_lines;
    int gosub = -1;                   // the GOSUB routine whose lines these are, if any
    counter_plan *counting = nullptr; // the counter whose code the lines are
    bool table_found = false;
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string &text = lines[i];
        const asm_line_info &info = map.asm_info[i];
        if (text == TABLE_LABEL) {
            table_found = table_address(map, i + 1, &plan->table);
            break;
        }
        if (text == "; end of program lines") counting = nullptr;
        bool in_function = info.function >= 0;
        std::string bare = bare_text(text);
        if (!in_function && !bare.empty() && bare.back() == ':' &&
            std::find(gosubs.begin(), gosubs.end(), bare.substr(0, bare.size() - 1)) !=
                gosubs.end()) {
            gosub = routine_named(&ix, bare.substr(0, bare.size() - 1),
                                  bare.substr(strlen(GOSUB_PREFIX), bare.size() - 5));
            plan->routines[gosub].line = info.basic_line;
        }
        if (starts_with(text, "; function ") && in_function) // the comment after its label
            plan->routines[info.function + 1].line = info.basic_line;
        uint32_t index = 0;
        counter_kind kind;
        if (parse_increment(text, &index, &kind)) {
            if (index != plan->counters.size()) break; // not the compiler's order: no table
            counter_plan c;
            c.kind = kind;
            c.line = info.basic_line;
            c.owner = in_function ? info.function + 1 : gosub >= 0 ? gosub : 0;
            for (size_t j = i + 1; kind == COUNT_CALLS && j < lines.size(); j++)
                if (starts_with(lines[j], CALL)) {
                    c.callee = callee_of(map, &ix, lines[j].substr(strlen(CALL)));
                    break;
                }
            plan->counters.push_back(c);
            counting = &plan->counters.back();
            i += 2; // the increment's second half
            continue;
        }
        if (counting && is_instruction(text)) counting->insns++;
        if (!in_function && gosub >= 0 && bare == "ret") gosub = -1;
    }
    if (!table_found) *why = "the program holds no table of run counters";
    return table_found;
}
