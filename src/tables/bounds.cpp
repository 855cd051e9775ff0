// Bounds of the arrays that -fbounds-check guards: each name an element access uses gets a pair
// of signed 32-bit bounds, "INTERNAL_bounds_NAME dd 0,SIZE-1", which the access's bound
// instruction compares its index with. A name that no DIM declares has no size to check against:
// its pair is the whole signed range, so that its accesses behave as without the option.

#include "compiler.h"
#include "out.h"
#include "tables.h"

#include <cstdlib>
#include <cstring>

static const char MODULE_FILE[] = "bounds.cpp";

static char *checked[MAX_CHECKED]; // the names, in the order of their first access
static int checked_count;
static name_index checked_index;

// Empties the table.
void reset_bounds() {
    for (int i = 0; i < checked_count; i++) free(checked[i]);
    checked_count = 0;
    index_clear(&checked_index);
}

// Records that an access to the array name is checked.
void note_checked_array(const char *name) {
    if (add_distinct_name(checked, &checked_count, MAX_CHECKED, &checked_index, name) < 0)
        fatal("Internal error: Grow MAX_CHECKED in file %s", MODULE_FILE);
}

// Writes each checked name's pair of bounds: initialised data, so it stands before the pool and
// the arrays, which are only reserved.
void emit_bounds() {
    for (int i = 0; i < checked_count; i++) {
        uint32_t size = 0;
        emit_text_name("INTERNAL_bounds_", checked[i], " dd ");
        if (!find_array_size(checked[i], &size)) {
            emit_text("0x80000000,0x7FFFFFFF\n");
            continue;
        }
        // sizes past the signed range cannot be compared; no image holds such an array anyway
        uint32_t last = size - 1 > 0x7FFFFFFFu ? 0x7FFFFFFFu : size - 1;
        emit_text_number("0,", last, "\n");
    }
}
