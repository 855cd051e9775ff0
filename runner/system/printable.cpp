// Replacing the characters a terminal would act on, for every message the runner writes.

#include "system/printable.h"

size_t character_at(const std::string &text, size_t at, uint32_t *code) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    *code = lead;
    size_t n = lead >= 0xC2 && lead <= 0xDF   ? 2
               : lead >= 0xE0 && lead <= 0xEF ? 3
               : lead >= 0xF0 && lead <= 0xF4 ? 4
                                              : 1;
    if (n == 1 || at + n > text.size()) return 1;
    uint32_t c = lead & (0x7F >> n);
    for (size_t i = 1; i < n; i++) {
        unsigned char b = static_cast<unsigned char>(text[at + i]);
        if ((b & 0xC0) != 0x80) return 1;
        c = c << 6 | (b & 0x3F);
    }
    // the shortest form only, no surrogate, nothing past U+10FFFF: a longer spelling of a
    // control is no character, and its bytes are taken one by one
    bool shortest = n == 2 || (n == 3 && c >= 0x800) || (n == 4 && c >= 0x10000);
    if (!shortest || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 1;
    *code = c;
    return n;
}

bool is_bidi_control(uint32_t code) {
    return (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

bool is_terminal_control(uint32_t code) {
    if (code == '\n' || code == '\t') return false;
    // a C1 byte alone is a control to a terminal that reads bytes rather than UTF-8
    return code < 0x20 || (code >= 0x7F && code <= 0x9F) || is_bidi_control(code);
}

std::string printable(const std::string &text) {
    std::string shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint32_t code = 0;
        size_t n = character_at(text, i, &code);
        if (is_terminal_control(code))
            shown += '?';
        else
            shown.append(text, i, n);
        i += n;
    }
    return shown;
}
