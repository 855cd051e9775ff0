// Process-wide compiler state: the source look-ahead, the nesting counters and the option flags.
// Each piece has one definition in the module that owns it; the others only read it.
#pragma once

#include <cstdint>

// Scanner (src/scan): the one-character look-ahead over the zero-padded source buffer.
constexpr int TOKEN_SIZE = 64; // 63 characters and the terminating zero
extern char *src_buf;
extern char *src_pos;
extern signed char cur_char;
extern int at_eof;
extern uint32_t line_no;
extern char token[TOKEN_SIZE];
extern int token_len;       // the length of the text in token, kept by the scans that fill it
extern uint32_t token_hash; // the name index's hash of a name in token, kept by read_name

// Statement loop (src/stmt/block.cpp): counts of open blocks, not a stack.
constexpr int MAX_NESTING = 1000;
extern int if_depth;
extern int for_depth;
extern int in_function;
extern int nest_depth;

// Functions (src/stmt/function.cpp): the function whose body is being compiled.
constexpr int FUNC_NAME_SIZE = 128;
extern char cur_func[FUNC_NAME_SIZE];

// Options (src/driver/options.cpp): written only while the command line is parsed.
extern int opt_fasm;
extern int opt_equ_vars;
extern int opt_clear_pool;
extern int opt_dos_app;
extern int opt_library;
extern int opt_source_lines;
extern int opt_warnings;
extern int opt_bounds_check;
extern int opt_overflow_check;
extern int opt_account;
extern int opt_debug_stops;
extern int opt_profile;
