// Variable table: one global 32-bit cell per distinct name, in the order of first use.
// The pool at the end of the output declares them; slot 0 is always dummy_variable.

#include "compiler.h"
#include "out.h"
#include "tables.h"

#include <cstdlib>

static const char MODULE_FILE[] = "variable.cpp";

static char *var_names[MAX_VARIABLE];
static int var_count; // slots 0 to var_count-1 are occupied, since none is ever emptied
static name_index var_index;

// Registers name (len characters) unless it is present; its slot is its place in the pool.
void add_var(const char *name, size_t len) {
    add_var_hashed(name, len, hash_name(name, len));
}

// The same, with the name's hash known already (read_name's).
void add_var_hashed(const char *name, size_t len, uint32_t hash) {
    if (index_find_hashed(&var_index, name, len, hash) >= 0) return;
    if (var_count == MAX_VARIABLE)
        fatal("Internal error: Grow MAX_VARIABLE in file %s", MODULE_FILE);
    char *copy = copy_name(name);
    if (!copy) fatal("Internal error: Unable to allocate var_names[%u]", var_count);
    var_names[var_count] = copy;
    index_add(&var_index, copy, len, var_count);
    var_count++;
}

// Empties the table, releasing what an earlier run in the same process left, and registers
// dummy_variable in slot 0.
void reset_vars() {
    for (char *&name : var_names) {
        free(name);
        name = nullptr;
    }
    var_count = 0;
    index_clear(&var_index);
    add_var("dummy_variable", 14);
}

// Writes the pool line of the variable in slot i, in the form the options select.
static void emit_var_line(int i) {
    if (opt_dos_app)
        emit_text_name("", var_names[i], " dd 0\n");
    else if (opt_equ_vars)
        emit_line(syntax->equ_var, var_names[i], 4u * i);
    else
        emit_line(syntax->reserve_named, var_names[i], 1u);
}

// Writes the pool from VAR_POOL_BEGIN to VAR_POOL_END.
void emit_var_pool() {
    emit_text("VAR_POOL_BEGIN:\n");
    for (int i = 0; i < var_count; i++) emit_var_line(i);
    // EQU names take no room themselves; without this the cells would overlap the arrays
    if (opt_equ_vars && !opt_dos_app) emit_line(syntax->reserve, static_cast<unsigned>(var_count));
    emit_text("VAR_POOL_END:\n");
}
