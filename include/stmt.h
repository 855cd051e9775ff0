// Statement compiler: the statement loop and every statement.
#pragma once

#include "keyword_names.h"

#include <cstddef>
#include <cstdint>

constexpr int NO_KEYWORD = -1; // compile_block's result at end of input
int compile_block();
void reset_nesting();
void enter_nesting();
void leave_nesting();

void compile_if();
void compile_for();

// What -fwarnings watches (src/stmt/watch.cpp); the output never depends on it.
enum block_kind { BLOCK_IF, BLOCK_FOR, BLOCK_FUNCTION };
extern uint32_t statement_line; // zero-based line where the current statement begins
void reset_watch();
void open_block(block_kind kind, uint32_t line);
void close_block(int closer);
void check_exit();
bool can_fall_through();
void set_falls_through(bool open);
void check_function_entry(const char *name);
constexpr uint32_t NO_LINE = 0xFFFFFFFF;
struct result_watch {
    bool holds;          // eax holds what the last $0= set
    uint32_t changed_at; // when not: the statement that changed it, or NO_LINE before any $0=
};
void begin_result_watch();
void note_result_set();
void note_result_changed(uint32_t line);
result_watch result_state();
void set_result_state(result_watch w);
result_watch merge_results(result_watch a, result_watch b);
void check_result_returned();
void reset_call_checks();
void check_call_args(const char *name, uint32_t args, uint32_t line);
void check_calls_before(const char *name, uint32_t nparams);

// The shape of the expression compiled last, and the slips -fwarnings tells of with it
// (src/stmt/slips.cpp). Each construct records its shape when it ends, so after compile_expr
// the shape is the whole expression's.
enum expr_kind { EXPR_OTHER, EXPR_NUMBER, EXPR_STRING, EXPR_STRING_VAR };
struct expr_shape {
    expr_kind kind;
    uint32_t value; // a number's, as the program sees it
    bool negative;  // a number written with "-"
};
extern expr_shape last_expr;
void reset_slips();
void note_number(bool negative);
void note_string();
void note_other();
void note_variable(const char *name, size_t len);
void note_assigned(const char *name);
void check_if_operands(expr_shape left, int op, expr_shape right);
void check_for_range(expr_shape start, expr_shape limit);
void check_print_arg(const char *name, uint32_t args, expr_shape arg, uint32_t line);
void check_label_entry(const char *name);
void note_gosub(const char *name);
void check_end_if();
void check_array_call(const char *name, uint32_t line);

constexpr int MAX_FUNCTIONS = 128;
void reset_functions();
bool find_function(const char *name, uint32_t *nparams);
uint32_t param_offset(uint32_t n);
void compile_function();
void compile_param_assign();

void copy_asm_block();

// Debug stops (src/stmt/debug_stop.cpp).
bool debug_stops();
void emit_debug_stop(uint32_t line);
void emit_debug_routine();
void emit_debug_lines();

// Run counters of -fprofile (src/stmt/profile.cpp).
void reset_profile();
void count_line_runs();
void count_statement_runs(int kw);
void count_label_entry();
void count_block_entry();
void count_call();
void emit_run_counts();

void compile_dim();
void compile_array_elem(bool load);

constexpr int MAX_INCLUDES = 32;
void compile_include();
void reset_includes();
void emit_includes();
