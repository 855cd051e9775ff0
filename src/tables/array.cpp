// Arrays: DIM declarations, element reads and stores, and the reservations at the end of the
// output. Element accesses write the name into the instruction without looking it up.

#include "compiler.h"
#include "expr.h"
#include "out.h"
#include "scan.h"
#include "stmt.h"
#include "tables.h"

#include <cstdlib>
#include <cstring>

static const char MODULE_FILE[] = "array.cpp";

struct array_entry {
    char *name;    // null in a free entry
    uint32_t size; // elements, kept unsigned; 0 in a free entry
};

static array_entry arrays[MAX_ARRAYS];

// DIM name(size): records the array; writes no code. Leaves the look-ahead after the ")".
void compile_dim() {
    skip_ws();
    read_name();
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
    for (array_entry &a : arrays) {
        if (a.name || a.size) continue;
        a.name = copy_name(name);
        if (!a.name) fatal("Out of memory");
        a.size = size;
        return;
    }
    fatal("No more free entries in table arrays[], grow MAX_ARRAYS, file %s", MODULE_FILE);
}

// name[index], with the name in token and the look-ahead on "[". A read leaves the element in
// eax; a store also compiles "= value" and writes it.
void compile_array_elem(bool load) {
    char name[TOKEN_SIZE];
    strcpy(name, token);
    enter_nesting();
    expect_char('[');
    compile_expr();
    expect_char(']');
    leave_nesting();
    if (load) {
        emit_insn("mov eax,[%s+eax*4]\n", name);
        return;
    }
    expect_char('=');
    emit_insn("push eax\n"); // the value may hold calls and reads that change eax and ebx
    compile_expr();
    emit_insn("pop ebx\n");
    emit_insn("mov [%s+ebx*4],eax\n", name);
}

// Empties the table.
void reset_arrays() {
    for (array_entry &a : arrays) {
        free(a.name); // left by an earlier run in the same process
        a = array_entry{nullptr, 0};
    }
}

// Writes one reservation per array in declaration order and empties the table.
void emit_arrays() {
    for (array_entry &a : arrays) {
        if (!a.name) continue;
        if (a.size == 0) fatal("Array list is corrupted");
        emit_line(opt_fasm ? "%s: rd %u\n" : "%s: resd %u\n", a.name, a.size);
        free(a.name);
        a = array_entry{nullptr, 0};
    }
}
