// The base protocol's framing: header lines up to an empty one, of which Content-Length counts
// the bytes of the body that follows. A header without it, or a body past the bound, is skipped
// to the next header, so that one bad message cannot stop the ones after it.

#include "transport.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

// One header line without its line end; false at end of input. A line longer than the bound is
// cut there, the rest dropped.
static bool read_header_line(FILE *in, std::string *line) {
    line->clear();
    int c;
    while ((c = fgetc(in)) != EOF && c != '\n')
        if (line->size() < 4096) line->push_back(static_cast<char>(c));
    if (c == EOF && line->empty()) return false;
    if (!line->empty() && line->back() == '\r') line->pop_back();
    return true;
}

// Drops n bytes of in; false when it ends first.
static bool skip_bytes(FILE *in, size_t n) {
    char buf[65536];
    while (n > 0) {
        size_t got = fread(buf, 1, n < sizeof buf ? n : sizeof buf, in);
        if (got == 0) return false;
        n -= got;
    }
    return true;
}

read_status read_message(FILE *in, std::string *body) {
    std::string line;
    long long length = -1;
    bool any = false;
    for (;;) {
        if (!read_header_line(in, &line)) return read_status::end;
        if (line.empty()) {
            if (any) break;
            continue; // blank lines between messages
        }
        any = true;
        static const char NAME[] = "Content-Length:";
        if (strncasecmp(line.c_str(), NAME, sizeof NAME - 1) == 0) {
            char *end = nullptr;
            const char *digits = line.c_str() + sizeof NAME - 1;
            long long n = strtoll(digits, &end, 10);
            length = end != digits && n >= 0 ? n : -2;
        }
    }
    if (length < 0) return read_status::bad_header;
    if (static_cast<unsigned long long>(length) > MAX_MESSAGE) {
        if (!skip_bytes(in, static_cast<size_t>(length))) return read_status::end;
        return read_status::too_large;
    }
    body->resize(static_cast<size_t>(length));
    if (length > 0 && fread(&(*body)[0], 1, body->size(), in) != body->size())
        return read_status::end;
    return read_status::message;
}

std::string write_message(const std::string &body) {
    std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    fwrite(frame.data(), 1, frame.size(), stdout);
    fflush(stdout);
    return frame;
}
