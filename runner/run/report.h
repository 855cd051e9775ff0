// The child's report: the one record the child that ran the program leaves for the runner, in
// memory they share, and the runner's reading of it. Everything in it is the child's word, so
// the runner reads it as untrusted.
#pragma once

#include "common/run_types.h"
#include "engines/engine.h"
#include "system/console.h"

#include <cstdint>

struct source_map;

struct shared_report {
    console con;
    console_buffer out;
    console_input in;
    int done; // the child filled in the fields below
    int status;
    char message[4096];
    char what[1024];
    int has_eip, has_caller;
    uint32_t eip, caller, eax;
    int handed_over; // the run goes on in the emulator from state, within left
    cpu_state state;
    run_budget left;
    uint32_t esp; // after the fields above, whose places the hostile fixtures know
};

// In the child: copies the outcome r, the registers s and the budget left into the report.
void fill_report(shared_report *rep, const run_outcome &r, const cpu_state &s,
                 const run_budget &left);
// Writes output the child had buffered but not written when it died, to fd.
void drain_output(shared_report *rep, int fd);
// Shows what the emulator library printed into fd, one line of detail each, under the report.
void show_detail(int fd);
// Reports a child that ended by signal sig (its peak memory max_rss_kb); the runner's status.
int report_killed(int sig, long max_rss_kb, const run_options &opt, bool native);
// Reports a child that exited with status, from its report (in source lines when map is
// known); the runner's status.
int report_exited(shared_report *rep, int status, const source_map *map, bool native);
