// textDocument/definition: a label's LABEL, a FUNCTION's definition, a variable's or array's
// first definition, an INCLUDEd file, a library routine's label in its file.

#include "server.h"

static json location(const std::string &uri, const json &range) {
    return {{"uri", uri}, {"range", range}};
}

static json line_start(uint32_t line) {
    json p = {{"line", line}, {"character", 0}};
    return {{"start", p}, {"end", p}};
}

json handle_definition(const json &params) {
    document *doc = find_document(params);
    size_t at = offset_of(*doc, params.at("position"));
    for (const include_site &inc : doc->facts.includes)
        if (inc.at <= at && at <= inc.at + inc.len) {
            std::string path = include_path(*doc, inc);
            return path.empty() ? json(nullptr) : location(uri_of(path), line_start(0));
        }
    const name_site *n = name_at(*doc, at);
    if (!n) return nullptr;
    for (const name_site &d : doc->facts.names)
        if (d.defines && same_thing(d, *n)) return location(doc->uri, range_of(*doc, d.at, d.len));
    std::string path;
    uint32_t line = 0;
    if (n->kind == NAME_CALL && routine_place(*doc, n->name, &path, &line))
        return location(uri_of(path), line_start(line));
    return nullptr;
}
