// The open documents: their text, what the compiler read in it, and the questions every
// handler asks of that (the name at a place, which names are one thing).

#include "keyword_names.h"
#include "server.h"

#include <algorithm>

document *find_document(const json &params) {
    std::string uri = params.at("textDocument").at("uri").get<std::string>();
    auto it = server.documents.find(uri);
    if (it == server.documents.end()) throw request_error{-32602, "unknown document " + uri};
    return &it->second;
}

// The compiler reads strictly forward, so the names stand in the order of their places.
const name_site *name_at(const document &doc, size_t at) {
    const std::vector<name_site> &names = doc.facts.names;
    auto after = std::upper_bound(names.begin(), names.end(), at,
                                  [](size_t a, const name_site &n) { return a < n.at; });
    if (after == names.begin()) return nullptr;
    const name_site &n = *(after - 1);
    return at <= n.at + n.len ? &n : nullptr; // the place just after a name is on it
}

bool same_thing(const name_site &a, const name_site &b) {
    if (a.name != b.name) return false;
    auto family = [](int kind) { return kind == NAME_CALL ? NAME_FUNCTION : kind; };
    return family(a.kind) == family(b.kind);
}

int function_params(const document &doc, const std::string &name) {
    auto it = doc.functions.find(name);
    return it == doc.functions.end() ? -1 : it->second;
}

void index_functions(document *doc) {
    doc->functions.clear();
    for (const name_site &n : doc->facts.names) {
        if (n.kind != NAME_FUNCTION || doc->functions.count(n.name)) continue;
        size_t at = doc->text.find('(', n.at + n.len);
        doc->functions[n.name] = at == std::string::npos ? 0 : atoi(doc->text.c_str() + at + 1);
    }
}
