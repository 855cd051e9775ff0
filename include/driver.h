// Compiler driver: command line, options, compile sequence and program frame.
#pragma once

void print_usage(const char *prog);
void parse_options(int argc, char **argv);
int compile_run(int argc, char **argv);

extern const char SIGNATURE[];
void emit_frame_open(const char *in_path, const char *out_path, int nflags, char **flags);
void emit_frame_close();
void emit_clear_pool_routine();
