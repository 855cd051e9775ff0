// One client message: a request answered with its result or an error, a notification acted on,
// anything else answered with the protocol's error codes. Nothing the client sends ends the
// server but exit; a handler's failure on odd params is an error response.

#include "server.h"

server_state server;

constexpr int PARSE_ERROR = -32700, INVALID_REQUEST = -32600, METHOD_NOT_FOUND = -32601,
              INVALID_PARAMS = -32602, INTERNAL_ERROR = -32603, NOT_INITIALIZED = -32002;

static void send(const json &message) {
    json m = message;
    m["jsonrpc"] = "2.0";
    server.write(m.dump(-1, ' ', false, json::error_handler_t::replace));
}

static void reply_error(const json &id, int code, const std::string &text) {
    send({{"id", id}, {"error", {{"code", code}, {"message", text}}}});
}

void notify(const std::string &method, const json &params) {
    send({{"method", method}, {"params", params}});
}

using request_handler = json (*)(const json &);
using notification_handler = void (*)(const json &);

static const std::map<std::string, request_handler> requests = {
    {"initialize", handle_initialize},
    {"textDocument/definition", handle_definition},
    {"textDocument/references", handle_references},
    {"textDocument/rename", handle_rename},
    {"textDocument/prepareRename", handle_prepare_rename},
    {"textDocument/hover", handle_hover},
    {"textDocument/completion", handle_completion},
    {"textDocument/signatureHelp", handle_signature_help},
    {"textDocument/documentSymbol", handle_document_symbol},
    {"textDocument/foldingRange", handle_folding_range},
    {"textDocument/formatting", handle_formatting},
    {"textDocument/codeAction", handle_code_action},
};

static const std::map<std::string, notification_handler> notifications = {
    {"textDocument/didOpen", handle_did_open},
    {"textDocument/didChange", handle_did_change},
    {"textDocument/didClose", handle_did_close},
};

// The request's answer, with the state's rules: nothing before initialize, nothing after
// shutdown but exit.
static void answer(const json &id, const std::string &method, const json &params) {
    if (method == "shutdown") {
        if (!server.initialized) return reply_error(id, NOT_INITIALIZED, "not initialized");
        server.shutting_down = true;
        return send({{"id", id}, {"result", nullptr}});
    }
    if (server.shutting_down)
        return reply_error(id, INVALID_REQUEST, "the server is shutting down");
    if (!server.initialized && method != "initialize")
        return reply_error(id, NOT_INITIALIZED, "not initialized");
    if (server.initialized && method == "initialize")
        return reply_error(id, INVALID_REQUEST, "initialize was sent already");
    auto h = requests.find(method);
    if (h == requests.end()) return reply_error(id, METHOD_NOT_FOUND, "unknown method " + method);
    try {
        json result = h->second(params);
        send({{"id", id}, {"result", result}});
    } catch (const request_error &e) {
        reply_error(id, e.code, e.message);
    } catch (const json::exception &e) {
        reply_error(id, INVALID_PARAMS, std::string("bad params: ") + e.what());
    } catch (const std::exception &e) { reply_error(id, INTERNAL_ERROR, e.what()); } catch (...) {
        reply_error(id, INTERNAL_ERROR, "internal error");
    }
}

// A notification's effect; one that fails on its params is dropped, as the protocol has no
// answer for it.
static void act(const std::string &method, const json &params) {
    if (!server.initialized || server.shutting_down) return;
    if (method == "initialized") return;
    auto h = notifications.find(method);
    if (h == notifications.end()) return;
    try {
        h->second(params);
    } catch (...) { // a request_error or a json exception alike
    }
}

void answer_unreadable(bool too_large) {
    if (too_large)
        reply_error(nullptr, INVALID_REQUEST, "message too large");
    else
        reply_error(nullptr, PARSE_ERROR, "header without Content-Length");
}

bool handle_message(const std::string &body, int *exit_status) {
    json m = json::parse(body, nullptr, false);
    if (m.is_discarded()) {
        reply_error(nullptr, PARSE_ERROR, "the message is no JSON");
        return true;
    }
    if (!m.is_object()) {
        reply_error(nullptr, INVALID_REQUEST, "the message is no JSON object");
        return true;
    }
    bool has_id = m.contains("id") && (m["id"].is_number_integer() || m["id"].is_string());
    if (!m.contains("method") || !m["method"].is_string()) {
        // a response to a request of ours (we send none) or nonsense
        if (!m.contains("result") && !m.contains("error"))
            reply_error(has_id ? m["id"] : json(nullptr), INVALID_REQUEST, "no method");
        return true;
    }
    std::string method = m["method"];
    json params = m.contains("params") ? m["params"] : json::object();
    if (method == "exit") {
        *exit_status = server.shutting_down ? 0 : 1;
        return false;
    }
    if (has_id)
        answer(m["id"], method, params);
    else if (!m.contains("id"))
        act(method, params);
    else
        reply_error(nullptr, INVALID_REQUEST, "the id is no number or string");
    return true;
}
