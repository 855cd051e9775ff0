// disconnect: the program ends, if it still runs, and so does the session.

#include "dap/dap.h"

void request_disconnect(dap_session *s, const json &req) {
    end_program(s);
    send_response(s, req);
    s->ended = true;
}
