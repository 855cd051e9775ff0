// Output buffer, emitters and diagnostics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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

void alloc_output(const char *path);
void emit_insn(const char *fmt, ...) PRINTF_LIKE(1, 2);
void emit_line(const char *fmt, ...) PRINTF_LIKE(1, 2);
void emit_char(char c);

// Constant text and instructions, copied with their length known at compile time, and
// instructions made of fixed text around one name or one number: no format is read at run time.
void emit_bytes(const char *text, size_t n);
template <size_t N> inline void emit_text(const char (&text)[N]) {
    emit_bytes(text, N - 1);
}
template <size_t N> inline void emit_op(const char (&text)[N]) {
    emit_char('\t');
    emit_bytes(text, N - 1);
}
// The pieces, with their lengths; tab puts a TAB first.
void emit_parts_name(bool tab, const char *before, size_t b, const char *name, size_t n,
                     const char *after, size_t a);
void emit_parts_number(bool tab, const char *before, size_t b, uint32_t value, const char *after,
                       size_t a);
template <size_t B, size_t A>
inline void emit_op_name(const char (&before)[B], const char *name, const char (&after)[A]) {
    emit_parts_name(true, before, B - 1, name, strlen(name), after, A - 1);
}
template <size_t B, size_t A>
inline void emit_op_number(const char (&before)[B], uint32_t value, const char (&after)[A]) {
    emit_parts_number(true, before, B - 1, value, after, A - 1);
}
// The same without the TAB: labels, directives and data.
template <size_t B, size_t A>
inline void emit_text_name(const char (&before)[B], const char *name, const char (&after)[A]) {
    emit_parts_name(false, before, B - 1, name, strlen(name), after, A - 1);
}
template <size_t B, size_t A>
inline void emit_text_number(const char (&before)[B], uint32_t value, const char (&after)[A]) {
    emit_parts_number(false, before, B - 1, value, after, A - 1);
}
void write_output(const char *path);

[[noreturn]] void fatal(const char *fmt, ...) PRINTF_LIKE(1, 2);
[[noreturn]] void fatal_expected(const char *fmt, ...) PRINTF_LIKE(1, 2);
void warn(uint32_t line, const char *fmt, ...) PRINTF_LIKE(2, 3);
void notice(const char *text);
[[noreturn]] void end_run(int status);
