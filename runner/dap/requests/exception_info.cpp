// exceptionInfo: the fault the program stopped at, in the runner's words.

#include "dap/dap.h"

void request_exception_info(dap_session *s, const json &req) {
    if (!s->stopped || !s->at.fault) {
        send_error(s, req, "the program is not stopped at a fault");
        return;
    }
    send_response(
        s, req,
        {{"exceptionId", "fault"}, {"description", s->at.message}, {"breakMode", "always"}});
}
