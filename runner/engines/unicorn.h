// The emulator's own extras beside the engine interface: the trace of BASIC lines reached.
#pragma once

#include <cstdio>

struct source_map;

// With a map, the next runs print each BASIC line as the program reaches it to out.
void unicorn_trace(const source_map *map, FILE *out);
