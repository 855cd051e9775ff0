// Functions: the table of definitions, the call sequence, and the $n parameters.
// A caller pushes the arguments left to right, then ebp, sets ebp to esp and calls; parameter n
// of N lies at ebp + (N-n)*4 + 4, computed modulo 2^32. Calls are not checked against the table.

#include "compiler.h"
#include "expr.h"
#include "out.h"
#include "scan.h"
#include "stmt.h"
#include "tables.h"

#include <cstdlib>
#include <cstring>

static const char MODULE_FILE[] = "function.cpp";

char cur_func[FUNC_NAME_SIZE];
static func_entry *func_table[MAX_FUNCTIONS];
static int func_count;
static name_index func_index;

// A new entry for name; a name defined before ends the run. nparams is the caller's to set.
func_entry *new_decl(const char *name) {
    if (index_find(&func_index, name) >= 0) fatal("Trying to declare function %s twice", name);
    if (func_count == MAX_FUNCTIONS)
        fatal("Internal error: Grow MAX_FUNCTIONS in file %s", MODULE_FILE);
    func_entry *e = static_cast<func_entry *>(malloc(sizeof(func_entry)));
    if (!e) fatal("Not enought memory to allocate function table entry");
    e->name = copy_name(name);
    if (!e->name) fatal("Not enought memory to allocate function table entry");
    e->nparams = 0;
    func_table[func_count] = e;
    index_add(&func_index, e->name, func_count);
    func_count++;
    return e;
}

// Empties the function table. The driver never calls it (the table starts empty with the
// process); it serves a second compile in the same process.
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

// The declared parameter count of the function being compiled.
uint32_t GetCurNrParams() {
    int slot = index_find(&func_index, cur_func);
    if (slot < 0)
        fatal("Internal error in file %s, function %s, line %u", MODULE_FILE, "GetCurNrParams",
              33u);
    return func_table[slot]->nparams;
}

// The ebp offset of parameter n.
static uint32_t param_offset(uint32_t n) {
    return (GetCurNrParams() - n) * 4 + 4;
}

// FUNCTION name(count) body END, with the look-ahead after FUNCTION. The body stands where the
// definition stands: nothing jumps around it.
void compile_function() {
    if (in_function) fatal("Cannot declare function inside function");
    in_function++;
    read_name();
    char name[TOKEN_SIZE];
    strcpy(name, token);
    func_entry *e = new_decl(name);
    char saved[FUNC_NAME_SIZE];
    strcpy(saved, cur_func);
    strcpy(cur_func, name);
    emit_line("%s:\n", name);
    expect_char('(');
    read_number();
    e->nparams = token_value();
    expect_char(')');
    skip_ws();
    enter_nesting();
    compile_block();
    leave_nesting();
    emit_insn("ret\n");
    strcpy(cur_func, saved);
    in_function--;
}

// Pushes each argument, left to right, then ebp, and points ebp at the pushed block; ebp moves
// only after the last argument, so a $n argument still reads the caller's own parameters.
// Returns the bytes of arguments pushed.
uint32_t compile_args() {
    uint32_t count = 0;
    if (cur_char != ')') {
        for (;;) {
            count++;
            compile_expr();
            emit_insn("push eax\n");
            skip_ws();
            if (cur_char != ',') break;
            next_char();
            skip_ws();
        }
    }
    emit_insn("push ebp\n");
    emit_insn("mov ebp,esp\n");
    return count * 4;
}

// name(args), with the look-ahead on "("; leaves the callee's result in eax.
void compile_call(const char *name) {
    next_char();
    skip_ws();
    enter_nesting();
    uint32_t bytes = compile_args();
    if (cur_char != ')') fatal_expected("'%c'", ')');
    leave_nesting();
    next_char();
    skip_ws();
    emit_insn("call %s\n", name);
    emit_insn("mov esp,ebp\n");
    emit_insn("pop ebp\n");
    if (bytes) emit_insn("add esp,%u\n", bytes);
}

// $n inside an expression, with the look-ahead on "$"; leaves the parameter in eax.
void compile_param_load() {
    next_char();
    read_number();
    uint32_t n = token_value();
    if (n == 0) fatal("You cannot read $0 because it is function return value");
    emit_insn("mov eax,dword [ebp+%u]\n", param_offset(n));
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
    if (n == 0) return;
    emit_insn("mov dword [ebp+%u],eax\n", param_offset(n));
}
