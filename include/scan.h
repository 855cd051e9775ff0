// Source buffer, character reader and token scanner.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int SOURCE_TAIL = 36864; // zero bytes after the text; reads past the end see them
constexpr size_t MAX_SOURCE_SIZE = size_t(1) << 30; // larger input is refused before it is read

void load_source(const char *path, const char *out_path);
void load_source_text(const char *text, size_t len);
void free_source();
void next_char();
void prime_lookahead();
void skip_ws();
void skip_line();
void skip_keyword(unsigned index);
bool skip_text_after_lookahead(const char *text, size_t len);

void read_name();
void read_number();
void expect_char(char ch);
uint32_t token_value();

constexpr bool is_digit(int c) {
    return c >= '0' && c <= '9';
}
constexpr bool is_name_start(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
constexpr bool is_name_char(int c) {
    return is_name_start(c) || is_digit(c);
}
