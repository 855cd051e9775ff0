// With -fwarnings, each call's argument count against the FUNCTION of that name: at once when the
// function is defined already, else when its definition comes. A call of a name the program never
// defines is left alone (a routine of an INCLUDEd file, which the compiler never opens).

#include "compiler.h"
#include "out.h"
#include "stmt.h"
#include "tables.h"

#include <cstdlib>
#include <cstring>

struct pending_call {
    int name; // index into pending_names
    uint32_t args;
    uint32_t line; // zero-based, where the call's "(" stands
};

// Calls of names not defined when they were compiled, most of them calls of library routines,
// so each distinct name is kept once. Past MAX_VARIABLE distinct names the calls of further ones
// go unchecked: the warning is a help, not a limit of the language.
static pending_call *pending;
static size_t pending_count;
static size_t pending_room;
static char *pending_names[MAX_VARIABLE];
static int pending_name_count;
static name_index pending_index;

// Empties the list of calls waiting for their definition.
void reset_call_checks() {
    for (int i = 0; i < pending_name_count; i++) free(pending_names[i]);
    pending_name_count = 0;
    index_clear(&pending_index);
    free(pending);
    pending = nullptr;
    pending_count = pending_room = 0;
}

// Warns at the call's line when its argument count is not the declared one.
static void compare_args(const char *name, uint32_t nparams, uint32_t args, uint32_t line) {
    if (args == nparams) return;
    warn(line, "FUNCTION %s takes %u argument%s, this call passes %u", name, nparams,
         nparams == 1 ? "" : "s", args);
}

// Keeps a call for the definition that may come later.
static void keep_call(const char *name, uint32_t args, uint32_t line) {
    int slot =
        add_distinct_name(pending_names, &pending_name_count, MAX_VARIABLE, &pending_index, name);
    if (slot < 0) return;
    if (pending_count == pending_room) {
        size_t room = pending_room ? 2 * pending_room : 64;
        void *grown = realloc(pending, room * sizeof(pending_call));
        if (!grown) fatal("Out of memory");
        pending = static_cast<pending_call *>(grown);
        pending_room = room;
    }
    pending[pending_count++] = {slot, args, line};
}

// A call of name with args arguments, whose "(" stands at line.
void check_call_args(const char *name, uint32_t args, uint32_t line) {
    if (!opt_warnings) return;
    uint32_t nparams = 0;
    if (find_function(name, &nparams))
        compare_args(name, nparams, args, line);
    else
        keep_call(name, args, line);
}

// The definition of name with nparams parameters: the calls compiled before it are checked now.
void check_calls_before(const char *name, uint32_t nparams) {
    int slot = index_find(&pending_index, name, strlen(name));
    if (slot < 0) return;
    for (size_t i = 0; i < pending_count; i++)
        if (pending[i].name == slot) compare_args(name, nparams, pending[i].args, pending[i].line);
}
