// Statement compiler: the statement loop and every statement.
#pragma once

#include <cstdint>

extern const char *const keywords[];
constexpr unsigned KW_TO = 5;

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
