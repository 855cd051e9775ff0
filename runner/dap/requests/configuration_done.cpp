// configurationDone: the breakpoints are set; the program starts if it is launched.

#include "dap/dap.h"

void request_configuration_done(dap_session *s, const json &req) {
    s->configured = true;
    send_response(s, req);
    maybe_start(s);
}
