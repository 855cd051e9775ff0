// The compile run: one fixed sequence from the command line to the output file.

#include "account.h"
#include "compiler.h"
#include "driver.h"
#include "out.h"
#include "scan.h"
#include "stmt.h"
#include "tables.h"

// Puts every piece of process-wide state back to its start: the options, the nesting counters
// and every table. Each compile begins here, so nothing leaks from one compile to the next in
// the same process (the fuzz target runs thousands).
void reset_compiler_state() {
    reset_options();
    reset_nesting();
    reset_watch();
    reset_call_checks();
    reset_slips();
    reset_functions();
    reset_labels();
    reset_vars();
    reset_strings();
    reset_includes();
    reset_arrays();
    reset_bounds();
    reset_profile();
}

// Compiles the loaded source into the output buffer for out_path, frame and data included; the
// buffer is not written.
void compile_loaded(const char *in_path, const char *out_path, int nflags, char **flags) {
    alloc_output(out_path);
    prime_lookahead();
    if (!opt_library) emit_frame_open(in_path, out_path, nflags, flags);
    compile_block();
    if (opt_source_lines) emit_text("; end of program lines\n"); // what follows is no statement's
    if (!opt_library) emit_frame_close();
    if (debug_stops()) emit_debug_routine();
    emit_run_counts();
    emit_includes();
    emit_strings();
    if (opt_bounds_check) emit_bounds();
    emit_var_pool();
    emit_arrays();
    if (debug_stops()) emit_debug_lines();
    free_source();
}

// Runs the whole compile for the command line; returns the exit status of a run that ends
// normally (a diagnostic ends the process from wherever it is raised).
int compile_run(int argc, char **argv) {
    if (argc <= 2) {
        print_usage(argc > 0 && argv[0] ? argv[0] : "corvex-basic");
        return 1;
    }
    reset_compiler_state();
    if (argc > 3) parse_options(argc, argv); // before the input is opened
    account_sink = opt_account ? print_account : nullptr;
    diagnostics_quiet = false;
    select_syntax();
    load_source(argv[1], argv[2]);
    compile_loaded(argv[1], argv[2], argc - 3, argv + 3);
    write_output(argv[2]);
    return 0;
}
