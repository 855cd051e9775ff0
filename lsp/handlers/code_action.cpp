// textDocument/codeAction: the fixes the hints name (the blank before '=' taken out, the keyword
// a word is close to, a comparison word for a symbol, a missing INCLUDE), for the diagnostics
// on the lines asked about.

#include "server.h"

json handle_code_action(const json &params) {
    document *doc = find_document(params);
    const json &range = params.at("range");
    int64_t first = range.at("start").at("line"), last = range.at("end").at("line");
    json out = json::array();
    for (const json &d : doc->diagnostics) {
        if (!d.contains("data")) continue;
        int64_t from = d["range"]["start"]["line"], to = d["range"]["end"]["line"];
        if (to < first || from > last) continue;
        const text_fix &fix = doc->fixes.at(d["data"]["fix"].get<size_t>());
        json edit = {{"range", range_of(*doc, fix.at, fix.len)}, {"newText", fix.text}};
        out.push_back({{"title", fix.title},
                       {"kind", "quickfix"},
                       {"diagnostics", json::array({d})},
                       {"isPreferred", true},
                       {"edit", {{"changes", {{doc->uri, json::array({edit})}}}}}});
    }
    return out;
}
