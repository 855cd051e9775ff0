// The session's loop: requests from the client, stops and output from the program, and the end
// of the run, each handled as it comes; nothing is left running when the session ends.

#include "dap/dap.h"
#include "run/children.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <unistd.h>

// Answers one message of the client.
static void handle_message(dap_session *s, const std::string &text) {
    json req = json::parse(text, nullptr, false);
    if (req.is_discarded()) {
        send_event(
            s, "output",
            {{"category", "stderr"}, {"output", "corvex-run: a message that is not JSON\n"}});
        return;
    }
    if (!req.is_object() || req.value("type", json()) != "request" ||
        !req.value("command", json()).is_string()) {
        send_error(s, req, "a message that is no request");
        return;
    }
    std::string command = req["command"];
    request_handler h = find_handler(command);
    if (!h) {
        send_error(s, req, "unknown request " + command);
        return;
    }
    try {
        h(s, req);
    } catch (const json::exception &e) { // an argument of the wrong type
        send_error(s, req, "bad arguments for " + command + ": " + e.what());
    }
}

// Reads what the client sent and answers every whole message; false at the end of the input.
static bool read_client(dap_session *s) {
    char buf[65536];
    ssize_t n = read(s->in_fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) return false;
    s->in_buf.append(buf, static_cast<size_t>(n));
    std::string text, error;
    while (!s->ended) {
        error.clear();
        bool got = take_message(s, &text, &error);
        if (!error.empty()) send_output(s, "stderr", "corvex-run: " + error + "\n");
        if (!got) break;
        handle_message(s, text);
    }
    return true;
}

int serve_dap(const std::string &self) {
    signal(SIGPIPE, SIG_IGN); // a client that has gone is a failed write, which ends the session
    dap_session *s = new dap_session;
    s->self = self;
    while (!s->ended) {
        pollfd p[4] = {{s->in_fd, POLLIN, 0},
                       {s->sock, POLLIN, 0},
                       {s->out_read, POLLIN, 0},
                       {s->done_read, POLLIN, 0}};
        if (poll(p, 4, -1) < 0) {
            if (errno == EINTR && !signal_forwarded()) continue;
            break;
        }
        if (p[2].revents) on_output(s);
        if (p[1].revents && s->sock >= 0) on_stop_packet(s);
        if (p[3].revents && s->done_read >= 0) on_run_end(s);
        if (p[0].revents && !read_client(s)) break; // the end of the input ends the session
    }
    end_program(s);
    delete s;
    return 0;
}
