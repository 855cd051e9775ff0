// INCLUDE: assembly files named in the source, each recorded once, written as include lines
// after the program frame. The compiler never opens them.

#include "account.h"
#include "compiler.h"
#include "out.h"
#include "scan.h"
#include "stmt.h"
#include "tables.h"

#include <cstdlib>
#include <cstring>

static const char MODULE_FILE[] = "include.cpp";

static char *include_table[MAX_INCLUDES];

// Records name unless it is recorded already.
static void add_include(const char *name) {
    for (char *&slot : include_table) {
        if (slot && strcmp(slot, name) == 0) return;
    }
    for (char *&slot : include_table) {
        if (slot) continue;
        slot = copy_name(name);
        if (!slot) fatal("Out of memory");
        return;
    }
    fatal("Internal error: Grow MAX_INCLUDES in file %s", MODULE_FILE);
}

// INCLUDE name or INCLUDE name.ext, upper-cased; only one dot is taken.
void compile_include() {
    read_name();
    if (token[0] == 0) fatal_expected("Name"); // at end of input: no name to include
    size_t at = lookahead_offset() - static_cast<size_t>(token_len);
    uint32_t line = line_no - (cur_char == '\n');
    if (cur_char == '.') {
        char base[TOKEN_SIZE];
        strcpy(base, token);
        next_char();
        read_name();
        if (token[0] == 0) fatal_expected("Name");
        if (strlen(base) + 1 + strlen(token) > TOKEN_SIZE - 1) fatal("Include file name too long");
        size_t n = strlen(base);
        memmove(token + n + 1, token, strlen(token) + 1); // base, a dot and the extension
        memcpy(token, base, n);
        token[n] = '.';
    }
    account_at(ACCOUNT_INCLUDE, 0, line, at, token, strlen(token));
    add_include(token);
}

// Empties the table.
void reset_includes() {
    for (char *&slot : include_table) {
        free(slot); // left by an earlier run in the same process
        slot = nullptr;
    }
}

// Writes one include line per recorded name, in order of first appearance.
void emit_includes() {
    for (char *slot : include_table) {
        if (!slot) continue;
        emit_line(syntax->include_file, slot);
    }
}
