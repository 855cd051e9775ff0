// terminate: the program ends now; its exited and terminated events follow.

#include "dap/dap.h"

void request_terminate(dap_session *s, const json &req) {
    send_response(s, req);
    if (s->running)
        end_program(s);
    else
        send_event(s, "terminated");
}
