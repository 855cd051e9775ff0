// The emulator's own extras beside the engine interface: the trace of BASIC lines reached, and
// the sandbox of a child that runs the emulator.
#pragma once

#include <cstdio>

struct source_map;

// With a map, the next runs print each BASIC line as the program reaches it to out.
void unicorn_trace(const source_map *map, FILE *out);

// Makes the next run enter the sandbox (engines/sandbox.h, the emulator's allow-list) once the
// engine is ready, keeping the descriptors keep[0..n) (the console, the detail, the channel)
// and those the engine holds itself (the trace, its memory-use file); may_sleep: a live run,
// whose DELAY waits real time. For a child that runs nothing else afterwards.
void unicorn_sandbox(const int *keep, int n, bool may_sleep);
