// Token scanner: names, numbers and required punctuation, delivered as text in token.

#include "compiler.h"
#include "out.h"
#include "scan.h"
#include "tables.h"

#include <cstdio>
#include <cstring>

char token[TOKEN_SIZE];
int token_len;
uint32_t token_hash;

// For each byte: its upper-case form when it is a name character, else 0. Built at compile time.
struct byte_table {
    char upper[256];
};

static constexpr byte_table make_name_table() {
    byte_table t{};
    for (int c = 0; c < 256; c++)
        if (is_name_char(c)) t.upper[c] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return t;
}

static constexpr byte_table names = make_name_table();

// Reads a name into token, upper-cased; blanks before it are skipped, blanks after it are not.
// At end of input token is empty and nothing is reported.
void read_name() {
    if (!at_eof) skip_ws();
    token[0] = 0;
    token_len = 0;
    if (at_eof) return;
    if (!is_name_start(cur_char)) fatal_expected("Name");
    // Name characters are never a line end or the end of input, so the look-ahead advances in
    // place and only the character after the name needs next_char's bookkeeping.
    int len = 0;
    char c = cur_char;
    uint32_t h = NAME_HASH_START; // hashed here once, so that a table look-up need not again
    for (char u; (u = names.upper[static_cast<unsigned char>(c)]) != 0; c = *src_pos++) {
        if (len == TOKEN_SIZE - 1) fatal("Name too long");
        token[len++] = u;
        h = name_hash_step(h, static_cast<unsigned char>(u));
    }
    token[len] = 0;
    token_len = len;
    token_hash = h;
    cur_char = static_cast<signed char>(c);
    if (c == '\n') line_no++;
    if (c == 0) at_eof = 1;
}

static unsigned hex_digit_value(int c) {
    if (is_digit(c)) return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    return static_cast<unsigned>(c - 'A' + 10);
}

static bool is_hex_digit(int c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Reads the digits after "0x"; only the low 32 bits of the value are kept.
static void read_hex_number() {
    next_char();
    next_char();
    uint32_t value = 0;
    while (is_hex_digit(cur_char)) {
        value = (value << 4) | hex_digit_value(cur_char);
        next_char();
    }
    token_len = snprintf(token, sizeof token, "%u", value);
}

// Whether the len digits at text stand for a value above 32 bits: more significant digits than
// 4294967295 has, or as many and a greater value.
static bool beyond_32_bits(const char *text, int len) {
    static const char max_digits[] = "4294967295";
    while (len > 0 && *text == '0') text++, len--;
    if (len != 10) return len > 10;
    return memcmp(text, max_digits, 10) > 0;
}

// Reads a decimal literal into token as written, leading zeros included; no blank is skipped.
// A value above 32 bits is refused here, since the assemblers would reject or truncate it; the
// value itself is left to token_value, since most numbers are copied into the output as text.
void read_number() {
    if (cur_char == '0' && *src_pos == 'x') {
        read_hex_number();
        return;
    }
    token[0] = 0;
    if (!is_digit(cur_char)) fatal_expected("Digit");
    // Digits are never a line end or the end of input, so the look-ahead advances in place and
    // only the character after the number needs next_char's bookkeeping, as for names.
    int len = 0;
    char c = cur_char;
    for (; is_digit(c); c = *src_pos++) {
        if (len == TOKEN_SIZE - 1) fatal("Number too long");
        token[len++] = c;
    }
    cur_char = static_cast<signed char>(c);
    if (c == '\n') line_no++;
    if (c == 0) at_eof = 1;
    token[len] = 0;
    if (len >= 10 && beyond_32_bits(token, len)) fatal("Number too large");
    token_len = len;
}

// The value of the number in token, which read_number has kept within 32 bits.
uint32_t token_value() {
    uint32_t value = 0;
    for (const char *p = token; is_digit(*p); p++)
        value = value * 10 + static_cast<uint32_t>(*p - '0');
    return value;
}

// Consumes the required character ch, then the blanks after it.
void expect_char(char ch) {
    if (cur_char != ch) fatal_expected("'%c'", ch);
    next_char();
    if (!at_eof) skip_ws();
}
