// continue: the program runs to its next breakpoint, fault or end.

#include "dap/dap.h"

void request_continue(dap_session *s, const json &req) {
    if (!s->stopped) {
        send_error(s, req, "the program is not stopped");
        return;
    }
    s->step = step_mode::none;
    sync_stops(s);
    send_response(s, req, {{"allThreadsContinued", true}});
    go_on(s);
}
