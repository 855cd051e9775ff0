// Expression compiler: values into eax, assignments into variables.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int LITERAL_SIZE = 256; // 255 characters and the terminating zero

void compile_expr();
void compile_assign(const char *target, size_t len, uint32_t hash); // hash: read_name's

void compile_call(const char *name);
void compile_param_load();
