// launch: builds the program; it starts once the client has said its configuration is done.

#include "dap/dap.h"

void request_launch(dap_session *s, const json &req) {
    if (!s->initialized) {
        send_error(s, req, "initialize comes before launch");
        return;
    }
    if (s->launched) {
        send_error(s, req, "a program is launched already; restart or terminate it first");
        return;
    }
    json args = req.value("arguments", json::object());
    std::string why;
    if (!args.is_object() || !build_program(s, args, &why)) {
        send_error(s, req, args.is_object() ? why : "launch needs its arguments");
        return;
    }
    s->launch_args = args;
    s->launched = true;
    send_response(s, req);
    send_event(s, "initialized"); // the client now sends its breakpoints
    maybe_start(s);
}
