// A small client of the language server for the tests: the server runs as a child on two pipes,
// and every read waits a bounded time, so that a server that hangs fails the test instead of
// stopping the suite.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <sys/types.h>

using json = nlohmann::json;

extern const std::string LSP_SERVER; // path of the built corvex-lsp

struct lsp_client {
    pid_t pid = -1;
    int to_server = -1, from_server = -1;
    std::string pending; // bytes read past the last message
    int next_id = 1;
};

// Starts the server; with initialize, also sends initialize (with capabilities) and initialized.
void start_server(lsp_client *c, bool initialize = true, const json &capabilities = json::object());
// Sends raw bytes, a framed body, a request (its id back) or a notification.
void send_raw(lsp_client *c, const std::string &bytes);
void send_body(lsp_client *c, const std::string &body);
int send_request(lsp_client *c, const std::string &method, const json &params);
void send_notification(lsp_client *c, const std::string &method, const json &params);
// The next message, or a null json after timeout_ms without one (or at the end of the output).
json next_message(lsp_client *c, int timeout_ms = 10000);
// The response to request id (notifications before it are dropped), or null.
json response_to(lsp_client *c, int id);
// A request's result, or null; the next publishDiagnostics's diagnostics for uri.
json request(lsp_client *c, const std::string &method, const json &params);
json next_diagnostics(lsp_client *c, const std::string &uri);
// Opens a document and gives its first diagnostics.
json open_document(lsp_client *c, const std::string &uri, const std::string &text);
// Closes the pipe to the server and gives its exit status (128 + signal), waiting at most 10 s.
int end_server(lsp_client *c);
// shutdown, then exit; the exit status.
int shut_down(lsp_client *c);

// {"textDocument": {"uri": uri}, "position": {line, character}}
json at(const std::string &uri, int line, int character);
