// Output buffer, emitters and diagnostics.
#pragma once

#include <cstddef>

#define PRINTF_LIKE(f, a) __attribute__((format(printf, f, a)))

extern char *out_buf;
extern char *out_pos;
extern size_t out_len;

void alloc_output();
void emit_insn(const char *fmt, ...) PRINTF_LIKE(1, 2);
void emit_line(const char *fmt, ...) PRINTF_LIKE(1, 2);
void emit_char(char c);
void write_output(const char *path);

[[noreturn]] void fatal(const char *fmt, ...) PRINTF_LIKE(1, 2);
[[noreturn]] void fatal_expected(const char *fmt, ...) PRINTF_LIKE(1, 2);
void notice(const char *text);
[[noreturn]] void end_run(int status);
