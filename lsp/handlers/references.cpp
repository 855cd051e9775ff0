// textDocument/references: every place the compiler read the same name as the same thing.

#include "server.h"

json handle_references(const json &params) {
    document *doc = find_document(params);
    const name_site *n = name_at(*doc, offset_of(*doc, params.at("position")));
    json out = json::array();
    if (!n) return out;
    bool declarations = params.value("context", json::object()).value("includeDeclaration", true);
    for (const name_site &r : doc->facts.names)
        if (same_thing(r, *n) && (declarations || !r.defines))
            out.push_back({{"uri", doc->uri}, {"range", range_of(*doc, r.at, r.len)}});
    return out;
}
