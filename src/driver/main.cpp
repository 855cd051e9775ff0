// corvex-basic IN.bas OUT.asm [options]

#include "driver.h"

#include <cstdio>

int main(int argc, char **argv) {
    int status = compile_run(argc, argv);
    fflush(stdout);
    return status;
}
