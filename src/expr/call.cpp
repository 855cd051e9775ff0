// Calls and parameter loads inside expressions: the call sequence of the calling convention
// (src/stmt/function.cpp describes it) and the $n reads.

#include "account.h"
#include "compiler.h"
#include "expr.h"
#include "out.h"
#include "scan.h"
#include "stmt.h"

#include <cstring>

// Pushes each argument, left to right, then ebp, and points ebp at the pushed block; ebp moves
// only after the last argument, so a $n argument still reads the caller's own parameters.
// Returns the bytes of arguments pushed; *first is the first argument's shape.
static uint32_t compile_args(expr_shape *first) {
    uint32_t count = 0;
    if (cur_char != ')') {
        for (;;) {
            count++;
            compile_expr();
            if (count == 1) *first = last_expr;
            emit_op("push eax\n");
            skip_ws();
            if (cur_char != ',') break;
            next_char();
            skip_ws();
        }
    }
    emit_op("push ebp\n");
    emit_op("mov ebp,esp\n");
    return count * 4;
}

// name(args), with the look-ahead on "("; leaves the callee's result in eax.
void compile_call(const char *name) {
    uint32_t line = line_no;                       // the "(" stands on the call's line
    size_t at = lookahead_offset() - strlen(name); // the name ends at the "("
    next_char();
    skip_ws();
    enter_nesting();
    expr_shape first = {EXPR_OTHER, 0, false};
    uint32_t bytes = compile_args(&first);
    if (cur_char != ')') fatal_expected("'%c'", ')');
    leave_nesting();
    next_char();
    skip_ws();
    check_call_args(name, bytes / 4, line);
    account_at(ACCOUNT_ARGUMENTS, static_cast<int>(bytes / 4), line, at, name, strlen(name));
    if (opt_warnings) check_print_arg(name, bytes / 4, first, line);
    check_array_call(name, line);
    count_call();
    emit_op_name("call ", name, "\n");
    emit_op("mov esp,ebp\n");
    emit_op("pop ebp\n");
    if (bytes) emit_op_number("add esp,", bytes, "\n");
}

// $n inside an expression, with the look-ahead on "$"; leaves the parameter in eax.
void compile_param_load() {
    next_char();
    read_number();
    uint32_t n = token_value();
    if (n == 0) fatal("You cannot read $0 because it is function return value");
    emit_op_number("mov eax,dword [ebp+", param_offset(n), "]\n");
}
