// Arrays in statements and expressions: the DIM declaration and the element read and store.

#include "account.h"
#include "compiler.h"
#include "expr.h"
#include "out.h"
#include "scan.h"
#include "stmt.h"
#include "tables.h"

#include <cstring>

// DIM name(size): records the array; writes no code. Leaves the look-ahead on the first
// non-blank character after the ")".
void compile_dim() {
    skip_ws();
    read_name();
    account_token(ACCOUNT_DEFINE, NAME_ARRAY);
    skip_ws();
    char name[TOKEN_SIZE];
    strcpy(name, token);
    expect_char('(');
    read_number();
    uint32_t size = token_value();
    skip_ws();
    expect_char(')');
    skip_ws();
    if (size == 0) fatal("Size of array cannot be 0");
    add_array(name, size);
}

// name[index], with the name in token and the look-ahead on "[". A read leaves the element in
// eax; a store also compiles "= value" and writes it.
void compile_array_elem(bool load) {
    char name[TOKEN_SIZE];
    strcpy(name, token);
    enter_nesting();
    expect_char('[');
    compile_expr();
    if (opt_bounds_check) { // a bad index stops the program here, with the index in eax
        emit_op_name("bound eax,[INTERNAL_bounds_", name, "]\n");
        note_checked_array(name);
    }
    expect_char(']');
    leave_nesting();
    if (load) {
        emit_op_name("mov eax,[", name, "+eax*4]\n");
        return;
    }
    expect_char('=');
    emit_op("push eax\n"); // the value may hold calls and reads that change eax and ebx
    compile_expr();
    emit_op("pop ebx\n");
    emit_op_name("mov [", name, "+ebx*4],eax\n");
}
