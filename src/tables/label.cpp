// Labels: numbered labels for IF and FOR, and the table of named labels, kept only to refuse
// a name declared twice. Jump targets are never looked up in it.

#include "out.h"
#include "stmt.h"
#include "tables.h"

#include <cstdlib>
#include <cstring>

static const char MODULE_FILE[] = "label.cpp";

static uint32_t label_counter;
static char *label_table[MAX_LABELS];
static int label_count;
static name_index label_index;

// Hands out the next numbered label, starting at 1.
uint32_t new_label() {
    return ++label_counter;
}

// Writes the definition of numbered label n.
void emit_label(uint32_t n) {
    emit_text_number("L", n, ":\n");
    count_block_entry();
}

// Records a named label; a second declaration of the same name ends the run.
void declare_label(const char *name) {
    if (index_find(&label_index, name, strlen(name)) >= 0) fatal("Label %s declared twice", name);
    if (label_count == MAX_LABELS)
        fatal("Internal error: Increase MAX_LABELS in file %s", MODULE_FILE);
    char *copy = copy_name(name);
    if (!copy) fatal("Out of memory");
    label_table[label_count] = copy;
    index_add(&label_index, copy, strlen(copy), label_count);
    label_count++;
}

// Sets the counter back to 0 and empties the table.
void reset_labels() {
    label_counter = 0;
    for (char *&name : label_table) {
        free(name); // left by an earlier run in the same process
        name = nullptr;
    }
    label_count = 0;
    index_clear(&label_index);
}
