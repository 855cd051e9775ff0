// Positions in the client's terms: a zero-based line and a character within it, counted in
// UTF-16 units unless the client agreed to bytes.

#include "server.h"

#include <algorithm>

uint32_t line_of(const document &doc, size_t at) {
    auto it = std::upper_bound(doc.line_starts.begin(), doc.line_starts.end(), at);
    return static_cast<uint32_t>(it - doc.line_starts.begin() - 1);
}

// The UTF-16 units of the bytes from..to of the text (a lead byte of four counts two).
static size_t utf16_units(const std::string &text, size_t from, size_t to) {
    size_t n = 0;
    for (size_t i = from; i < to && i < text.size(); i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) == 0x80) continue;
        n += c >= 0xF0 ? 2 : 1;
    }
    return n;
}

json position_of(const document &doc, size_t at) {
    at = std::min(at, doc.text.size());
    uint32_t line = line_of(doc, at);
    size_t start = doc.line_starts[line];
    size_t ch = server.utf8 ? at - start : utf16_units(doc.text, start, at);
    return {{"line", line}, {"character", ch}};
}

json range_of(const document &doc, size_t at, size_t len) {
    return {{"start", position_of(doc, at)}, {"end", position_of(doc, at + len)}};
}

// The offset where line ends, before its line end.
static size_t line_end(const document &doc, uint32_t line) {
    size_t end =
        line + 1 < doc.line_starts.size() ? doc.line_starts[line + 1] - 1 : doc.text.size();
    if (end > doc.line_starts[line] && doc.text[end - 1] == '\r') end--;
    return end;
}

size_t offset_of(const document &doc, const json &position) {
    int64_t line = position.at("line").get<int64_t>();
    int64_t ch = position.at("character").get<int64_t>();
    if (line < 0 || ch < 0) throw request_error{-32602, "negative position"};
    if (static_cast<uint64_t>(line) >= doc.line_starts.size()) return doc.text.size();
    size_t start = doc.line_starts[static_cast<size_t>(line)];
    size_t end = line_end(doc, static_cast<uint32_t>(line));
    if (server.utf8) return std::min(start + static_cast<size_t>(ch), end);
    size_t at = start, units = 0;
    while (at < end && units < static_cast<size_t>(ch)) {
        unsigned char c = static_cast<unsigned char>(doc.text[at]);
        units += c >= 0xF0 ? 2 : 1;
        at++;
        while (at < end && (static_cast<unsigned char>(doc.text[at]) & 0xC0) == 0x80) at++;
    }
    return at;
}

json line_range(const document &doc, uint32_t line) {
    if (line >= doc.line_starts.size()) line = static_cast<uint32_t>(doc.line_starts.size() - 1);
    size_t start = doc.line_starts[line], end = line_end(doc, line);
    while (start < end && (doc.text[start] == ' ' || doc.text[start] == '\t')) start++;
    return range_of(doc, start, end - start);
}
