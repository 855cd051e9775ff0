// Command-line options: each argument from position 3 on selects the first option whose name
// it is a prefix of, so abbreviations work and the table order settles ties.

#include "compiler.h"
#include "driver.h"
#include "out.h"

#include <cstdio>
#include <cstring>

int opt_fasm = 1;
int opt_equ_vars;
int opt_clear_pool;
int opt_dos_app;
int opt_library;

struct option_entry {
    const char *name;
    int *flag;
    int value;
};

static const option_entry options[] = {
    {"-fnasm-syntax", &opt_fasm, 0},      {"-fequ-vars", &opt_equ_vars, 1},
    {"-fclear-pool", &opt_clear_pool, 1}, {"-fdos-app", &opt_dos_app, 1},
    {"-flibrary", &opt_library, 1},
};

// Writes the usage text to standard error.
void print_usage(const char *prog) {
    fputs("Usage:\n", stderr);
    fprintf(stderr, "%s infile.bas outfile.asm [options]\n", prog);
    fputs("-fnasm-syntax - Use nasm syntax (FASM is default)\n", stderr);
    fputs("-fequ-vars - Make variables as EQUs\n", stderr);
    fputs("-fclear-pool - Clear data pool when initializing\n", stderr);
    fputs("-fdos-app - Make DOS application\n", stderr);
    fputs("-flibrary - Generate library (do not use yet)\n", stderr);
}

// Sets the flag of every option argument; an argument that begins no option ends the run.
void parse_options(int argc, char **argv) {
    for (int i = 3; i < argc; i++) {
        const char *arg = argv[i];
        size_t n = strlen(arg);
        const option_entry *hit = nullptr;
        for (const option_entry &o : options) {
            if (strncmp(arg, o.name, n) == 0) { // the name's own zero stops a longer argument
                hit = &o;
                break;
            }
        }
        if (!hit) fatal("Unknown option: '%s'\n", arg);
        *hit->flag = hit->value;
    }
}
