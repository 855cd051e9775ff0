// Symbol tables and the data declarations they append to the output.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int MAX_VARIABLE = 1024;
void add_var(const char *name, size_t len);
void add_var_hashed(const char *name, size_t len, uint32_t hash);
void reset_vars();
void emit_var_pool();

constexpr int MAX_STRINGS = 1024;
uint32_t add_string(const char *text);
void reset_strings();
void emit_strings();

constexpr int MAX_LABELS = 1024;
uint32_t new_label();
void emit_label(uint32_t n);
void declare_label(const char *name);
void reset_labels();

constexpr int MAX_ARRAYS = 128;
void add_array(const char *name, uint32_t size);
bool find_array_size(const char *name, uint32_t *size);
void reset_arrays();
void emit_arrays();

constexpr int MAX_CHECKED = MAX_VARIABLE + MAX_ARRAYS; // every name an element access can use
void note_checked_array(const char *name);
void reset_bounds();
void emit_bounds();

// A hashed index over a table's names, so that look-ups do not grow with the table.
// It holds pointers to the table's own copies; slot numbers are the table's.
constexpr int INDEX_SIZE = 2048; // a power of two, at least twice the largest table
struct name_index {
    const char *key[INDEX_SIZE];
    uint32_t hash[INDEX_SIZE]; // each key's hash, so that most mismatches cost no comparison
    int slot[INDEX_SIZE];
};
// The index's hash, FNV-1a, a byte at a time; read_name computes it as it scans.
constexpr uint32_t NAME_HASH_START = 2166136261u;
constexpr uint32_t name_hash_step(uint32_t h, unsigned char c) {
    return (h ^ c) * 16777619u;
}
uint32_t hash_name(const char *name, size_t len);
void index_clear(name_index *ix);
int index_find_hashed(const name_index *ix, const char *name, size_t len, uint32_t hash);
int index_find(const name_index *ix, const char *name, size_t len);
void index_add(name_index *ix, const char *name, size_t len, int slot);

char *copy_name(const char *name); // a heap copy, or nullptr when memory runs out
int add_distinct_name(char **names, int *count, int capacity, name_index *ix, const char *name);
