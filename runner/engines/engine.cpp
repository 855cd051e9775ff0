// What every engine shares: the making of a stop and the way addresses are written.

#include "engines/engine.h"

#include <cstdio>

engine_stop stop_at(int status, const std::string &what, uint32_t eip) {
    engine_stop s;
    s.status = status;
    s.what = what;
    s.eip = eip;
    return s;
}

std::string hex(uint64_t v) {
    char buf[32];
    snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}
