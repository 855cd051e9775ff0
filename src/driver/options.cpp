// Command-line options: each argument from position 3 on selects the first option whose name
// it is a prefix of, so abbreviations work and the table order settles ties.

#include "compiler.h"
#include "driver.h"
#include "option_names.h"
#include "out.h"

#include <cstdio>

int opt_fasm = 1;
int opt_equ_vars;
int opt_clear_pool;
int opt_dos_app;
int opt_library;
int opt_source_lines;
int opt_warnings;
int opt_bounds_check;
int opt_overflow_check;
int opt_account;
int opt_debug_stops;
int opt_profile;

// Each option's flag and the value it sets, in the order of option_names.
struct option_flag {
    int *flag;
    int value;
};

static const option_flag option_flags[OPTION_COUNT] = {
    {&opt_fasm, 0},           {&opt_equ_vars, 1},     {&opt_clear_pool, 1},  {&opt_dos_app, 1},
    {&opt_library, 1},        {&opt_source_lines, 1}, {&opt_warnings, 1},    {&opt_bounds_check, 1},
    {&opt_overflow_check, 1}, {&opt_account, 1},      {&opt_debug_stops, 1}, {&opt_profile, 1},
};

// Sets every flag to its value before any option is read.
void reset_options() {
    opt_fasm = 1;
    opt_equ_vars = opt_clear_pool = opt_dos_app = opt_library = opt_source_lines = 0;
    opt_warnings = opt_bounds_check = opt_overflow_check = opt_account = opt_debug_stops =
        opt_profile = 0;
}

// Writes the usage text to standard error.
void print_usage(const char *prog) {
    fputs("Usage:\n", stderr);
    fprintf(stderr, "%s infile.bas outfile.asm [options]\n", prog);
    fputs("-fnasm-syntax - Use nasm syntax (FASM is default)\n", stderr);
    fputs("-fequ-vars - Make variables as EQUs\n", stderr);
    fputs("-fclear-pool - Clear data pool when initializing\n", stderr);
    fputs("-fdos-app - Make DOS application\n", stderr);
    // "do not use yet" is the usage text as users and tools know it: keep it.
    fputs("-flibrary - Generate library (do not use yet)\n", stderr);
    fputs("-fsource-lines - Mark each statement's code with its source line\n", stderr);
    fputs("-fwarnings - Warn of likely mistakes; the output is the same\n", stderr);
    fputs("-fbounds-check - Stop the program at an array index outside its DIM\n", stderr);
    fputs("-foverflow-check - Stop the program at a sum, difference or product outside 32 "
          "bits\n",
          stderr);
    fputs("-faccount - Write what was read (statements, names, blocks) to standard error\n",
          stderr);
    fputs("-fdebug-stops - Let a debugger stop the program at each line\n", stderr);
    fputs("-fprofile - Count the runs of each line and call for corvex-run --profile\n", stderr);
}

// Sets the flag of every option argument; an argument that begins no option ends the run.
void parse_options(int argc, char **argv) {
    for (int i = 3; i < argc; i++) {
        int hit = select_option(argv[i]);
        // The message carries its own line end, so an empty line follows; tools match that.
        if (hit < 0) fatal("Unknown option: '%s'\n", argv[i]);
        *option_flags[hit].flag = option_flags[hit].value;
    }
}
