// FOR loop: the variable is set once, the limit is evaluated before every pass, and the
// variable is incremented in memory after each pass. Any two characters stand for TO.

#include "account.h"
#include "compiler.h"
#include "expr.h"
#include "out.h"
#include "scan.h"
#include "stmt.h"
#include "tables.h"

#include <cstring>

// FOR name = start TO limit statements NEXT, with the look-ahead after FOR.
// On return the look-ahead is past NEXT and the blanks after it.
void compile_for() {
    uint32_t line = statement_line;
    open_block(BLOCK_FOR, line);
    uint32_t top_label = new_label();
    uint32_t exit_label = new_label();
    skip_ws();
    read_name();
    account_token(ACCOUNT_DEFINE, NAME_VARIABLE);
    char var[FUNC_NAME_SIZE];
    size_t len = static_cast<size_t>(token_len);
    uint32_t hash = token_hash;
    memcpy(var, token, len + 1);
    skip_ws();
    compile_assign(var, len, hash);
    expr_shape start = last_expr;
    skip_ws();
    skip_keyword(KW_TO); // the two characters are not compared with TO
    skip_ws();
    emit_label(top_label);
    compile_expr();
    if (opt_warnings) check_for_range(start, last_expr);
    emit_op_name("cmp eax,dword [", var, "]\n");
    emit_op_number("jb L", exit_label, "\n");
    skip_ws();
    enter_nesting();
    int closed_by = compile_block();
    leave_nesting();
    skip_ws();
    emit_op_name("inc dword [", var, "]\n");
    emit_op_number("jmp L", top_label, "\n");
    emit_label(exit_label);
    close_block(closed_by);
    if (in_function) // the limit is tested in eax after every pass: the last word is the test's
        set_result_state({false, result_state().holds ? line : result_state().changed_at});
    set_falls_through(true);
}
