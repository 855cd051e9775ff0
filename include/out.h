// Output buffer, emitters and diagnostics.
#pragma once

#include <cstddef>

#define PRINTF_LIKE(f, a) __attribute__((format(printf, f, a)))

// The lines in which the assemblers' syntaxes differ; each row is a format for emit_line.
struct asm_syntax {
    const char *origin_corvex; // the image starts at address 0
    const char *origin_dos;    // a .COM image is loaded at offset 0x100
    const char *bits32;
    const char *include_file;  // %s: the file name
    const char *reserve_named; // %s: the label, %u: the number of dwords
    const char *reserve;       // %u: the number of dwords
    const char *equ_var;       // %s: the name, %u: its offset in the pool
};
extern const asm_syntax *syntax;
void select_syntax();

void alloc_output();
void emit_insn(const char *fmt, ...) PRINTF_LIKE(1, 2);
void emit_line(const char *fmt, ...) PRINTF_LIKE(1, 2);
void emit_char(char c);
void write_output(const char *path);

[[noreturn]] void fatal(const char *fmt, ...) PRINTF_LIKE(1, 2);
[[noreturn]] void fatal_expected(const char *fmt, ...) PRINTF_LIKE(1, 2);
void notice(const char *text);
[[noreturn]] void end_run(int status);
