// Array table: the arrays DIM declares, in declaration order, and their reservations at the end
// of the output. Element accesses write the name into the instruction without looking it up.

#include "compiler.h"
#include "out.h"
#include "tables.h"

#include <cstdlib>
#include <cstring>

static const char MODULE_FILE[] = "array.cpp";

struct array_entry {
    char *name;    // null in a free entry
    uint32_t size; // elements, kept unsigned; 0 in a free entry
};

static array_entry arrays[MAX_ARRAYS];

// Records an array of size elements (never 0) in the first free entry.
void add_array(const char *name, uint32_t size) {
    for (array_entry &a : arrays) {
        if (a.name || a.size) continue;
        a.name = copy_name(name);
        if (!a.name) fatal("Out of memory");
        a.size = size;
        return;
    }
    fatal("No more free entries in table arrays[], grow MAX_ARRAYS, file %s", MODULE_FILE);
}

// Whether a DIM declared name, and the size its first DIM gave.
bool find_array_size(const char *name, uint32_t *size) {
    for (const array_entry &a : arrays) {
        if (!a.name || strcmp(a.name, name) != 0) continue;
        *size = a.size;
        return true;
    }
    return false;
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
        emit_line(syntax->reserve_named, a.name, a.size);
        free(a.name);
        a = array_entry{nullptr, 0};
    }
}
