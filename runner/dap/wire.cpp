// The protocol's framing: "Content-Length: N" and an empty line before each JSON message.

#include "dap/dap.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

// Cuts whole messages out of the bytes gathered in s->in_buf, and frames outgoing JSON for
// s->out_fd. take_message returns false both when more bytes are needed and when a header is
// refused; only a refusal sets *error. Responses, errors and events all pass through send_json,
// which numbers them from s->seq, and then write_all, which sets s->ended when writing fails.
constexpr size_t MAX_MESSAGE = 16u << 20; // a larger one is refused, not awaited
constexpr size_t MAX_HEADER = 8192;

// The value of the Content-Length header among headers, or false when it is missing or no
// number.
static bool content_length(const std::string &headers, size_t *n) {
    size_t start = 0;
    while (start < headers.size()) {
        size_t end = headers.find("\r\n", start);
        if (end == std::string::npos) end = headers.size();
        std::string line = headers.substr(start, end - start);
        // After the last line this passes the end of headers, which ends the loop.
        start = end + 2;
        size_t colon = line.find(':');
        // strncasecmp compares only as many characters as precede the colon, so a shorter name
        // such as "Content" would match too; the length test of 14 rules it out.
        if (colon == std::string::npos || strncasecmp(line.c_str(), "Content-Length", colon) != 0 ||
            colon != 14)
            continue;
        const char *v = line.c_str() + colon + 1;
        while (*v == ' ') v++;
        char *stop = nullptr;
        // strtoull sets errno on overflow but does not clear it on success.
        errno = 0;
        unsigned long long k = strtoull(v, &stop, 10);
        // Refuses an empty value, trailing text and overflow, and also a minus sign, which
        // strtoull would accept and negate.
        if (stop == v || *stop || errno || *v == '-') return false;
        *n = static_cast<size_t>(k);
        return true;
    }
    return false;
}

bool take_message(dap_session *s, std::string *text, std::string *error) {
    size_t end = s->in_buf.find("\r\n\r\n");
    if (end == std::string::npos) {
        if (s->in_buf.size() > MAX_HEADER) {
            *error = "a message header longer than " + std::to_string(MAX_HEADER) +
                     " bytes without its end";
            s->in_buf.clear();
        }
        return false;
    }
    size_t n = 0;
    // n stays 0 when no number was found, so the test below picks the right message.
    if (!content_length(s->in_buf.substr(0, end), &n) || n > MAX_MESSAGE) {
        *error = n > MAX_MESSAGE ? "a message larger than 16 MiB"
                                 : "a message header without a Content-Length number";
        s->in_buf.erase(0, end + 4);
        return false;
    }
    // The buffer is left whole until the body is complete; the next call parses the header again.
    if (s->in_buf.size() < end + 4 + n) return false;
    *text = s->in_buf.substr(end + 4, n);
    s->in_buf.erase(0, end + 4 + n);
    return true;
}

// Writes all of text; a client that has gone ends the session.
static void write_all(dap_session *s, const std::string &text) {
    size_t done = 0;
    // write may take only part of the text, so the rest is offered again.
    while (done < text.size()) {
        ssize_t w = write(s->out_fd, text.data() + done, text.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            s->ended = true;
            return;
        }
        done += static_cast<size_t>(w);
    }
}

void send_json(dap_session *s, json m) {
    m["seq"] = s->seq++;
    // a program's bytes need not be UTF-8: they are replaced, never a reason to fail
    std::string body = m.dump(-1, ' ', false, json::error_handler_t::replace);
    // The length counts bytes of the finished dump, after any replacement, not characters.
    write_all(s, "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
}

void send_response(dap_session *s, const json &req, json body) {
    json m = {{"type", "response"},
              {"request_seq", req.value("seq", 0)},
              {"success", true},
              {"command", req.value("command", "")}};
    if (!body.empty()) m["body"] = body;
    send_json(s, m);
}

void send_error(dap_session *s, const json &req, const std::string &why) {
    // The request may not be an object, and value would throw on it; then 0 and an empty command
    // stand in.
    json m = {{"type", "response"},
              {"request_seq", req.is_object() ? req.value("seq", 0) : 0},
              {"success", false},
              {"command", req.is_object() ? req.value("command", "") : ""},
              {"message", why},
              {"body", {{"error", {{"id", 1}, {"format", why}, {"showUser", true}}}}}};
    send_json(s, m);
}

void send_event(dap_session *s, const std::string &event, json body) {
    json m = {{"type", "event"}, {"event", event}};
    if (!body.empty()) m["body"] = body;
    send_json(s, m);
}

void send_output(dap_session *s, const std::string &category, const std::string &text) {
    send_event(s, "output", {{"category", category}, {"output", text}});
}
