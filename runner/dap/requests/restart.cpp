// restart: the program ends and is built and launched again, with the same breakpoints, in the
// same session; a program that no longer builds ends the session.

#include "dap/dap.h"

void request_restart(dap_session *s, const json &req) {
    if (!s->launched) {
        send_error(s, req, "no program is launched");
        return;
    }
    end_program(s, true);
    json args = req.value("arguments", json::object());
    json launch = args.is_object() && args.contains("arguments") && args["arguments"].is_object()
                      ? args["arguments"]
                      : s->launch_args;
    std::string why;
    if (!build_program(s, launch, &why)) {
        s->launched = false;
        send_error(s, req, why);
        send_event(s, "terminated"); // nothing is left to debug
        return;
    }
    s->launch_args = launch;
    send_response(s, req);
    maybe_start(s);
}
