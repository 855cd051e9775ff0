// The account of what the compiler reads: each statement's start, the names it defines and uses,
// the blocks it opens and closes, the INCLUDEs, the warnings and the stop. Nothing in it changes
// the output; with -faccount it is written to standard error, and a front end that links the
// compiler can take it in-process instead (read_text).
#pragma once

#include <cstddef>
#include <cstdint>

enum account_what {
    ACCOUNT_STATEMENT, // a statement begins at
    ACCOUNT_KEYWORD,   // its first word is the keyword kind
    ACCOUNT_DEFINE,  // a name of kind is given a value or a place: A=, FOR A, DIM, LABEL, FUNCTION
    ACCOUNT_USE,     // a name of kind is read, jumped to or called
    ACCOUNT_OPEN,    // the keyword kind opens a block: IF, FOR, FUNCTION, ASMBEGIN
    ACCOUNT_CLOSE,   // the keyword kind ends the running block: ELSE, ENDIF, NEXT, END, ...
    ACCOUNT_INCLUDE, // INCLUDE of the file text (upper case, as recorded)
    ACCOUNT_WARNING, // a warning at line (at unknown)
    ACCOUNT_NOTICE,  // the notice text, printed without a line
    ACCOUNT_STOP,    // the error text ended the compile; line is the one the compiler names
    ACCOUNT_ARGUMENTS, // the call of the name text at ends, with kind arguments
};

enum name_kind { NAME_VARIABLE, NAME_ARRAY, NAME_LABEL, NAME_FUNCTION, NAME_CALL };

constexpr size_t NO_OFFSET = ~size_t(0);

struct account_event {
    account_what what;
    int kind;         // a name_kind, or a keyword_index
    uint32_t line;    // zero-based line of at
    size_t at;        // byte offset in the program's text, or NO_OFFSET
    const char *text; // the name, file or message; valid only during the call
    size_t len;
};

// Where the events go; none when null, which is the plain compile.
extern void (*account_sink)(const account_event &e);
// Diagnostics go only to the account, not to standard output (the in-process reading).
extern bool diagnostics_quiet;

// The byte offset of the look-ahead in the text.
size_t lookahead_offset();
// Sends the event what of kind for the len bytes of text starting at offset at on line.
void account_at(account_what what, int kind, uint32_t line, size_t at, const char *text,
                size_t len);
// Sends what of kind for the name just read into token, which ends at the look-ahead.
void account_token(account_what what, int kind);
// Sends a message event (warning, notice or stop) at line.
void account_message(account_what what, uint32_t line, const char *text);
// Writes each event as one line to standard error (-faccount).
void print_account(const account_event &e);

// Compiles the len bytes of text in the same process, with the option names in flags, sending
// every event to sink and printing nothing; returns true when the compile ran to its end. The
// output is kept in memory and dropped. Defined by the in-process front end
// (src/driver/reading.cpp), whose end_run comes back here instead of leaving the process.
bool read_text(const char *text, size_t len, const char *const *flags, int nflags,
               void (*sink)(const account_event &e));
