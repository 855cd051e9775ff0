// Run counters of -fprofile: a 64-bit counter in the program's data for each line that has
// statements, for each numbered or named label, and for each call site. corvex-run reads the
// table from the program's memory when the run ends and finds what each counter counts from
// the comment on its increment: "runs" (the line began), "enters" (a jump or a fall arrived at
// a label) or "calls" (the call below it was made). An increment only writes memory and the
// flags but the carry, and no flag is live where one stands: at a statement's start, after a label,
// before a call.

#include "compiler.h"
#include "out.h"
#include "stmt.h"

static uint32_t counter_count;
static uint32_t counted_line; // the one-based line whose runs are counted, 0 before the first

// Forgets the counters of an earlier compile.
void reset_profile() {
    counter_count = 0;
    counted_line = 0;
}

// Writes the increment of the next counter, with the word that says what it counts. Only the
// low half is written on most counts; the jump over the high half's increment (the next
// instruction: 6 bytes in 32-bit code, 5 in 16-bit) is short and nearly always taken.
static void emit_counter(const char *kind, size_t kind_len) {
    uint32_t offset = counter_count++ * 8;
    emit_op_number("inc dword [INTERNAL_run_counts+", offset, "] ; ");
    emit_bytes(kind, kind_len);
    emit_char('\n');
    if (opt_dos_app)
        emit_op("jnz $+7\n");
    else
        emit_op("jnz $+8\n");
    emit_op_number("inc dword [INTERNAL_run_counts+", offset + 4, "]\n");
}

// Counts the runs of the statement's line, once for the first statement on it.
void count_line_runs() {
    if (!opt_profile || statement_line + 1 == counted_line) return;
    counted_line = statement_line + 1;
    emit_counter("runs", 4);
}

// Counts the runs of the line of a statement that begins with keyword kw (NO_KEYWORD for none):
// not for the words that compile to no code of their own, nor for a label's or a FUNCTION's
// line, whose counter follows the label, where a jump or call arrives. ELSE and ENDIF place
// labels, which count the arrivals.
void count_statement_runs(int kw) {
    switch (kw) {
    case KW_LABEL:
    case KW_FUNCTION:
    case KW_ELSE:
    case KW_ENDIF:
    case KW_REM:
    case KW_INCLUDE: return;
    default: count_line_runs();
    }
}

// Counts the arrivals at a label just written: the runs of its line when the label begins the
// line (a jump to it starts the line), else an arrival inside the line.
void count_label_entry() {
    if (!opt_profile) return;
    if (statement_line + 1 != counted_line)
        count_line_runs();
    else
        emit_counter("enters", 6);
}

// Counts the arrivals at a numbered label just written, which stands inside a statement.
void count_block_entry() {
    if (opt_profile) emit_counter("enters", 6);
}

// Counts the call that follows.
void count_call() {
    if (opt_profile) emit_counter("calls", 5);
}

// Writes the table of counters, zero at the start; one even when no line has a counter, so that
// the label stands on data.
void emit_run_counts() {
    if (!opt_profile) return;
    emit_text("INTERNAL_run_counts:\n");
    emit_op_number("times ", (counter_count ? counter_count : 1) * 2, " dd 0\n");
}
