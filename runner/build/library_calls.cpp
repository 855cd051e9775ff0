// Checking the program's calls of library routines: the compiler never opens the INCLUDEd
// files, so the runner, which knows where the library is, compares each call's argument count
// with the library's table. The counts come from the generated call sequence, whose
// "add esp,N" drops the N bytes of arguments pushed (no such line: none).

#include "build/library_calls.h"

#include "build/inputs.h"
#include "build/messages.h"

#include <cstdlib>
#include <set>
#include <sstream>

std::vector<routine_arity> read_routine_table(const std::string &path) {
    std::vector<routine_arity> table;
    for (const std::string &line : split_lines(read_regular(path, MAX_MAPPED_TEXT))) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        routine_arity r;
        if (in >> r.file >> r.name >> r.args) table.push_back(r);
    }
    return table;
}

// The file a generated include line names (either assembler's form), or "".
static std::string included_file(const std::string &line) {
    for (const char *form : {"include \"", "%include \""}) {
        std::string f = form;
        if (line.compare(0, f.size(), f) != 0 || line.back() != '"') continue;
        return line.substr(f.size(), line.size() - f.size() - 1);
    }
    return "";
}

// The files the program INCLUDEs: their lines follow the frame, after the last statement.
static std::set<std::string> included_files(const source_map &map) {
    std::set<std::string> files;
    for (const std::string &line : map.asm_lines) {
        std::string file = included_file(line);
        if (!file.empty()) files.insert(file);
    }
    return files;
}

// The argument count of the compiler's call sequence at generated line i ("\tcall NAME"), or -1
// when the line is no such call (a GOSUB, or a call in the program's own assembly).
static long call_args_at(const source_map &map, size_t i) {
    const std::vector<std::string> &a = map.asm_lines;
    if (i + 2 >= a.size() || a[i + 1] != "\tmov esp,ebp" || a[i + 2] != "\tpop ebp") return -1;
    const std::string drop = "\tadd esp,";
    if (i + 3 < a.size() && a[i + 3].compare(0, drop.size(), drop) == 0)
        return strtol(a[i + 3].c_str() + drop.size(), nullptr, 10) / 4;
    return 0;
}

// Whether the program defines a FUNCTION of that name.
static bool is_function(const source_map &map, const std::string &name) {
    for (const std::string &f : map.functions)
        if (f == name) return true;
    return false;
}

std::string library_call_warnings(const source_map &map, const std::vector<routine_arity> &table) {
    std::string out;
    std::set<std::string> included = included_files(map);
    const std::string call = "\tcall ";
    bool in_asm = false;
    for (size_t i = 0; i < map.asm_lines.size(); i++) {
        const std::string &line = map.asm_lines[i];
        if (line == "; Begin of user asm block" || line == "; End of user asm block")
            in_asm = line[2] == 'B';
        if (in_asm || line.compare(0, call.size(), call) != 0) continue;
        std::string name = line.substr(call.size());
        long args = call_args_at(map, i);
        if (args < 0 || is_function(map, name)) continue;
        for (const routine_arity &r : table) {
            if (r.name != name || static_cast<unsigned long>(args) == r.args ||
                included.count(r.file) == 0)
                continue;
            out += message_at(map, map.asm_info[i].basic_line, "warning",
                              name + " of " + r.file + " takes " + std::to_string(r.args) +
                                  (r.args == 1 ? " argument" : " arguments") +
                                  ", this call passes " + std::to_string(args));
        }
    }
    return out;
}
