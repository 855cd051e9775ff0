// attach: a program is only ever debugged from its start.

#include "dap/dap.h"

void request_attach(dap_session *s, const json &req) {
    send_error(s, req, "attach is not supported: launch the program instead");
}
