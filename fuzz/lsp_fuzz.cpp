// libFuzzer target for the language server, in process: every message goes through the same
// dispatch as the server's own loop, its answers to a sink. The first input byte chooses a
// start: bit 0 initializes, bit 1 then opens the first piece as a document. The rest is split
// at 0xFF bytes into pieces: one that begins with "{" is a message's body as it stands; any
// other becomes the document's whole text, followed by every request at a place the piece's
// first bytes choose.

#include "server.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

static std::string discard(const std::string &body) {
    return body;
}

static const std::string URI = "file:///fuzz/prog.bas";

static const char *const REQUESTS[] = {
    "textDocument/definition",    "textDocument/references",     "textDocument/rename",
    "textDocument/prepareRename", "textDocument/hover",          "textDocument/completion",
    "textDocument/signatureHelp", "textDocument/documentSymbol", "textDocument/foldingRange",
    "textDocument/formatting",    "textDocument/codeAction",
};

// Sends one message; false after exit.
static bool deliver(const json &message) {
    int status = 0;
    return handle_message(message.dump(-1, ' ', false, json::error_handler_t::replace), &status);
}

// The text as the document's new whole text, then each request at a place from its bytes.
static bool exercise(const std::string &text, int version) {
    json change = {{"jsonrpc", "2.0"},
                   {"method", "textDocument/didChange"},
                   {"params",
                    {{"textDocument", {{"uri", URI}, {"version", version}}},
                     {"contentChanges", json::array({{{"text", text}}})}}}};
    if (!deliver(change)) return false;
    int line = text.size() > 0 ? static_cast<unsigned char>(text[0]) % 8 : 0;
    int character = text.size() > 1 ? static_cast<unsigned char>(text[1]) % 16 : 0;
    json pos = {{"line", line}, {"character", character}};
    json params = {{"textDocument", {{"uri", URI}}},
                   {"position", pos},
                   {"newName", "RENAMED"},
                   {"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", pos}}},
                   {"context", {{"diagnostics", json::array()}, {"includeDeclaration", true}}},
                   {"options", {{"tabSize", 4}, {"insertSpaces", true}}}};
    int id = 1;
    for (const char *method : REQUESTS)
        if (!deliver({{"jsonrpc", "2.0"}, {"id", id++}, {"method", method}, {"params", params}}))
            return false;
    return true;
}

static std::string self;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    self = n > 0 ? std::string(buf, static_cast<size_t>(n)) : "lsp_fuzz";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    server = server_state();
    server.self = self; // the library beside the fuzz build, when it is there
    server.write = discard;
    std::vector<std::string> pieces(1);
    for (size_t i = 1; i < size; i++) {
        if (data[i] == 0xFF)
            pieces.emplace_back();
        else
            pieces.back() += static_cast<char>(data[i]);
    }
    if (data[0] & 1 && !deliver({{"jsonrpc", "2.0"},
                                 {"id", 0},
                                 {"method", "initialize"},
                                 {"params", {{"capabilities", json::object()}}}}))
        return 0;
    if (data[0] & 2 &&
        !deliver({{"jsonrpc", "2.0"},
                  {"method", "textDocument/didOpen"},
                  {"params", {{"textDocument", {{"uri", URI}, {"version", 1}, {"text", ""}}}}}}))
        return 0;
    int version = 2;
    for (const std::string &piece : pieces) {
        int status = 0;
        bool going = !piece.empty() && piece[0] == '{' ? handle_message(piece, &status)
                                                       : exercise(piece, version++);
        if (!going) break;
    }
    return 0;
}
