// What -fwarnings notices of the slips beginners make with values: a string compared as if its
// text were its value, a comparison the unsigned numbers decide beforehand, a FOR that never
// runs, a print routine given the other kind of value, and the main program running into a
// GOSUB's LABEL. The expression compiler records the shape of each expression it compiles;
// nothing here changes the output.

#include "compiler.h"
#include "out.h"
#include "scan.h"
#include "stmt.h"
#include "tables.h"

#include <cstdlib>
#include <cstring>

expr_shape last_expr;

// Variables whose last assignment (in the program's text) was a string literal.
static char *string_vars[MAX_VARIABLE];
static bool holds_string[MAX_VARIABLE];
static int string_var_count;
static name_index string_var_index;

// LABELs the main program runs into, and the names GOSUB calls, each kept once. Past the
// capacity further names go unchecked: the warning is a help, not a limit of the language.
static char *label_names[MAX_LABELS];
static uint32_t label_lines[MAX_LABELS]; // NO_LINE: not run into, or warned of already
static int label_name_count;
static name_index label_name_index;
static char *gosub_names[MAX_LABELS];
static int gosub_count;
static name_index gosub_index;

// Empties a list of names.
static void clear_names(char **names, int *count, name_index *ix) {
    for (int i = 0; i < *count; i++) free(names[i]);
    *count = 0;
    index_clear(ix);
}

// Puts the watch back to its start; reset_compiler_state calls it before every compile.
void reset_slips() {
    last_expr = {EXPR_OTHER, 0, false};
    clear_names(string_vars, &string_var_count, &string_var_index);
    clear_names(label_names, &label_name_count, &label_name_index);
    clear_names(gosub_names, &gosub_count, &gosub_index);
}

// The value of the literal read_number left in token, decimal or 0x hexadecimal.
static uint32_t literal_value() {
    if (token[0] != '0' || (token[1] != 'x' && token[1] != 'X')) return token_value();
    uint32_t value = 0;
    for (const char *p = token + 2; *p; p++) {
        char c = *p;
        uint32_t digit = c <= '9' ? static_cast<uint32_t>(c - '0')
                                  : static_cast<uint32_t>((c | 0x20) - 'a' + 10);
        value = value * 16 + digit;
    }
    return value;
}

// The expression so far is the literal in token, negated when negative.
void note_number(bool negative) {
    uint32_t v = literal_value();
    last_expr = {EXPR_NUMBER, negative ? 0u - v : v, negative};
}

void note_string() {
    last_expr = {EXPR_STRING, 0, false};
}

void note_other() {
    last_expr.kind = EXPR_OTHER;
}

// The expression so far is the variable name: a string when its last assignment gave it one.
void note_variable(const char *name, size_t len) {
    last_expr.kind = EXPR_OTHER;
    if (!opt_warnings || string_var_count == 0) return;
    int slot = index_find(&string_var_index, name, len);
    if (slot >= 0 && holds_string[slot]) last_expr.kind = EXPR_STRING_VAR;
}

// The variable name was just given the value of last_expr.
void note_assigned(const char *name) {
    if (!opt_warnings) return;
    bool text = last_expr.kind == EXPR_STRING || last_expr.kind == EXPR_STRING_VAR;
    int slot = index_find(&string_var_index, name, strlen(name));
    if (slot < 0 && text)
        slot = add_distinct_name(string_vars, &string_var_count, MAX_VARIABLE, &string_var_index,
                                 name);
    if (slot >= 0) holds_string[slot] = text;
}

static bool is_text(expr_shape s) {
    return s.kind == EXPR_STRING || s.kind == EXPR_STRING_VAR;
}

static bool is_constant(expr_shape s, uint32_t value) {
    return s.kind == EXPR_NUMBER && s.value == value;
}

static const char SIGNED_PRINT[] = "PRINTINT(n) (INCLUDE FORMAT.INC) prints a number with its sign";

