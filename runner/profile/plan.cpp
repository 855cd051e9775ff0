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

// Whether s begins with prefix.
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

// The reading of the generated file, line by line.
struct plan_reader {
    const source_map *map;
    routine_index ix;
    std::vector<std::string> gosubs; // what the GOSUBs call
    int gosub = -1;                  // the GOSUB routine whose lines these are, if any
    bool counting = false;           // the lines are code of the last counter
};

// Notes where a routine begins: a GOSUB routine at its label (outside every FUNCTION), a
// FUNCTION at the comment that follows its label. A GOSUB routine ends at its first ret.
static void note_routine(plan_reader *r, const std::string &text, const asm_line_info &info) {
    std::string bare = bare_text(text);
    profile_plan *plan = r->ix.plan;
    if (info.function >= 0) {
        if (starts_with(text, "; function "))
            plan->routines[info.function + 1].line = info.basic_line;
        return;
    }
    if (bare == "ret") r->gosub = -1;
    if (bare.size() < 2 || bare.back() != ':') return;
    std::string label = bare.substr(0, bare.size() - 1);
    if (std::find(r->gosubs.begin(), r->gosubs.end(), label) == r->gosubs.end()) return;
    r->gosub = routine_named(&r->ix, label, label.substr(strlen(GOSUB_PREFIX)));
    plan->routines[r->gosub].line = info.basic_line;
}

// Adds the counter whose increment begins at generated line i: its line, its routine and, for
// a call, the routine the next call instruction calls.
static void add_counter(plan_reader *r, size_t i, counter_kind kind) {
    const asm_line_info &info = r->map->asm_info[i];
    counter_plan c;
    c.kind = kind;
    c.line = info.basic_line;
    c.owner = info.function >= 0 ? info.function + 1 : r->gosub >= 0 ? r->gosub : 0;
    const std::vector<std::string> &lines = r->map->asm_lines;
    for (size_t j = i + 1; kind == COUNT_CALLS && j < lines.size(); j++)
        if (starts_with(lines[j], CALL)) {
            c.callee = callee_of(*r->map, &r->ix, lines[j].substr(strlen(CALL)));
            break;
        }
    r->ix.plan->counters.push_back(c);
    r->counting = true;
}

bool plan_profile(const source_map &map, profile_plan *plan, std::string *why) {
    *plan = profile_plan();
    plan->routines.push_back({"(main program)", 0, 1, 0});
    plan_reader r = {&map, {plan, {}}, gosub_targets(map)};
    for (const std::string &f : map.functions) routine_named(&r.ix, f, f);
    const std::vector<std::string> &lines = map.asm_lines;
    for (size_t i = 0; i < lines.size(); i++) {
        const std::string &text = lines[i];
        if (text == TABLE_LABEL) {
            if (table_address(map, i + 1, &plan->table)) return true;
            break;
        }
        if (text == "; end of program lines") r.counting = false;
        uint32_t index = 0;
        counter_kind kind;
        if (parse_increment(text, &index, &kind)) {
            if (index != plan->counters.size()) break; // not the compiler's order: no table
            add_counter(&r, i, kind);
            i += 2; // the increment's jump and second half
            continue;
        }
        if (r.counting && is_instruction(text)) plan->counters.back().insns++;
        note_routine(&r, text, map.asm_info[i]);
    }
    *why = "the program holds no table of run counters";
    return false;
}
