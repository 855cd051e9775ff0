// IF statement: one unsigned comparison, one conditional jump to the else label, and the
// then-part and else-part compiled by the statement loop.

#include "compiler.h"
#include "expr.h"
#include "out.h"
#include "scan.h"
#include "stmt.h"
#include "tables.h"

#include <cstring>

static const char *const if_types[] = {"EQ", "NE", "BG", "LW", "BE", "LE"};

// Each jump is taken when its relation does not hold (unsigned).
static const char *const if_jumps[] = {
    "jne L", "je L", "jbe L", "jnb L", "jb L", "ja L",
};

// The comparison code whose two letters begin token; a word of one letter matches none.
static int check_if_token() {
    for (int i = 0; i < 6; i++)
        if (strncmp(if_types[i], token, 2) == 0) return i;
    fatal("Unknown if type %s. (EQ ==, NE !=, BG >, LW <, BE >=, LE <=)", token);
}

// IF left op right [THEN] statements [ELSE statements] ENDIF, with the look-ahead after IF.
// On return the closing keyword (ENDIF, or whatever closed the else-part) has been consumed.
void compile_if() {
    uint32_t line = statement_line;
    open_block(BLOCK_IF, line);
    skip_ws();
    compile_expr();
    expr_shape left = last_expr;
    emit_op("push eax\n"); // a call in the right operand may change every register
    skip_ws();
    read_name();
    int op = check_if_token();
    uint32_t end_label = new_label();
    uint32_t else_label = new_label();
    skip_ws();
    compile_expr();
    if (opt_warnings) check_if_operands(left, op, last_expr);
    emit_op("pop ebx\n");
    emit_op("cmp ebx,eax\n");
    emit_parts_number(true, if_jumps[op], strlen(if_jumps[op]), else_label, "\n", 1);
    skip_ws();
    enter_nesting();
    set_falls_through(true);
    result_watch before = result_state();
    int closed_by = compile_block();
    bool reaches_end = can_fall_through() || closed_by != KW_ELSE; // without ELSE: the jump
    result_watch after_then = result_state(), after_else = before;
    emit_op_number("jmp L", end_label, "\n");
    emit_label(else_label);
    if (closed_by == KW_ELSE) {
        set_falls_through(true);
        set_result_state(before);
        closed_by = compile_block();
        reaches_end = reaches_end || can_fall_through();
        after_else = result_state();
    }
    set_result_state(merge_results(after_then, after_else));
    leave_nesting();
    emit_label(end_label);
    close_block(closed_by);
    set_falls_through(reaches_end);
}
