// The compiler's option names in matching order, shared with corvex-run so that both read an
// abbreviated option alike. An argument selects the first name it is a prefix of.
#pragma once

#include <cstring>

enum option_index {
    OPT_NASM_SYNTAX,
    OPT_EQU_VARS,
    OPT_CLEAR_POOL,
    OPT_DOS_APP,
    OPT_LIBRARY,
    OPT_SOURCE_LINES, // after the first five, so that every older prefix selects what it did
    OPT_WARNINGS,     // the newer ones after it, for the same reason
    OPT_BOUNDS_CHECK,
    OPT_OVERFLOW_CHECK,
    OPT_ACCOUNT,
    OPT_DEBUG_STOPS,
    OPT_PROFILE,
    OPTION_COUNT
};

inline constexpr const char *option_names[OPTION_COUNT] = {
    "-fnasm-syntax",    "-fequ-vars",     "-fclear-pool",  "-fdos-app",
    "-flibrary",        "-fsource-lines", "-fwarnings",    "-fbounds-check",
    "-foverflow-check", "-faccount",      "-fdebug-stops", "-fprofile",
};

// The option arg selects, or -1 when it begins none (a longer text than a name, another case).
inline int select_option(const char *arg) {
    size_t n = strlen(arg);
    for (int i = 0; i < OPTION_COUNT; i++)
        if (strncmp(arg, option_names[i], n) == 0) return i; // the name's zero stops a longer arg
    return -1;
}
