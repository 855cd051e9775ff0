// setFunctionBreakpoints: a FUNCTION by name stops at the first line of its body.

#include "dap/dap.h"

// Replaces the whole set of function breakpoints with the client's list and answers the entries in
// the order given. Accepted ones are keyed by line in s->function_bps, where stop_reason looks
// them up at a line stop, and sync_stops runs once after the set is complete.
void request_set_function_breakpoints(dap_session *s, const json &req) {
    json args = req.value("arguments", json::object());
    json list = args.value("breakpoints", json::array());
    if (!list.is_array()) {
        send_error(s, req, "breakpoints must be a list");
        return;
    }
    s->function_bps.clear();
    json out = json::array();
    for (const json &want : list) {
        breakpoint b = new_breakpoint(s, want);
        std::string name = want.is_object() ? want.value("name", "") : "";
        const debug_function *f = find_function(s->map, name);
        // A refused entry still gets its answer, so the reply stays as long as the request's list.
        if (!f || f->first_line == 0) {
            out.push_back({{"id", b.id},
                           {"verified", false},
                           {"message", f ? "FUNCTION " + f->name + " has no line to stop at"
                                         : "no FUNCTION " + name + " in the program"}});
            continue;
        }
        b.line = f->first_line;
        s->function_bps[b.line] = b;
        out.push_back({{"id", b.id}, {"verified", true}, {"line", b.line}});
    }
    sync_stops(s);
    send_response(s, req, {{"breakpoints", out}});
}
