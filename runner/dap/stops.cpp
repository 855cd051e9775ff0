// The program's stops: where it stands, and whether the session stops it there (a breakpoint
// whose condition holds, a step that has arrived, a pause, the entry, a fault) or lets it go on.

#include "build/messages.h"
#include "dap/dap.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

// Reads the packet whole; false when the child has gone.
static bool read_packet(int fd, debug_packet *p) {
    char *b = reinterpret_cast<char *>(p);
    size_t got = 0;
    while (got < sizeof *p) {
        ssize_t n = read(fd, b + got, sizeof *p - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// Where a line's stop stands: the registers the stop routine saved, in the order pushad
// leaves them, and the line its return address lies in.
static bool read_line_stop(dap_session *s) {
    stop_place &a = s->at;
    a = stop_place();
    uint32_t saved = 0, w[9];
    if (!read_word(s, s->map.frame_addr, &saved)) return false;
    for (uint32_t i = 0; i < 9; i++)
        if (!read_word(s, saved + 4 * i, &w[i])) return false;
    const int order[8] = {EDI, ESI, EBP, ESP, EBX, EDX, ECX, EAX};
    for (int i = 0; i < 8; i++) a.regs[order[i]] = w[i];
    a.regs[ESP] += 4; // the program's own: before the call of the stop routine
    a.esp = a.regs[ESP];
    a.saved_at = saved;
    a.eip = w[8] - 5; // the call, which is the line's code
    a.line = locate(s->built.map, a.eip).basic_line;
    return true;
}

// Where a fault stands, from the child's report (untrusted: the text is bounded and shown
// with its control bytes escaped).
static void read_fault_stop(dap_session *s, debug_packet &p) {
    stop_place &a = s->at;
    a = stop_place();
    a.fault = true;
    for (int i = 0; i < 8; i++) a.regs[i] = p.state.r[i];
    a.esp = a.regs[ESP];
    a.eip = p.eip;
    a.line = locate(s->built.map, p.eip).basic_line;
    p.what[sizeof p.what - 1] = 0;
    fault_report f = {printable(p.what), p.eip, p.has_caller != 0, p.caller, p.eax};
    a.message = fault_message(s->built.map, f);
    if (a.message.empty()) a.message = "corvex-run: " + f.what + " at eip " + hex(p.eip) + "\n";
}

// Whether a hit count condition ("5", "=5", ">5", ">=5", "%5") holds after hits.
static bool hits_reached(const std::string &cond, uint32_t hits) {
    std::string c;
    for (char ch : cond)
        if (ch != ' ') c += ch;
    if (c.empty()) return true;
    std::string op;
    while (!c.empty() && strchr("=<>%!", c[0])) {
        op += c[0];
        c.erase(0, 1);
    }
    char *end = nullptr;
    unsigned long n = strtoul(c.c_str(), &end, 0);
    if (c.empty() || *end) return true; // not a count: no condition
    if (op == "%") return n && hits % n == 0;
    if (op == ">") return hits > n;
    if (op == "<") return hits < n;
    if (op == "<=") return hits <= n;
    if (op == "==" || op == "=") return hits == n;
    return hits >= n; // "N" and ">=N": from the Nth hit on
}

// A log message with each {expression} replaced by its value.
static std::string log_text(dap_session *s, const std::string &msg) {
    std::string out;
    for (size_t i = 0; i < msg.size(); i++) {
        size_t close = msg[i] == '{' ? msg.find('}', i) : std::string::npos;
        if (close == std::string::npos) {
            out += msg[i];
            continue;
        }
        int64_t v = 0;
        std::string why;
        out += evaluate_text(s, msg.substr(i + 1, close - i - 1), 0, &v, &why)
                   ? show_value(s, static_cast<uint32_t>(v))
                   : "<" + why + ">";
        i = close;
    }
    return out + "\n";
}

// The id the session hands out next, and the conditions a client may give any breakpoint.
breakpoint new_breakpoint(dap_session *s, const json &want) {
    breakpoint b;
    b.id = s->next_bp_id++;
    if (want.is_object()) {
        b.condition = want.value("condition", "");
        b.hit_condition = want.value("hitCondition", "");
    }
    return b;
}

// Whether the breakpoint b stops the program now: its condition holds and its hit count is
// reached; a log message is written instead of stopping.
static bool breakpoint_stops(dap_session *s, breakpoint *b) {
    if (!b->condition.empty()) {
        int64_t v = 0;
        std::string why;
        if (!evaluate_text(s, b->condition, 0, &v, &why)) {
            send_output(s, "stderr", "breakpoint condition " + b->condition + ": " + why + "\n");
            return true; // a condition that cannot be read stops, so the user sees why
        }
        if (v == 0) return false;
    }
    b->hits++;
    if (!hits_reached(b->hit_condition, b->hits)) return false;
    if (b->log_message.empty()) return true;
    send_output(s, "console", log_text(s, b->log_message));
    return false;
}

// Why the program stops at its line stop, or empty when it goes on.
static std::string stop_reason(dap_session *s) {
    uint32_t line = s->at.line;
    // a remark, a DIM or an INCLUDE has a stop but nothing to run: entry and steps go past it
    bool code = line && place_breakpoint(s->map, s->built.map, line) == line;
    if (s->pause_wanted) return "pause";
    if (s->entry_pending) return code ? "entry" : "";
    auto f = s->function_bps.find(line);
    if (f != s->function_bps.end() && breakpoint_stops(s, &f->second)) return "function breakpoint";
    auto b = s->line_bps.find(line);
    if (b != s->line_bps.end() && breakpoint_stops(s, &b->second)) return "breakpoint";
    if (!code) return "";
    switch (s->step) {
    case step_mode::into: return "step";
    case step_mode::over: return s->at.esp >= s->step_esp ? "step" : "";
    case step_mode::out: return s->at.esp > s->step_esp ? "step" : "";
    case step_mode::none: break;
    }
    return "";
}

// Stops the program where it stands and tells the client why.
static void stop_here(dap_session *s, const std::string &reason, int bp_id) {
    s->stopped = true;
    s->entry_pending = s->pause_wanted = false;
    s->step = step_mode::none;
    sync_stops(s);
    build_frames(s);
    json body = {{"reason", reason}, {"threadId", 1}, {"allThreadsStopped", true}};
    if (s->at.fault) {
        body["description"] = "Paused on a fault";
        body["text"] = s->at.message;
    }
    if (bp_id) body["hitBreakpointIds"] = {bp_id};
    send_event(s, "stopped", body);
}

void on_stop_packet(dap_session *s) {
    on_output(s); // what the program wrote before it stopped comes first
    debug_packet p;
    if (!read_packet(s->sock, &p)) {
        close(s->sock); // the child has gone: its end comes through the run's thread
        s->sock = -1;
        return;
    }
    s->stopped = true;
    if (p.kind == DEBUG_FAULT) {
        read_fault_stop(s, p);
        send_output(s, "stderr", s->at.message);
        if (s->exceptions)
            stop_here(s, "exception", 0);
        else
            go_on(s);
        return;
    }
    if (!read_line_stop(s)) { // the saved registers lie outside memory: nothing to show
        go_on(s);
        return;
    }
    std::string reason = stop_reason(s);
    if (reason.empty()) {
        go_on(s);
        return;
    }
    int id = 0;
    if (reason == "breakpoint") id = s->line_bps[s->at.line].id;
    if (reason == "function breakpoint") id = s->function_bps[s->at.line].id;
    stop_here(s, reason, id);
}
