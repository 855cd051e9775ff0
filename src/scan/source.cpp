// Source state and character reader: the one-character look-ahead over the block that load.cpp
// fills, which every scan consumes strictly forward.

#include "compiler.h"
#include "scan.h"
#include "stmt.h"

#include <cstring>

char *src_buf;
char *src_pos;
signed char cur_char;
int at_eof;
uint32_t line_no;

// Takes the next byte, counting newlines; bytes 128 to 255 come back negative.
static int read_char() {
    signed char c = static_cast<signed char>(*src_pos++);
    if (c == '\n') line_no++;
    return c;
}

// Advances the look-ahead; a zero byte is the end of input.
void next_char() {
    cur_char = static_cast<signed char>(read_char());
    if (cur_char == 0) at_eof = 1;
}

// Puts the first non-blank character of the source into the look-ahead.
void prime_lookahead() {
    next_char();
    if (!at_eof) skip_ws();
}

static bool is_blank(int c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Skips blanks, tabs and line ends; the zero byte is none, so the skip stops at end of input.
void skip_ws() {
    if (at_eof) return;
    while (is_blank(cur_char)) next_char();
}

// Skips a comment to its line end, or to the end of input on a last line without one.
void skip_line() {
    while (cur_char != '\n' && cur_char != 0) next_char();
    if (!at_eof) skip_ws();
}

// When the text just after the look-ahead begins with the len bytes of text, steps over them and
// returns true; the look-ahead itself stays. The zero tail keeps those bytes readable.
bool skip_text_after_lookahead(const char *text, size_t len) {
    if (memcmp(src_pos, text, len) != 0) return false;
    src_pos += len;
    return true;
}

// Steps over as many characters as the keyword has, without looking at them.
void skip_keyword(unsigned index) {
    for (size_t i = strlen(keywords[index]); i > 0; i--) next_char();
}
