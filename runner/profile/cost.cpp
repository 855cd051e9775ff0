// The costs of a run: each counter's count times the instructions it counts, summed per line
// and per routine; each call's share of its callee's inclusive cost. The counts come from the
// program's memory, so every sum saturates instead of wrapping.

#include "profile/profile.h"

#include <map>

// a + b, or the largest count when it does not fit.
static uint64_t sat_add(uint64_t a, uint64_t b) {
    return a + b < a ? UINT64_MAX : a + b;
}

// a * b, or the largest count when it does not fit.
static uint64_t sat_mul(uint64_t a, uint64_t b) {
    unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    return p > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(p);
}

// v * part / whole, in whole numbers; nothing of nothing, all of a whole that is not counted.
static uint64_t share_of(uint64_t v, uint64_t part, uint64_t whole) {
    if (part == 0) return 0;
    if (whole == 0) return v;
    unsigned __int128 p = static_cast<unsigned __int128>(v) * part / whole;
    return p > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(p);
}

// What the counters of one routine add up to, line by line.
struct routine_sums {
    std::map<uint32_t, line_cost> lines;
    std::map<uint32_t, uint64_t> arrivals; // the most arrivals at a label of each line
    std::map<std::pair<uint32_t, int>, uint64_t> calls;
};

// Sums the counters into their routines' lines and calls.
static std::vector<routine_sums> sum_counters(const profile_plan &plan,
                                              const std::vector<uint64_t> &counts) {
    std::vector<routine_sums> sums(plan.routines.size());
    for (size_t k = 0; k < plan.counters.size() && k < counts.size(); k++) {
        const counter_plan &p = plan.counters[k];
        uint64_t n = counts[k];
        routine_sums &s = sums[p.owner];
        line_cost &lc = s.lines[p.line];
        lc.line = p.line;
        lc.insns = sat_add(lc.insns, sat_mul(n, p.insns));
        if (p.kind == COUNT_RUNS) lc.runs = sat_add(lc.runs, n);
        if (p.kind == COUNT_ENTERS && n > s.arrivals[p.line]) s.arrivals[p.line] = n;
        if (p.kind == COUNT_CALLS && p.callee >= 0) {
            uint64_t &c = s.calls[{p.line, p.callee}];
            c = sat_add(c, n);
        }
    }
    return sums;
}

// Fills each routine's lines, calls and own cost. A line without a runs counter of its own (an
// ELSE, an ENDIF) ran as often as control arrived at its busiest label; an included routine's
// one line runs once per call, with the instructions from its label to its first ret.
static void fill_routines(const profile_plan &plan, std::vector<routine_sums> &sums,
                          profile_costs *out) {
    out->routines.assign(plan.routines.size(), routine_cost());
    std::vector<uint64_t> called(plan.routines.size(), 0);
    for (size_t r = 0; r < sums.size(); r++)
        for (auto &[key, n] : sums[r].calls) called[key.second] = sat_add(called[key.second], n);
    for (size_t r = 0; r < plan.routines.size(); r++) {
        const routine_plan &rp = plan.routines[r];
        if (rp.file > 0 && called[r] > 0)
            sums[r].lines[rp.line] = {rp.line, called[r], sat_mul(called[r], rp.insns)};
        routine_cost &rc = out->routines[r];
        for (auto &[line, cost] : sums[r].lines) {
            if (cost.runs == 0) cost.runs = sums[r].arrivals[line];
            rc.lines.push_back(cost);
            rc.self_runs = sat_add(rc.self_runs, cost.runs);
            rc.self_insns = sat_add(rc.self_insns, cost.insns);
        }
        for (auto &[key, n] : sums[r].calls) rc.calls.push_back({key.first, key.second, n, 0, 0});
        out->total_runs = sat_add(out->total_runs, rc.self_runs);
        out->total_insns = sat_add(out->total_insns, rc.self_insns);
    }
}

// The calls of each routine from the others, and from all.
struct call_totals {
    std::vector<uint64_t> from_others, all;
};

// Counts every routine's calls from the routines' call records.
static call_totals count_calls(const profile_costs &c) {
    call_totals t = {std::vector<uint64_t>(c.routines.size(), 0),
                     std::vector<uint64_t>(c.routines.size(), 0)};
    for (size_t r = 0; r < c.routines.size(); r++)
        for (const call_cost &call : c.routines[r].calls) {
            t.all[call.callee] = sat_add(t.all[call.callee], call.calls);
            if (static_cast<size_t>(call.callee) != r)
                t.from_others[call.callee] = sat_add(t.from_others[call.callee], call.calls);
        }
    return t;
}

// Works out routine r's inclusive cost: its own and its calls' shares of their callees'. A call
// back into a routine whose cost is being worked out (a recursion) adds nothing here; it gets
// its share once every routine's cost is known.
static void include_calls(profile_costs *c, const call_totals &t, std::vector<int> &state,
                          size_t r) {
    state[r] = 1;
    routine_cost &rc = c->routines[r];
    rc.runs = rc.self_runs;
    rc.insns = rc.self_insns;
    for (call_cost &call : rc.calls) {
        size_t callee = static_cast<size_t>(call.callee);
        if (state[callee] == 1) continue;
        if (state[callee] == 0) include_calls(c, t, state, callee);
        const routine_cost &in = c->routines[callee];
        call.runs = share_of(in.runs, call.calls, t.from_others[callee]);
        call.insns = share_of(in.insns, call.calls, t.from_others[callee]);
        rc.runs = sat_add(rc.runs, call.runs);
        rc.insns = sat_add(rc.insns, call.insns);
    }
    state[r] = 2;
}

// The recursive calls' shares: each carries the part of the routine's cost its count is of all
// calls of it.
static void share_recursions(profile_costs *c, const call_totals &t) {
    for (routine_cost &rc : c->routines)
        for (call_cost &call : rc.calls) {
            if (call.runs || call.insns) continue;
            const routine_cost &in = c->routines[call.callee];
            call.runs = share_of(in.runs, call.calls, t.all[call.callee]);
            call.insns = share_of(in.insns, call.calls, t.all[call.callee]);
        }
}

profile_costs cost_profile(const profile_plan &plan, const std::vector<uint64_t> &counts) {
    profile_costs out;
    std::vector<routine_sums> sums = sum_counters(plan, counts);
    fill_routines(plan, sums, &out);
    call_totals t = count_calls(out);
    std::vector<int> state(out.routines.size(), 0);
    for (size_t r = 0; r < out.routines.size(); r++)
        if (state[r] == 0) include_calls(&out, t, state, r);
    share_recursions(&out, t);
    return out;
}
