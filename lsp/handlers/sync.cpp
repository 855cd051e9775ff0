// textDocument/didOpen, didChange and didClose: the editor's text, kept whole and read again
// after every change, with the diagnostics sent at once.

#include "server.h"

void handle_did_open(const json &params) {
    const json &item = params.at("textDocument");
    document doc;
    doc.uri = item.at("uri").get<std::string>();
    doc.path = path_of(doc.uri);
    if (doc.path.empty()) doc.path = doc.uri;
    size_t slash = doc.path.rfind('/');
    doc.folder = slash == std::string::npos ? "." : slash == 0 ? "/" : doc.path.substr(0, slash);
    document &kept = server.documents[doc.uri] = doc;
    update_document(&kept, item.at("text").get<std::string>());
}

// Applies one change: a range replaced, or the whole text when it has no range.
static void apply_change(document *doc, std::string *text, const json &change) {
    std::string replacement = change.at("text").get<std::string>();
    if (!change.contains("range")) {
        *text = replacement;
        return;
    }
    size_t from = offset_of(*doc, change["range"].at("start"));
    size_t to = offset_of(*doc, change["range"].at("end"));
    if (to < from) std::swap(from, to);
    text->replace(from, to - from, replacement);
    // the next change's positions count in the text after this one
    doc->text = *text;
    doc->line_starts = {0};
    for (size_t i = 0; i < text->size(); i++)
        if ((*text)[i] == '\n') doc->line_starts.push_back(i + 1);
}

void handle_did_change(const json &params) {
    document *doc = find_document(params);
    std::string text = doc->text;
    for (const json &change : params.at("contentChanges")) apply_change(doc, &text, change);
    update_document(doc, text);
}

void handle_did_close(const json &params) {
    std::string uri = params.at("textDocument").at("uri").get<std::string>();
    if (server.documents.erase(uri))
        notify("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", json::array()}});
}
