// The tests' language client: framing, requests and their answers, the server's end.

#include "lsp_client.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

const std::string LSP_SERVER = CORVEX_LSP_PATH;

void start_server(lsp_client *c, bool initialize, const json &capabilities) {
    // Ignored here, SIGPIPE cannot end the test process when send_raw writes to a server that has
    // already exited: the write fails instead and send_raw returns.
    signal(SIGPIPE, SIG_IGN);
    int in[2], out[2];
    // Close-on-exec keeps the original pipe ends out of the server, while the copies dup2 makes on
    // 0 and 1 stay open. If the server inherited in[1], it would hold its own input open and get
    // no end of file when end_server closes to_server.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    c->pid = fork();
    if (c->pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        execl(LSP_SERVER.c_str(), LSP_SERVER.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    // With the child's ends closed here, a read from from_server reports the end of the output
    // once the server is gone.
    close(in[0]);
    close(out[1]);
    c->to_server = in[1];
    c->from_server = out[0];
    if (!initialize) return;
    // request waits for the answer, so initialized goes out after the server has replied to
    // initialize.
    request(c, "initialize",
            {{"processId", nullptr}, {"rootUri", nullptr}, {"capabilities", capabilities}});
    send_notification(c, "initialized", json::object());
}

void send_raw(lsp_client *c, const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(c->to_server, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // the server is gone: the test sees it in the answers
        done += static_cast<size_t>(n);
    }
}

void send_body(lsp_client *c, const std::string &body) {
    // The length is that of the UTF-8 text in bytes, not characters: an é written as such counts
    // 2.
    send_raw(c, "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

int send_request(lsp_client *c, const std::string &method, const json &params) {
    int id = c->next_id++;
    send_body(
        c, json({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}).dump());
    return id;
}

void send_notification(lsp_client *c, const std::string &method, const json &params) {
    send_body(c, json({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}}).dump());
}

// Reads more of the server's output into pending; false at its end or after the deadline.
static bool read_more(lsp_client *c, std::chrono::steady_clock::time_point deadline) {
    // The time left is worked out anew for each read, so a message that arrives in pieces still
    // has one deadline in total.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p = {c->from_server, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buf[65536];
    ssize_t n = read(c->from_server, buf, sizeof buf);
    if (n <= 0) return false;
    c->pending.append(buf, static_cast<size_t>(n));
    return true;
}

json next_message(lsp_client *c, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // For "Content-Length: 2", a blank line and "{}", end is 17 and the digits start at 16, so
        // the message is complete at 17 + 4 + 2 = 23 bytes. Until then the loop reads more and
        // parses the header again.
        size_t end = c->pending.find("\r\n\r\n");
        if (end != std::string::npos) {
            size_t at = c->pending.find("Content-Length: ");
            if (at == std::string::npos || at > end) throw std::runtime_error("bad header");
            size_t length = std::stoul(c->pending.substr(at + 16));
            if (c->pending.size() >= end + 4 + length) {
                std::string body = c->pending.substr(end + 4, length);
                // Only this message is removed: one read may have brought the start of the next,
                // which the next call needs.
                c->pending.erase(0, end + 4 + length);
                return json::parse(body);
            }
        }
        if (!read_more(c, deadline)) return nullptr;
    }
}

json response_to(lsp_client *c, int id) {
    for (;;) {
        json m = next_message(c);
        // Messages with another id are dropped too, so of several requests under way the answers
        // must be asked for in the order they arrive.
        if (m.is_null() || (m.contains("id") && m["id"] == id)) return m;
    }
}

json request(lsp_client *c, const std::string &method, const json &params) {
    json r = response_to(c, send_request(c, method, params));
    // An error response has no result and comes back as null, just like a timeout.
    return r.is_object() && r.contains("result") ? r["result"] : json();
}

json next_diagnostics(lsp_client *c, const std::string &uri) {
    // Responses met on the way are dropped, so collect an outstanding answer before waiting here.
    for (;;) {
        json m = next_message(c);
        if (m.is_null()) return m;
        if (m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri)
            return m["params"]["diagnostics"];
    }
}

json open_document(lsp_client *c, const std::string &uri, const std::string &text) {
    send_notification(
        c, "textDocument/didOpen",
        {{"textDocument",
          {{"uri", uri}, {"languageId", "corvexbasic"}, {"version", 1}, {"text", text}}}});
    return next_diagnostics(c, uri);
}

int end_server(lsp_client *c) {
    // The server sees the end of its input here; the -1 keeps a second call from closing the
    // descriptor again.
    if (c->to_server >= 0) close(c->to_server);
    c->to_server = -1;
    int status = 0;
    // Up to 1000 polls, 10 ms apart, make the 10 s; the last one kills the server, reaps it and
    // gives -1.
    for (int i = 0; i < 1000; i++) {
        pid_t done = waitpid(c->pid, &status, WNOHANG);
        if (done == c->pid) break;
        if (i == 999) {
            kill(c->pid, SIGKILL);
            waitpid(c->pid, &status, 0);
            return -1;
        }
        usleep(10000);
    }
    close(c->from_server);
    c->from_server = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int shut_down(lsp_client *c) {
    request(c, "shutdown", nullptr);
    send_notification(c, "exit", nullptr);
    return end_server(c);
}

json at(const std::string &uri, int line, int character) {
    return {{"textDocument", {{"uri", uri}}},
            {"position", {{"line", line}, {"character", character}}}};
}
