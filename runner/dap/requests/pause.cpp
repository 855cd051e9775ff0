// pause: every line's byte is set, so the running program stops at the next line it reaches,
// an endless loop too.

#include "dap/dap.h"

void request_pause(dap_session *s, const json &req) {
    if (!s->running) {
        send_error(s, req, "no program is running");
        return;
    }
    if (!s->map.usable) {
        send_error(s, req, "the program has no line stops to pause at (an image runs without)");
        return;
    }
    send_response(s, req);
    if (s->stopped) return; // already there
    s->pause_wanted = true;
    sync_stops(s);
}
