// Hashed index over a table's names: open addressing with linear probing. The tables keep their
// slot order and messages; the index only spares them a scan of every slot on each look-up.

#include "out.h"
#include "tables.h"

#include <cstdlib>
#include <cstring>

uint32_t hash_name(const char *name, size_t len) {
    uint32_t h = NAME_HASH_START;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(name);
    for (size_t i = 0; i < len; i++) h = name_hash_step(h, p[i]);
    return h;
}

// Whether key is exactly the len bytes of name; names are short, so a plain loop beats a call.
static bool same_name(const char *key, const char *name, size_t len) {
    for (size_t i = 0; i < len; i++)
        if (key[i] != name[i]) return false;
    return key[len] == 0;
}

// Empties the index.
void index_clear(name_index *ix) {
    memset(ix->key, 0, sizeof ix->key);
    memset(ix->slot, 0, sizeof ix->slot);
    memset(ix->hash, 0, sizeof ix->hash);
}

// The slot of the len characters of name, or -1 when the table does not hold them.
int index_find(const name_index *ix, const char *name, size_t len) {
    return index_find_hashed(ix, name, len, hash_name(name, len));
}

// The same, with the name's hash known already.
int index_find_hashed(const name_index *ix, const char *name, size_t len, uint32_t h) {
    for (uint32_t i = h & (INDEX_SIZE - 1);; i = (i + 1) & (INDEX_SIZE - 1)) {
        if (!ix->key[i]) return -1;
        if (ix->hash[i] == h && same_name(ix->key[i], name, len)) return ix->slot[i];
    }
}

// Records that name (len characters), a copy the table owns, lives in slot.
void index_add(name_index *ix, const char *name, size_t len, int slot) {
    uint32_t h = hash_name(name, len);
    uint32_t i = h & (INDEX_SIZE - 1);
    while (ix->key[i]) i = (i + 1) & (INDEX_SIZE - 1);
    ix->key[i] = name;
    ix->hash[i] = h;
    ix->slot[i] = slot;
}

// The slot of name in a table of distinct names (names[0..*count-1], indexed by ix), added at
// the end when new; -1 when it is new and the table holds capacity names already.
int add_distinct_name(char **names, int *count, int capacity, name_index *ix, const char *name) {
    size_t len = strlen(name);
    int slot = index_find(ix, name, len);
    if (slot >= 0 || *count == capacity) return slot;
    char *copy = copy_name(name);
    if (!copy) fatal("Out of memory");
    names[*count] = copy;
    index_add(ix, copy, len, *count);
    return (*count)++;
}

// A heap copy of name, or nullptr; each table reports the failure in its own words.
char *copy_name(const char *name) {
    size_t n = strlen(name) + 1;
    char *copy = static_cast<char *>(malloc(n));
    if (copy) memcpy(copy, name, n);
    return copy;
}
