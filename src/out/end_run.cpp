// How a run ends: the process exits with standard output flushed.

#include "out.h"

#include <cstdio>
#include <cstdlib>

void end_run(int status) {
    fflush(stdout);
    exit(status);
}
