// The child's report: the one record the child that ran the program leaves for the runner, in
// memory they share, and the runner's reading of it. Everything in it is the child's word, so
// the runner reads it as untrusted.
#pragma once

#include "common/run_types.h"
#include "engines/engine.h"
#include "run/children.h"
#include "run/report_words.h"
#include "system/console.h"

#include <cstdint>

struct source_map;

// How the run in the child ended, the one number of the report that decides the runner's
// status: the runner maps each to its own.
enum stop_kind : int32_t {
    STOP_EXIT = 1, // the program ended itself: exit_value
    STOP_FAULT,    // a fault of the program's: what, at eip
    STOP_CALL,     // a call or interrupt the runner does not provide: what, at eip
    STOP_BUDGET,   // the budget ran out, at eip
    STOP_OUTPUT,   // writing the program's output failed: the console's write_error
    STOP_ENGINE,   // the engine failed: what at eip, or message
};

struct shared_report {
    console con;
    console_buffer out;
    console_input in;
    int done;             // the child filled in the fields below
    int32_t stop;         // a stop_kind
    int32_t exit_value;   // the program's own exit value: 0, or a DOS program's al
    report_words what;    // what stopped the program, at eip
    report_words message; // an engine's failure with no place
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
// Reports a child that ended by signal sig (its peak memory max_rss_kb), held to w; the
// runner's status.
int report_killed(int sig, long max_rss_kb, const child_watch &w, const run_options &opt,
                  bool native);
// Reports a child that exited with status, from its report (in source lines when opt has the
// program's map), in the runner's own words; the runner's status. A report with anything a
// child cannot send is the engine's failure.
int report_exited(shared_report *rep, int status, const run_options &opt, bool native);
