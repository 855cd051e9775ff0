// Preloaded into corvex-run by a test: a child the runner forks takes as much memory as
// CORVEX_TEST_CHILD_MB names and then dies of SIGABRT, as an emulator does that runs out of
// memory, so the runner's report of a child's end can be checked against its real peak memory.

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

// The real fork; in the child, the memory touched page by page, then the abort.
extern "C" pid_t fork() {
    static pid_t (*real_fork)() = reinterpret_cast<pid_t (*)()>(dlsym(RTLD_NEXT, "fork"));
    pid_t pid = real_fork();
    const char *mb = getenv("CORVEX_TEST_CHILD_MB");
    if (pid != 0 || !mb) return pid;
    size_t n = static_cast<size_t>(strtoull(mb, nullptr, 10)) << 20;
    if (n > 0) {
        void *p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) memset(p, 1, n);
    }
    signal(SIGABRT, SIG_DFL);
    raise(SIGABRT);
    _exit(134); // not reached
}
