// The profile in the callgrind format: a header that names the events, then for each routine
// its file, its name, a cost line for each of its lines and a call record for each line that
// calls another routine, with the call's count and its share of the callee's inclusive cost.

#include "build/messages.h"
#include "profile/profile.h"

#ifndef CORVEX_VERSION
#define CORVEX_VERSION "unknown"
#endif

// A name on one line of the file: every control byte (the line end too) as "?".
static std::string one_line(const std::string &text) {
    std::string s = printable(text);
    for (char &c : s)
        if (c == '\n' || c == '\t') c = '?';
    return s;
}

// The file a routine's lines are in, as the file names it.
static std::string file_name(const source_map &map, const routine_plan &r) {
    if (r.file > 0 && static_cast<size_t>(r.file) < map.file_shown.size())
        return one_line(map.file_shown[r.file]);
    return one_line(map.bas);
}

// The cost columns, in the order of the events: the instructions first, which the tools sort by.
static std::string costs_text(uint64_t runs, uint64_t insns) {
    return std::to_string(insns) + " " + std::to_string(runs);
}

// The header: what made the file, what ran, and the two events.
static std::string header(const source_map &map, const profile_costs &costs) {
    std::string total = costs_text(costs.total_runs, costs.total_insns);
    return "# callgrind format\n"
           "version: 1\n"
           "creator: corvex-run " CORVEX_VERSION "\n"
           "cmd: " +
           one_line(map.bas) +
           "\n"
           "positions: line\n"
           "event: Ir : Instructions, counted once for each pass over the code of a line "
           "(a loop inside an ASMBEGIN block or a library routine counts its code once)\n"
           "event: Runs : Runs of the line (of a library routine: its calls)\n"
           "events: Ir Runs\n"
           "summary: " +
           total + "\ntotals: " + total + "\n";
}

// One routine's part: its lines, then its calls at their lines.
static std::string routine_text(const source_map &map, const profile_plan &plan, size_t r,
                                const routine_cost &rc) {
    const routine_plan &rp = plan.routines[r];
    std::string s = "\nfl=" + file_name(map, rp) + "\nfn=" + one_line(rp.name) + "\n";
    for (const line_cost &lc : rc.lines) {
        if (lc.line == 0 || (lc.runs == 0 && lc.insns == 0)) continue;
        s += std::to_string(lc.line) + " " + costs_text(lc.runs, lc.insns) + "\n";
    }
    for (const call_cost &call : rc.calls) {
        if (call.calls == 0 || call.line == 0) continue;
        const routine_plan &callee = plan.routines[call.callee];
        s += "cfi=" + file_name(map, callee) + "\ncfn=" + one_line(callee.name) + "\n";
        s += "calls=" + std::to_string(call.calls) + " " + std::to_string(callee.line) + "\n";
        s += std::to_string(call.line) + " " + costs_text(call.runs, call.insns) + "\n";
    }
    return s;
}

std::string callgrind_text(const source_map &map, const profile_plan &plan,
                           const profile_costs &costs) {
    std::string s = header(map, costs);
    for (size_t r = 0; r < costs.routines.size(); r++) {
        const routine_cost &rc = costs.routines[r];
        if (r == 0 || rc.self_runs || rc.self_insns || !rc.calls.empty())
            s += routine_text(map, plan, r, rc);
    }
    return s;
}
