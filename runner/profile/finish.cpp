// The end of a profiled run: the counters read from the program's memory, the profile written
// whole to its file, and the table of the busiest lines on standard error.

#include "build/messages.h"
#include "profile/profile.h"
#include "run/runner.h"
#include "system/output.h"

#include <cstring>

constexpr size_t HOT_LINES = 10; // rows of the table

// The counts of the plan's counters at the table's address; none past the memory's end (the
// table lies in the image, but the program may have been anything).
static std::vector<uint64_t> read_counts(const profile_plan &plan, const uint8_t *base,
                                         uint32_t size) {
    std::vector<uint64_t> counts;
    for (size_t k = 0; k < plan.counters.size(); k++) {
        uint64_t at = uint64_t(plan.table) + 8 * k;
        if (at + 8 > size) break;
        uint64_t n;
        memcpy(&n, base + at, sizeof n);
        counts.push_back(n);
    }
    return counts;
}

int finish_profile(const source_map *map, const std::string &path, const uint8_t *base,
                   uint32_t size, int status) {
    profile_plan plan;
    std::string why;
    if (!map || !plan_profile(*map, &plan, &why)) {
        fprintf(stderr, "corvex-run: no profile written: %s\n",
                map ? why.c_str() : "the program's addresses are not known");
        return status == 0 ? RUN_OUTPUT : status;
    }
    profile_costs costs = cost_profile(plan, read_counts(plan, base, size));
    std::string text = callgrind_text(*map, plan, costs), error;
    if (!save_output(path, text.data(), text.size(), &error)) {
        fprintf(stderr, "corvex-run: %s\n", printable(error).c_str());
        return status == 0 ? RUN_OUTPUT : status;
    }
    fprintf(stderr, "corvex-run: profile written to %s; the lines with the most instructions:\n%s",
            printable(path).c_str(), hot_lines_table(*map, plan, costs, HOT_LINES).c_str());
    return status;
}
