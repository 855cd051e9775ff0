// Expression compiler: values into eax, assignments into variables.
#pragma once

constexpr int LITERAL_SIZE = 256; // 255 characters and the terminating zero

void compile_expr();
void compile_term();
void compile_unary();
void compile_factor();
void compile_primary();
void compile_assign(const char *target);
