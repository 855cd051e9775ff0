// The in-process front end: a compile of a text held in memory whose account goes to a sink of
// the caller's and whose diagnostics are printed nowhere. A diagnostic ends the run through
// end_run, which here comes back to read_text instead of leaving the process; a front end that
// links this file gets a plain compile's exit from end_run at any other time.

#include "account.h"
#include "compiler.h"
#include "driver.h"
#include "out.h"
#include "safe_write.h"
#include "scan.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

static jmp_buf reading_exit;
static bool reading; // a read_text is running: end_run returns to it

void end_run(int status) {
    discard_partial_output();
    fflush(stdout);
    if (reading) longjmp(reading_exit, status + 1);
    exit(status);
}

bool read_text(const char *text, size_t len, const char *const *flags, int nflags,
               void (*sink)(const account_event &e)) {
    std::vector<char *> argv = {const_cast<char *>("corvex-basic"), const_cast<char *>("-"),
                                const_cast<char *>("-")};
    for (int i = 0; i < nflags; i++) argv.push_back(const_cast<char *>(flags[i]));
    argv.push_back(nullptr);
    reading = true;
    volatile bool ended = false;
    if (setjmp(reading_exit) == 0) {
        reset_compiler_state();
        account_sink = sink;
        diagnostics_quiet = true;
        if (nflags > 0) parse_options(static_cast<int>(argv.size()) - 1, argv.data());
        select_syntax();
        load_source_text(text, len);
        // a device as the output: it is kept in memory, and never written
        compile_loaded("-", "/dev/null", nflags, argv.data() + 3);
        ended = true;
    }
    reading = false;
    account_sink = nullptr;
    diagnostics_quiet = false;
    return ended;
}
