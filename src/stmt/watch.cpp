// What -fwarnings watches while the statements compile: a stack of the blocks still open (beside
// the nesting counters, which alone decide how blocks end), whether control can run from one
// statement into the next, and a FUNCTION body's result register after its last $0=. Nothing
// here changes the output; every warning goes through warn, which prints only with the option.

#include "compiler.h"
#include "out.h"
#include "stmt.h"

uint32_t statement_line;

struct block_entry {
    block_kind kind;
    uint32_t line; // zero-based, where the statement that opened it begins
};

// Blocks nest no deeper than the nesting bound; deeper ones end the run before they matter.
static block_entry blocks[MAX_NESTING + 2];
static int block_count;
static bool falls_through; // control can reach the next statement from the one before it

// The result of the FUNCTION being compiled: whether a $0= was met, and on the path the
// statements compile along, whether eax still holds what the last $0= set.
static bool result_set;
static result_watch result;

// Puts the watch back to its start; reset_compiler_state calls it before every compile.
void reset_watch() {
    statement_line = 0;
    block_count = 0;
    falls_through = true; // the frame runs into the first statement
    begin_result_watch();
}

// A block of kind opened by the statement at line.
void open_block(block_kind kind, uint32_t line) {
    if (block_count < MAX_NESTING + 2) blocks[block_count] = {kind, line};
    block_count++;
}

// Closes the innermost block; closer is the keyword that ended it (NO_KEYWORD at end of input).
void close_block(int closer) {
    block_count--;
    if (closer != NO_KEYWORD || block_count >= MAX_NESTING + 2) return;
    const block_entry &b = blocks[block_count];
    if (b.kind == BLOCK_IF) warn(b.line, "IF without ENDIF: its block runs to the end of the file");
    if (b.kind == BLOCK_FOR) warn(b.line, "FOR without NEXT: its loop runs to the end of the file");
    if (b.kind == BLOCK_FUNCTION)
        warn(b.line, "FUNCTION %s without END: its body runs to the end of the file", cur_func);
}

// EXIT at the statement line: inside an IF or a FOR it ends that block, not the function.
void check_exit() {
    if (block_count == 0 || block_count > MAX_NESTING + 2) return;
    block_kind kind = blocks[block_count - 1].kind;
    if (kind == BLOCK_IF)
        warn(statement_line,
             "EXIT inside an IF ends the IF's part, not FUNCTION %s: the IF's ENDIF then ends "
             "the function, and what follows it is main-program code",
             cur_func);
    if (kind == BLOCK_FOR)
        warn(statement_line,
             "EXIT inside a FOR ends the loop's body, not FUNCTION %s: the loop's NEXT then ends "
             "the function, and what follows it is main-program code",
             cur_func);
}

// Whether control can run from the last statement into the next one, and the setter for the
// statements that decide it.
bool can_fall_through() {
    return falls_through;
}

void set_falls_through(bool open) {
    falls_through = open;
}

// A FUNCTION definition named name at the statement line: the code before it must not run into
// its body, since nothing jumps around it. A library has no main program.
void check_function_entry(const char *name) {
    if (falls_through && !opt_library)
        warn(statement_line,
             "the main program runs into FUNCTION %s here: put END or HALT before the "
             "functions",
             name);
}

// The start of a FUNCTION body: no result is set yet.
void begin_result_watch() {
    result_set = false;
    result = {false, NO_LINE};
}

// $0=: eax holds the result from here on.
void note_result_set() {
    if (!in_function) return;
    result_set = true;
    result = {true, NO_LINE};
}

// A statement at line that leaves another value in eax: the first after the last $0= is the one
// to blame.
void note_result_changed(uint32_t line) {
    if (!in_function || !result.holds) return;
    result = {false, line};
}

// The watch along the current path, to be set again for another path from the same point.
result_watch result_state() {
    return result;
}

void set_result_state(result_watch w) {
    result = w;
}

// Where two paths meet: eax holds the result only when it does on both.
result_watch merge_results(result_watch a, result_watch b) {
    if (!a.holds) return a;
    return b;
}

// The function returns here (EXIT, or the end of its body): a change after the last $0=
// replaces the result the caller gets. Nothing runs on along this path afterwards.
void check_result_returned() {
    if (result_set && !result.holds && result.changed_at != NO_LINE)
        warn(result.changed_at,
             "this statement changes the result that $0= set: FUNCTION %s returns what eax "
             "holds at its end, so make $0= its last statement",
             cur_func);
    result = {true, NO_LINE};
}
