// setExceptionBreakpoints: whether a fault stops the program ("fault") or only ends it.

#include "dap/dap.h"

void request_set_exception_breakpoints(dap_session *s, const json &req) {
    json args = req.value("arguments", json::object());
    json filters = args.value("filters", json::array());
    s->exceptions = false;
    if (filters.is_array())
        for (const json &f : filters)
            if (f == "fault") s->exceptions = true;
    send_response(s, req);
}
