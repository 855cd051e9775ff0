// Expression compiler: recursive descent over the look-ahead, writing accumulator-and-stack code
// at once. Every construct leaves its value in eax; a pending left operand waits on the stack.
// Blanks are skipped after "=", an infix operator, "(", "[", ",", ")" and "]", and before ","
// and a call's ")"; so a blank ends the expression only after a name, a number or a string.

#include "expr.h"
#include "account.h"
#include "compiler.h"
#include "out.h"
#include "scan.h"
#include "stmt.h"
#include "tables.h"

#include <cstring>

static char literal_buf[LITERAL_SIZE];

static void compile_term();

// With -foverflow-check, the result that the flags say left 32 bits stops the program here:
// ok_jump (a two-letter jump) skips the stop when the result is whole. The comment after the
// stop names the operator, so that the runner can tell an overflow from another fault.
static void emit_overflow_stop(const char *ok_jump, const char *op) {
    emit_parts_name(true, "", 0, ok_jump, strlen(ok_jump), " short $+4\n", 11);
    emit_op_name("ud2 ; overflow of ", op, "\n");
}
static void compile_unary();
static void compile_factor();
static void compile_primary();

// expr -> term { ("+" | "-") term }
// Leaves the value in eax; the look-ahead is the first character after the expression.
void compile_expr() {
    compile_term();
    while (cur_char == '+' || cur_char == '-') {
        char op = cur_char;
        // 0-N is how a program writes a value below zero: it asks for the wrap-around
        bool wraps = last_expr.kind == EXPR_NUMBER && last_expr.value == 0;
        emit_op("push eax\n");
        next_char();
        skip_ws();
        compile_term();
        if (op == '+') {
            emit_op("add eax,dword [esp]\n");
            if (opt_overflow_check) emit_overflow_stop("jnc", "+");
        } else {
            if (opt_overflow_check && !wraps) { // the right operand above the left
                emit_op("cmp eax,dword [esp]\n");
                emit_overflow_stop("jna", "-");
            }
            emit_op("sub eax,dword [esp]\n"); // right minus left ...
            emit_op("neg eax\n");             // ... turned into left minus right
        }
        emit_op("add esp,4\n");
        note_other();
    }
}

// term -> unary { ("*" | "/") factor }
// Leaves the value in eax; the look-ahead is the first character after the term.
static void compile_term() {
    compile_unary();
    while (cur_char == '*' || cur_char == '/') {
        char op = cur_char;
        emit_op("push eax\n");
        next_char();
        skip_ws();
        compile_factor();
        if (op == '*') {
            emit_op("mul dword [esp]\n");
            if (opt_overflow_check) emit_overflow_stop("jnc", "*");
        } else {
            emit_op("xchg dword [esp],eax\n");
            emit_op("xor edx,edx\n"); // div takes edx:eax; a stale high half gives a wrong
                                      // quotient or a divide fault
            emit_op("div dword [esp]\n");
        }
        emit_op("add esp,4\n");
        note_other();
    }
}

// unary -> ["+"] ["-"] factor; a "-" before a decimal literal folds into the constant.
// No blank is skipped after a sign.
static void compile_unary() {
    if (cur_char == '+') next_char();
    if (cur_char != '-') {
        compile_factor();
        return;
    }
    next_char();
    if (is_digit(cur_char)) {
        read_number();
        emit_op_name("mov eax,-", token, "\n");
        note_number(true);
        return;
    }
    compile_factor();
    emit_op("neg eax\n");
    note_other();
}

// factor -> "(" expr ")" | primary | number
// Anything that starts no operand goes to read_number, which reports the missing digit.
static void compile_factor() {
    if (cur_char == '(') {
        next_char();
        skip_ws();
        enter_nesting();
        compile_expr();
        if (cur_char != ')') fatal_expected("'%c'", ')');
        leave_nesting();
        next_char();
        skip_ws();
        return;
    }
    if (is_name_start(cur_char) || (cur_char == '$' && in_function) || cur_char == '"') {
        compile_primary();
        return;
    }
    read_number();
    emit_parts_name(true, "mov eax,", 8, token, static_cast<size_t>(token_len), "\n", 1);
    note_number(false);
}

// Reads the text up to the closing quote into literal_buf and leaves its address in eax.
// The look-ahead is the character after the closing quote.
static void compile_string_literal() {
    memset(literal_buf, 0, sizeof literal_buf);
    int len = 0;
    for (;;) {
        next_char();
        if (cur_char == '"') break;
        if (cur_char == 0) fatal("End of file in string literal");
        if (len == LITERAL_SIZE - 1) fatal("String literal too long");
        literal_buf[len++] = cur_char;
    }
    next_char();
    emit_op_number("mov eax,_LC", add_string(literal_buf), "\n");
    note_string();
}

// primary -> string | "$" number | name "[" expr "]" | name "(" args ")" | name
// Leaves the value in eax; the character after a name decides what the name is.
static void compile_primary() {
    if (cur_char == '"') {
        compile_string_literal();
        return;
    }
    if (cur_char == '$') {
        compile_param_load();
        note_other();
        return;
    }
    read_name();
    account_token(ACCOUNT_USE, cur_char == '['   ? NAME_ARRAY
                               : cur_char == '(' ? NAME_CALL
                                                 : NAME_VARIABLE);
    if (cur_char == '[') {
        compile_array_elem(true);
        note_other();
        return;
    }
    if (cur_char == '(') {
        char name[FUNC_NAME_SIZE]; // the arguments overwrite token
        memcpy(name, token, static_cast<size_t>(token_len) + 1);
        compile_call(name);
        note_other();
        return;
    }
    size_t len = static_cast<size_t>(token_len);
    emit_parts_name(true, "mov eax,dword [", 15, token, len, "]\n", 2);
    add_var_hashed(token, len, token_hash);
    note_variable(token, len);
}

// target "=" expr: stores the value into the variable target, registered after every variable
// the expression names. Blanks before "=" are the caller's business.
void compile_assign(const char *target, size_t len, uint32_t hash) {
    if (cur_char == '(') fatal_expected("Name");
    if (cur_char != '=') fatal_expected("'%c'", '=');
    next_char();
    skip_ws();
    compile_expr();
    emit_op_name("mov dword [", target, "],eax\n");
    add_var_hashed(target, len, hash);
    note_assigned(target);
}
