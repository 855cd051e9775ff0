#include "libs/libs.h"
#include "run/runner.h"

#include <cstdio>
#include <dlfcn.h>
#include <mutex>
#include <unistd.h>

static std::mutex opening; // two threads that first call one library open it once

// Says why the library or its function is missing, then ends the runner (or the emulator's child,
// whose parent reports the status).
[[noreturn]] static void cannot_load(const late_library *lib, const char *what) {
    fprintf(stderr, "corvex-run: cannot load %s (Debian's %s package): %s\n", lib->file,
            lib->package, what ? what : "unknown reason");
    fflush(stderr);
    _exit(RUN_INTERNAL);
}

void *late_function(late_library *lib, const char *name) {
    {
        std::lock_guard<std::mutex> hold(opening);
        if (!lib->handle) lib->handle = dlopen(lib->file, RTLD_NOW | RTLD_LOCAL);
        if (!lib->handle) cannot_load(lib, dlerror());
    }
    void *f = dlsym(lib->handle, name);
    if (!f) cannot_load(lib, dlerror());
    return f;
}

bool late_library_open(const late_library *lib) {
    std::lock_guard<std::mutex> hold(opening);
    return lib->handle != nullptr;
}
