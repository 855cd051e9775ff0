// textDocument/completion: after GOTO or GOSUB the program's labels; elsewhere the keywords, the
// program's FUNCTIONs, variables and arrays, and the library's routines with their arguments,
// those of a file the program does not INCLUDE adding the INCLUDE at the top.

#include "keyword_names.h"
#include "server.h"

#include <set>

enum completion_kind {
    ITEM_FUNCTION = 3,
    ITEM_VARIABLE = 6,
    ITEM_MODULE = 9,
    ITEM_KEYWORD = 14,
    ITEM_REFERENCE = 18
};

// The line's text before at, upper case.
static std::string before_on_line(const document &doc, size_t at) {
    size_t start = doc.line_starts[line_of(doc, at)];
    std::string text = doc.text.substr(start, at - start);
    for (char &c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
}

// Whether the word being typed follows GOTO or GOSUB.
static bool after_jump(const std::string &before) {
    size_t end = before.size();
    while (end > 0 &&
           (isalnum(static_cast<unsigned char>(before[end - 1])) || before[end - 1] == '_'))
        end--;
    size_t gap = end;
    while (gap > 0 && (before[gap - 1] == ' ' || before[gap - 1] == '\t')) gap--;
    if (gap == end) return false;
    for (const char *word : {"GOTO", "GOSUB"}) {
        size_t n = strlen(word);
        if (gap >= n && before.compare(gap - n, n, word) == 0 &&
            (gap == n || !isalnum(static_cast<unsigned char>(before[gap - n - 1]))))
            return true;
    }
    return false;
}

static bool included(const document &doc, const std::string &file) {
    for (const include_site &inc : doc.facts.includes)
        if (inc.file == file) return true;
    return false;
}

// The library's routines, each with its arguments and, when its file is missing, the INCLUDE.
static void add_routines(const document &doc, json *items) {
    for (const routine_arity &r : server.arities) {
        if (library_file_of(server.library, r.name).empty()) continue; // the other target's
        std::string line = routine_description(doc, r.name);
        json item = {{"label", r.name},
                     {"kind", ITEM_FUNCTION},
                     {"detail", (line.empty() ? r.name : line) + "  (" + r.file + ")"},
                     {"insertText", r.args == 0 ? r.name + "()" : r.name}};
        if (!included(doc, r.file)) {
            json top = {{"line", 0}, {"character", 0}};
            item["additionalTextEdits"] = json::array({{{"range", {{"start", top}, {"end", top}}},
                                                        {"newText", "INCLUDE " + r.file + "\n"}}});
            item["detail"] = item["detail"].get<std::string>() + ", adds INCLUDE " + r.file;
        }
        items->push_back(item);
    }
}

json handle_completion(const json &params) {
    document *doc = find_document(params);
    size_t at = offset_of(*doc, params.at("position"));
    json items = json::array();
    std::set<std::string> seen;
    bool jump = after_jump(before_on_line(*doc, at));
    for (const name_site &n : doc->facts.names) {
        bool label = n.kind == NAME_LABEL;
        if (!n.defines || label != jump || !seen.insert(n.name + char('0' + n.kind)).second)
            continue;
        json item = {{"label", n.name}};
        if (n.kind == NAME_FUNCTION) {
            item["kind"] = ITEM_FUNCTION;
            item["detail"] =
                "FUNCTION " + n.name + "(" + std::to_string(function_params(*doc, n.name)) + ")";
        } else {
            item["kind"] = label ? ITEM_REFERENCE : ITEM_VARIABLE;
            item["detail"] = label ? "LABEL" : n.kind == NAME_ARRAY ? "array" : "variable";
        }
        items.push_back(item);
    }
    if (!jump) {
        for (const char *k : keywords) items.push_back({{"label", k}, {"kind", ITEM_KEYWORD}});
        add_routines(*doc, &items);
    }
    return {{"isIncomplete", false}, {"items", items}};
}