// An IF's left operand, its comparison (the index of EQ NE BG LW BE LE) and its right operand.
void check_if_operands(expr_shape left, int op, expr_shape right) {
    // a string against 0 asks whether a variable holds one yet
    if ((is_text(left) && !is_constant(right, 0)) || (is_text(right) && !is_constant(left, 0))) {
        warn(statement_line,
             "a string's value is the address of its text, so this IF compares addresses, not "
             "text: STRCOMP(A,B) EQ 0 (INCLUDE MEMORY.INC) tells whether two texts are the same");
        return;
    }
    enum { EQ, NE, BG, LW, BE, LE };
    bool never = (op == LW && is_constant(right, 0)) || (op == BG && is_constant(left, 0));
    bool always = (op == BE && is_constant(right, 0)) || (op == LE && is_constant(left, 0));
    if (never || always) {
        warn(statement_line, "this comparison %s holds: numbers are unsigned here, so %s; %s",
             never ? "never" : "always", never ? "none is below 0" : "every one is 0 or above",
             SIGNED_PRINT);
        return;
    }
    if (op >= BG && ((left.kind == EXPR_NUMBER && left.negative) ||
                     (right.kind == EXPR_NUMBER && right.negative))) {
        uint32_t v = left.kind == EXPR_NUMBER && left.negative ? left.value : right.value;
        warn(statement_line,
             "numbers are unsigned here: -%u stands for %u, above every positive number, so this "
             "comparison does not test the sign; %s",
             0u - v, v, SIGNED_PRINT);
    }
}

// A FOR's start and limit: constants with the start above the limit make a loop that never
// runs.
void check_for_range(expr_shape start, expr_shape limit) {
    if (start.kind != EXPR_NUMBER || limit.kind != EXPR_NUMBER || start.value <= limit.value)
        return;
    if (start.negative)
        warn(statement_line,
             "this loop never runs: its start -%u is %u here (numbers are unsigned), above its "
             "limit %u, and FOR only counts up; to count down, set the variable and use LABEL, "
             "IF and GOTO",
             0u - start.value, start.value, limit.value);
    else
        warn(statement_line,
             "this loop never runs: its start %u is above its limit %u, and FOR only counts up; "
             "to count down, set the variable and use LABEL, IF and GOTO",
             start.value, limit.value);
}

// A call of name at line with args arguments, the first of the shape arg.
void check_print_arg(const char *name, uint32_t args, expr_shape arg, uint32_t line) {
    if (args != 1) return;
    if (strcmp(name, "PRINTNUM") == 0 && is_text(arg))
        warn(line, "PRINTNUM prints a number, and a string's value is its address: PRINTSTR prints "
                   "its text");
    if (strcmp(name, "PRINTSTR") == 0 && arg.kind == EXPR_NUMBER)
        warn(line,
             "PRINTSTR prints the text at an address, and %u is a number: PRINTNUM(%u) prints it",
             arg.value, arg.value);
}

static void warn_runs_into(const char *name, uint32_t line) {
    warn(line,
         "the main program runs into LABEL %s here, which GOSUB calls: put END before it, so "
         "that only GOSUB reaches it and its RETURN has a GOSUB to return to",
         name);
}

// A LABEL name at the statement line, before the statement loop marks it as reachable.
void check_label_entry(const char *name) {
    if (!opt_warnings || in_function || !can_fall_through() || opt_library) return;
    if (index_find(&gosub_index, name, strlen(name)) >= 0) {
        warn_runs_into(name, statement_line);
        return;
    }
    int slot =
        add_distinct_name(label_names, &label_name_count, MAX_LABELS, &label_name_index, name);
    if (slot >= 0) label_lines[slot] = statement_line;
}

// A GOSUB of name: a LABEL of that name the main program ran into is warned of now.
void note_gosub(const char *name) {
    if (!opt_warnings) return;
    add_distinct_name(gosub_names, &gosub_count, MAX_LABELS, &gosub_index, name);
    int slot = index_find(&label_name_index, name, strlen(name));
    if (slot < 0 || label_lines[slot] == NO_LINE) return;
    warn_runs_into(name, label_lines[slot]);
    label_lines[slot] = NO_LINE;
}

// END at the statement line, with the look-ahead after it: END IF on one line is the ENDIF of
// another BASIC, which compiles here as END and the start of another IF.
void check_end_if() {
    if (!opt_warnings) return;
    const char *p = src_pos - 1; // the look-ahead's own byte
    while (*p == ' ' || *p == '\t') p++;
    if ((p[0] | 0x20) != 'i' || (p[1] | 0x20) != 'f') return;
    char after = p[2];
    if ((after >= 'A' && after <= 'Z') || (after >= 'a' && after <= 'z') ||
        (after >= '0' && after <= '9') || after == '_')
        return;
    warn(statement_line, "END IF is written ENDIF here, one word: this reads as END, then the "
                         "start of another IF");
}

// A call of name at line: a name that DIM declares is an array, whose elements take brackets.
void check_array_call(const char *name, uint32_t line) {
    uint32_t size = 0;
    if (!opt_warnings || !find_array_size(name, &size)) return;
    warn(line,
         "%s is an array: its elements are %s[0] to %s[%u], in brackets; %s(...) calls a "
         "FUNCTION",
         name, name, name, size - 1, name);
}
