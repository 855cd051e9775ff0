// Statement compiler: the statement loop and every statement.
#pragma once

#include <cstdint>

// The keyword table's indexes; FOR steps over KW_TO by its length.
enum keyword_index {
    KW_IF,
    KW_THEN,
    KW_ELSE,
    KW_ENDIF,
    KW_FOR,
    KW_TO,
    KW_DOWNTO,
    KW_NEXT,
    KW_WHILE,
    KW_WEND,
    KW_END,
    KW_LABEL,
    KW_EXIT,
    KW_ASMBEGIN,
    KW_ASMEND,
    KW_GOTO,
    KW_GOSUB,
    KW_RETURN,
    KW_FUNCTION,
    KW_ENDS,
    KW_HALT,
    KW_INCLUDE,
    KW_REM,
    KW_DIM,
    KEYWORD_COUNT
};
extern const char *const keywords[KEYWORD_COUNT];

void compile_block();
void reset_nesting();
void enter_nesting();
void leave_nesting();

void compile_if();
void compile_for();

constexpr int MAX_FUNCTIONS = 128;
struct func_entry {
    char *name;
    uint32_t nparams; // declared count; offsets are computed modulo 2^32
};
func_entry *new_decl(const char *name);
void reset_functions();
uint32_t GetCurNrParams();
void compile_function();
uint32_t compile_args();
void compile_call(const char *name);
void compile_param_load();
void compile_param_assign();

void copy_asm_block();

constexpr int MAX_INCLUDES = 32;
void compile_include();
void add_include(const char *name);
void reset_includes();
void emit_includes();
