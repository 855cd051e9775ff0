// How a run ends: the process exits with standard output flushed and no temporary file left.

#include "out.h"
#include "safe_write.h"

#include <cstdio>
#include <cstdlib>

void end_run(int status) {
    discard_partial_output(); // a diagnostic in the middle of a write leaves no temporary file
    fflush(stdout);
    exit(status);
}
