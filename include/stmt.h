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

constexpr int NO_KEYWORD = -1; // compile_block's result at end of input
int compile_block();
void reset_nesting();
void enter_nesting();
void leave_nesting();

void compile_if();
void compile_for();

constexpr int MAX_FUNCTIONS = 128;
void reset_functions();
uint32_t param_offset(uint32_t n);
void compile_function();
void compile_param_assign();

void copy_asm_block();

void compile_dim();
void compile_array_elem(bool load);

constexpr int MAX_INCLUDES = 32;
void compile_include();
void reset_includes();
void emit_includes();
