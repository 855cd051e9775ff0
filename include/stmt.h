// Statement compiler: the statement loop and every statement.
#pragma once

#include "keyword_names.h"

#include <cstdint>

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
