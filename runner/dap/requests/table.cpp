// The table of the requests this adapter answers.

#include "dap/dap.h"

// Maps the command string of a request to the function that answers it. handle_message looks each
// request up through find_handler and calls the result with the session and the request, so the
// handlers share one signature and pass state to each other only through dap_session. A handler
// without a row in the table is not reached from the client.
void request_initialize(dap_session *, const json &);
void request_launch(dap_session *, const json &);
void request_attach(dap_session *, const json &);
void request_configuration_done(dap_session *, const json &);
void request_set_breakpoints(dap_session *, const json &);
void request_set_function_breakpoints(dap_session *, const json &);
void request_set_exception_breakpoints(dap_session *, const json &);
void request_threads(dap_session *, const json &);
void request_stack_trace(dap_session *, const json &);
void request_scopes(dap_session *, const json &);
void request_variables(dap_session *, const json &);
void request_evaluate(dap_session *, const json &);
void request_set_variable(dap_session *, const json &);
void request_continue(dap_session *, const json &);
void request_next(dap_session *, const json &);
void request_step_in(dap_session *, const json &);
void request_step_out(dap_session *, const json &);
void request_pause(dap_session *, const json &);
void request_terminate(dap_session *, const json &);
void request_disconnect(dap_session *, const json &);
void request_restart(dap_session *, const json &);
void request_exception_info(dap_session *, const json &);

// One row of the table. The command points at a string literal, so nothing is owned or freed.
struct handler_entry {
    const char *command;
    request_handler handler;
};

// Each command must be spelled exactly as the client sends it and appear once, since a second row
// of the same name would not be reached.
static const handler_entry handlers[] = {
    {"initialize", request_initialize},
    {"launch", request_launch},
    {"attach", request_attach},
    {"configurationDone", request_configuration_done},
    {"setBreakpoints", request_set_breakpoints},
    {"setFunctionBreakpoints", request_set_function_breakpoints},
    {"setExceptionBreakpoints", request_set_exception_breakpoints},
    {"threads", request_threads},
    {"stackTrace", request_stack_trace},
    {"scopes", request_scopes},
    {"variables", request_variables},
    {"evaluate", request_evaluate},
    {"setVariable", request_set_variable},
    {"continue", request_continue},
    {"next", request_next},
    {"stepIn", request_step_in},
    {"stepOut", request_step_out},
    {"pause", request_pause},
    {"terminate", request_terminate},
    {"disconnect", request_disconnect},
    {"restart", request_restart},
    {"exceptionInfo", request_exception_info},
};

// Compares characters, not pointers, because command is a std::string; case counts, so "stepin"
// does not find "stepIn".
request_handler find_handler(const std::string &command) {
    for (const handler_entry &h : handlers)
        if (command == h.command) return h.handler;
    // handle_message checks for null and answers with an "unknown request" error.
    return nullptr;
}
