// String literal table: one labelled, zero-terminated text per literal in the source, with the
// compiler's signature as literal 0. Equal texts are not merged.

#include "out.h"
#include "tables.h"

#include <cstdlib>
#include <cstring>

static const char MODULE_FILE[] = "strings.cpp";
static const char SIGNATURE_TEXT[] = "Compiled with CorvexBASIC Compiler";

static char *string_table[MAX_STRINGS];
static uint32_t string_count;

// Stores a copy of text in the next slot and returns the slot's index.
uint32_t add_string(const char *text) {
    // Unlike the other tables' message this one ends in its own line end, so an empty line
    // follows the diagnostic; tools match that, so it stays.
    if (string_count == MAX_STRINGS)
        fatal("Internal error: Grow MAX_STRINGS in file %s\n", MODULE_FILE);
    char *copy = copy_name(text);
    if (!copy) fatal("Out of memory");
    string_table[string_count] = copy;
    return string_count++;
}

// Empties the table and stores the signature as literal 0.
void reset_strings() {
    for (char *&text : string_table) {
        free(text); // left by an earlier run in the same process
        text = nullptr;
    }
    string_count = 0;
    add_string(SIGNATURE_TEXT);
}

// Bytes below 32 other than TAB would break the quoted text (a line end splits the line), so
// they are written as numbers.
static bool is_control(unsigned char c) {
    return c < 32 && c != '\t';
}

// Writes the text as quoted runs and numbers joined by commas, with no empty quoted run.
static void emit_split_text(const char *text) {
    emit_op("db ");
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    bool first = true;
    while (*p) {
        if (!first) emit_char(',');
        first = false;
        if (is_control(*p)) {
            emit_line("%u", static_cast<unsigned>(*p++));
            continue;
        }
        emit_char('"');
        while (*p && !is_control(*p)) emit_char(static_cast<char>(*p++));
        emit_char('"');
    }
    emit_text(",0\n");
}

// Writes the data line of one literal.
static void emit_text(const char *text) {
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p; p++) {
        if (is_control(*p)) {
            emit_split_text(text);
            return;
        }
    }
    emit_op_name("db \"", text, "\",0\n");
}

// Writes every literal as its _LC label and its data line.
void emit_strings() {
    for (uint32_t i = 0; i < string_count; i++) {
        emit_text_number("_LC", i, ":\n");
        emit_text(string_table[i]);
    }
}
