// A first sandbox: limits only, until the filter lands.

#include "engines/sandbox.h"

#include <sys/prctl.h>
#include <sys/resource.h>

bool sandbox_enter(const int *, int, const sandbox_limits &lim, std::string *why) {
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        *why = "no-new-privileges refused";
        return false;
    }
    if (lim.cpu_seconds) {
        struct rlimit cpu = {lim.cpu_seconds, lim.cpu_seconds + 5};
        setrlimit(RLIMIT_CPU, &cpu);
    }
    return true;
}

bool sandbox_available(std::string *) {
    return true;
}
