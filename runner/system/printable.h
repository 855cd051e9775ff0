// Text that is safe to show on a terminal: whatever a program, a file name or a tool says is
// shown with the characters that a terminal acts on instead of showing replaced by "?", so
// that nothing can move the cursor, forge a line or turn the text around.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The bytes of the character at text[at], a well-formed UTF-8 one or else the byte alone, with
// its code point (or the byte's value) in *code.
size_t character_at(const std::string &text, size_t at, uint32_t *code);
// Whether code is a bidirectional embedding, override or isolate (U+202A-U+202E,
// U+2066-U+2069), which make a line show in an order other than its own.
bool is_bidi_control(uint32_t code);
// Whether a terminal acts on code rather than showing it: a control byte but the line end and
// the tab, DEL, a C1 control (U+0080-U+009F, or such a byte alone outside any UTF-8 character),
// or a bidirectional control.
bool is_terminal_control(uint32_t code);
// text with every such control shown as "?", one for each character.
std::string printable(const std::string &text);
