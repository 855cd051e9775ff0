// setBreakpoints: the program's lines, each moved to the next line with code, or unverified.

#include "dap/dap.h"

// The breakpoint's answer: where it stands, or why it cannot.
static json answer(const dap_session *s, const breakpoint &b, bool verified,
                   const std::string &why) {
    json r = {{"id", b.id}, {"verified", verified}};
    if (verified) {
        r["line"] = b.line;
        r["source"] = source_of(s);
    }
    if (!why.empty()) r["message"] = why;
    return r;
}

void request_set_breakpoints(dap_session *s, const json &req) {
    json args = req.value("arguments", json::object());
    json list = args.value("breakpoints", json::array());
    if (!list.is_array()) {
        send_error(s, req, "breakpoints must be a list");
        return;
    }
    s->line_bps.clear();
    json out = json::array();
    for (const json &want : list) {
        breakpoint b = new_breakpoint(s, want);
        uint32_t line = want.is_object() ? want.value("line", 0u) : 0u;
        if (want.is_object()) b.log_message = want.value("logMessage", "");
        if (!s->launched) { // the lines are known once the program is built
            out.push_back(answer(s, b, false, "the program is not launched yet"));
            continue;
        }
        b.line = s->map.usable ? place_breakpoint(s->map, s->built.map, line) : 0;
        if (b.line == 0) {
            out.push_back(answer(s, b, false,
                                 s->map.usable ? "no code at or after this line"
                                               : "the program has no line map to stop in"));
            continue;
        }
        if (s->line_bps.count(b.line)) b.id = s->line_bps[b.line].id; // two lines move to one
        s->line_bps[b.line] = b;
        out.push_back(answer(s, b, true, ""));
    }
    sync_stops(s);
    send_response(s, req, {{"breakpoints", out}});
}
