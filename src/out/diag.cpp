// Diagnostics: the first error ends the run with one line on standard output and status 1;
// warnings, when asked for, are lines of their own that do not end it.

#include "account.h"
#include "compiler.h"
#include "out.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Prints the prefix with the current line number and the formatted message.
static void print_diagnostic(const char *fmt, va_list ap, const char *ending) {
    if (account_sink) {
        char text[1024];
        va_list copy;
        va_copy(copy, ap);
        vsnprintf(text, sizeof text, fmt, copy);
        va_end(copy);
        if (strcmp(ending, "\n") != 0) strncat(text, ending, sizeof text - strlen(text) - 1);
        account_message(ACCOUNT_STOP, line_no, text);
    }
    if (diagnostics_quiet) return;
    printf("Error (Line %u): ", line_no);
    vprintf(fmt, ap);
    fputs(ending, stdout);
}

// Reports a message and ends the run.
void fatal(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    print_diagnostic(fmt, ap, "\n");
    va_end(ap);
    end_run(1);
}

// Reports what was expected ("Name", "Digit" or a quoted character) and ends the run.
void fatal_expected(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    print_diagnostic(fmt, ap, " expected\n");
    va_end(ap);
    end_run(1);
}

// With -fwarnings, reports a likely mistake at a zero-based line and goes on; the output file
// is the same as without the option.
void warn(uint32_t line, const char *fmt, ...) {
    if (!opt_warnings) return;
    va_list ap;
    if (account_sink) {
        char text[1024];
        va_start(ap, fmt);
        vsnprintf(text, sizeof text, fmt, ap);
        va_end(ap);
        account_message(ACCOUNT_WARNING, line, text);
    }
    if (diagnostics_quiet) return;
    va_start(ap, fmt);
    printf("Warning (Line %u): ", line);
    vprintf(fmt, ap);
    fputs("\n", stdout);
    va_end(ap);
}

// Prints a notice that does not end the run, without prefix or line end.
void notice(const char *text) {
    account_message(ACCOUNT_NOTICE, line_no, text);
    if (!diagnostics_quiet) fputs(text, stdout);
}
