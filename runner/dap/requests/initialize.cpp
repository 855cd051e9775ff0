// initialize: what this adapter can do. The initialized event waits for the launch, since
// breakpoints are placed on the lines of the built program.

#include "dap/dap.h"

// Opens the session once: it sets the flag that request_launch insists on and answers with the
// capabilities and a single exception filter. A second call gets an error and leaves the session
// as it was.
void request_initialize(dap_session *s, const json &req) {
    if (s->initialized) {
        send_error(s, req, "the session is initialized already");
        return;
    }
    s->initialized = true;
    json filters = json::array();
    // The filter's id has to stay the string that request_set_exception_breakpoints compares with.
    // The client sends back the ids it was given, so a different one here would leave
    // s->exceptions false and faults would no longer stop.
    filters.push_back({{"filter", "fault"},
                       {"label", "Faults"},
                       {"description", "Stop where the program faults: a divide error, an index "
                                       "outside its DIM, a stray RETURN, a fault in library code"},
                       {"default", true}});
    send_response(s, req,
                  {{"supportsConfigurationDoneRequest", true},
                   {"supportsFunctionBreakpoints", true},
                   {"supportsConditionalBreakpoints", true},
                   {"supportsHitConditionalBreakpoints", true},
                   {"supportsLogPoints", true},
                   {"supportsEvaluateForHovers", true},
                   {"supportsSetVariable", true},
                   {"supportsRestartRequest", true},
                   {"supportsTerminateRequest", true},
                   {"supportsExceptionInfoRequest", true},
                   {"supportsValueFormattingOptions", true},
                   {"exceptionBreakpointFilters", filters}});
}
