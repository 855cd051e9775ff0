// Functions: the table of definitions, FUNCTION bodies and the $n stores. A caller pushes the
// arguments left to right, then ebp, sets ebp to esp and calls (src/expr/call.cpp); parameter n
// of N lies at ebp + (N-n)*4 + 4, computed modulo 2^32. Calls are not checked against the table.

#include "account.h"
#include "compiler.h"
#include "expr.h"
#include "out.h"
#include "scan.h"
#include "stmt.h"
#include "tables.h"

#include <cstdlib>
#include <cstring>

static const char MODULE_FILE[] = "function.cpp";

struct func_entry {
    char *name;
    uint32_t nparams; // declared count; offsets are computed modulo 2^32
};

char cur_func[FUNC_NAME_SIZE];
static func_entry *func_table[MAX_FUNCTIONS];
static int func_count;
static name_index func_index;

// A new entry for name; a name defined before ends the run. nparams is the caller's to set.
static func_entry *new_decl(const char *name) {
    if (index_find(&func_index, name, strlen(name)) >= 0)
        fatal("Trying to declare function %s twice", name);
    if (func_count == MAX_FUNCTIONS)
        fatal("Internal error: Grow MAX_FUNCTIONS in file %s", MODULE_FILE);
    func_entry *e = static_cast<func_entry *>(malloc(sizeof(func_entry)));
    // "Not enought" is the message as programs and tools match it: never correct it
    if (!e) fatal("Not enought memory to allocate function table entry");
    e->name = copy_name(name);
    if (!e->name) fatal("Not enought memory to allocate function table entry");
    e->nparams = 0;
    func_table[func_count] = e;
    index_add(&func_index, e->name, strlen(e->name), func_count);
    func_count++;
    return e;
}

// Empties the function table; reset_compiler_state calls it before every compile.
void reset_functions() {
    for (int i = 0; i < func_count; i++) {
        free(func_table[i]->name);
        free(func_table[i]);
        func_table[i] = nullptr;
    }
    func_count = 0;
    index_clear(&func_index);
    cur_func[0] = 0;
}

// Whether a FUNCTION of that name is defined so far, and its declared parameter count.
bool find_function(const char *name, uint32_t *nparams) {
    int slot = index_find(&func_index, name, strlen(name));
    if (slot >= 0) *nparams = func_table[slot]->nparams;
    return slot >= 0;
}

// The declared parameter count of the function being compiled.
static uint32_t current_param_count() {
    int slot = index_find(&func_index, cur_func, strlen(cur_func));
    // The function name and the 33 are the message's fixed text, which tools match: keep them.
    if (slot < 0)
        fatal("Internal error in file %s, function %s, line %u", MODULE_FILE, "GetCurNrParams",
              33u);
    return func_table[slot]->nparams;
}

// The ebp offset of parameter n of the function being compiled.
uint32_t param_offset(uint32_t n) {
    return (current_param_count() - n) * 4 + 4;
}

// FUNCTION name(count) body END, with the look-ahead after FUNCTION. The body stands where the
// definition stands: nothing jumps around it.
void compile_function() {
    if (in_function) fatal("Cannot declare function inside function");
    in_function++;
    uint32_t line = statement_line;
    read_name();
    account_token(ACCOUNT_DEFINE, NAME_FUNCTION);
    char name[TOKEN_SIZE];
    strcpy(name, token);
    check_function_entry(name);
    func_entry *e = new_decl(name);
    char saved[FUNC_NAME_SIZE];
    strcpy(saved, cur_func);
    strcpy(cur_func, name);
    emit_text_name("", name, ":\n");
    if (opt_source_lines) emit_text_name("; function ", name, "\n"); // the body's code follows
    count_label_entry();
    expect_char('(');
    read_number();
    e->nparams = token_value();
    check_calls_before(name, e->nparams);
    expect_char(')');
    skip_ws();
    enter_nesting();
    open_block(BLOCK_FUNCTION, line);
    begin_result_watch();
    int closed_by = compile_block();
    check_result_returned();
    close_block(closed_by);
    leave_nesting();
    emit_op("ret\n");
    if (opt_source_lines) emit_text("; end function\n");
    strcpy(cur_func, saved);
    in_function--;
    set_falls_through(false); // its ret: nothing runs on into what follows
}

// $n=value as a statement. $0 only leaves the value in eax, where ret finds the result.
void compile_param_assign() {
    if (!in_function) fatal("$n variables can be used only in functions");
    next_char();
    read_number();
    uint32_t n = token_value();
    if (cur_char != '=') fatal_expected("'%c'", '=');
    next_char();
    skip_ws();
    compile_expr();
    if (n == 0) {
        note_result_set();
        return;
    }
    note_result_changed(statement_line);
    emit_op_number("mov dword [ebp+", param_offset(n), "],eax\n");
}
