// How a run ends in the fuzz build: back to the harness, so that the next input can run.

#include "out.h"
#include "safe_write.h"

#include <csetjmp>
#include <cstdio>

extern jmp_buf fuzz_exit;

void end_run(int status) {
    discard_partial_output();
    fflush(stdout);
    longjmp(fuzz_exit, status + 1);
}
