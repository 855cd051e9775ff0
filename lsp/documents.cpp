// The open documents: their text, what the compiler read in it, and the questions every
// handler asks of that (the name at a place, which names are one thing).

#include "keyword_names.h"
#include "server.h"

document *find_document(const json &params) {
    std::string uri = params.at("textDocument").at("uri").get<std::string>();
    auto it = server.documents.find(uri);
    if (it == server.documents.end()) throw request_error{-32602, "unknown document " + uri};
    return &it->second;
}

const name_site *name_at(const document &doc, size_t at) {
    for (const name_site &n : doc.facts.names)
        if (n.at <= at && at <= n.at + n.len) return &n; // the place just after a name is on it
    return nullptr;
}

bool same_thing(const name_site &a, const name_site &b) {
    if (a.name != b.name) return false;
    auto family = [](int kind) { return kind == NAME_CALL ? NAME_FUNCTION : kind; };
    return family(a.kind) == family(b.kind);
}

int function_params(const document &doc, const std::string &name) {
    for (const name_site &n : doc.facts.names) {
        if (n.kind != NAME_FUNCTION || n.name != name) continue;
        size_t at = doc.text.find('(', n.at + n.len);
        if (at == std::string::npos) return 0;
        return atoi(doc.text.c_str() + at + 1);
    }
    return -1;
}
