// textDocument/prepareRename and rename: a variable, an array, a label or a FUNCTION of the
// program gets a new name at every place the compiler read it. A keyword, a library routine or
// a call of nothing the program defines is refused, and so is a new name the compiler would not
// read as one name of the same thing, or one the program already uses where the two would meet
// (labels apart, variables, arrays and FUNCTIONs share the assembler's names). A program the
// compiler stopped in is not renamed: the names after the stop are not known.

#include "keyword_names.h"
#include "server.h"

#include <cstring>

// The name at the request's position that may be renamed, or a request error.
static const name_site &renamable(const document &doc, const json &params) {
    const name_site *n = name_at(doc, offset_of(doc, params.at("position")));
    if (!n) throw request_error{-32602, "no name of the program here"};
    if (doc.facts.stopped)
        throw request_error{-32602,
                            "the compiler stops at line " +
                                std::to_string(line_of(doc, doc.facts.stop_at) + 1) +
                                ": mend that first, so that every place of the name is known"};
    if (n->kind == NAME_CALL && function_params(doc, n->name) < 0)
        throw request_error{-32602, n->name + " is no FUNCTION of the program"};
    return *n;
}

// Why the compiler would not read name as a name of its own, or "".
static std::string bad_name(const std::string &name) {
    if (name.empty() || !(isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
        return "a name begins with a letter or '_'";
    for (char c : name)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_')
            return "a name holds letters, digits and '_' only";
    if (name.size() > 63) return "a name is at most 63 characters long";
    std::string upper = name;
    for (char &c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    for (const char *k : keywords)
        if (upper == k) return upper + " is a keyword";
    return "";
}

json handle_prepare_rename(const json &params) {
    document *doc = find_document(params);
    const name_site &n = renamable(*doc, params);
    return {{"range", range_of(*doc, n.at, n.len)}, {"placeholder", doc->text.substr(n.at, n.len)}};
}

json handle_rename(const json &params) {
    document *doc = find_document(params);
    const name_site &n = renamable(*doc, params);
    std::string name = params.at("newName").get<std::string>();
    std::string why = bad_name(name);
    if (!why.empty()) throw request_error{-32602, why};
    std::string upper = name;
    for (char &c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (!library_file_of(server.library, upper).empty())
        throw request_error{-32602, upper + " is a routine of the library"};
    for (const name_site &r : doc->facts.names)
        if (r.name == upper && !same_thing(r, n) &&
            (r.kind == NAME_LABEL) == (n.kind == NAME_LABEL))
            throw request_error{-32602, upper + " is a name of the program already"};
    json edits = json::array();
    for (const name_site &r : doc->facts.names)
        if (same_thing(r, n))
            edits.push_back({{"range", range_of(*doc, r.at, r.len)}, {"newText", name}});
    return {{"changes", {{doc->uri, edits}}}};
}
