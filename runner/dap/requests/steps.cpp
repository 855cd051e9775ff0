// next, stepIn, stepOut: the program runs to a line again, told apart by the stack pointer at
// the line's start. next stops at the next line in this frame or an outer one (over the
// FUNCTION calls and GOSUBs of this line), stepIn at the very next line, stepOut at the first
// line after this frame has returned.

#include "dap/dap.h"

static void step(dap_session *s, const json &req, step_mode mode) {
    if (!s->stopped) {
        send_error(s, req, "the program is not stopped");
        return;
    }
    s->step = mode;
    s->step_esp = s->at.esp;
    sync_stops(s);
    send_response(s, req);
    go_on(s);
}

void request_next(dap_session *s, const json &req) {
    step(s, req, step_mode::over);
}

void request_step_in(dap_session *s, const json &req) {
    step(s, req, step_mode::into);
}

void request_step_out(dap_session *s, const json &req) {
    step(s, req, step_mode::out);
}
