// threads: the program is one thread.

#include "dap/dap.h"

void request_threads(dap_session *s, const json &req) {
    send_response(s, req, {{"threads", {{{"id", 1}, {"name", "program"}}}}});
}
