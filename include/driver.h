// Compiler driver: command line, options, compile sequence and program frame.
#pragma once

void print_usage(const char *prog);
void reset_options();
void parse_options(int argc, char **argv);
void reset_compiler_state();
int compile_run(int argc, char **argv);
void compile_loaded(const char *in_path, const char *out_path, int nflags, char **flags);

void emit_frame_open(const char *in_path, const char *out_path, int nflags, char **flags);
void emit_frame_close();
