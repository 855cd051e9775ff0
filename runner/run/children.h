// Child processes of the runner: the run of a program, and the compiler and assemblers of a
// build. None outlives the runner, and a signal meant for the runner ends the child first.
#pragma once

#include <cstdint>
#include <ctime>
#include <sys/types.h>

// The longest a child may go on after a forwarded signal before the runner ends it with SIGKILL.
constexpr uint64_t SIGNAL_GRACE_NS = 500000000;

// What the runner holds a child to while it waits for it, on its own clocks: the child's
// processor time (and the runner's own work for it) within a limit, and its end within the grace
// after a forwarded signal. The child's own word has no part in it.
struct child_watch {
    pid_t pid = 0;
    clockid_t clock = 0;
    bool has_clock = false;
    uint64_t cpu_limit_ns = 0;   // 0: no limit of the runner's own
    uint64_t extra_ns = 0;       // the runner's processor time spent on the child's behalf
    uint64_t used_ns = 0;        // the child's processor time when last read, with extra_ns
    uint64_t signal_seen_ns = 0; // when the runner first saw a forwarded signal (monotonic)
    bool over_time = false;      // ended with SIGKILL past cpu_limit_ns
    bool killed = false;         // ended with SIGKILL by the runner, for time or a signal
};

// Makes SIGINT, SIGTERM and SIGHUP reach the current child (set by wait_child) instead of
// ending the runner at once, so that no child outlives it.
void forward_signals();
// Forks a child that dies with the runner, with default signal actions and no core files; a
// signal meant for the runner that arrives meanwhile is held until the child can take it.
// Returns as fork does.
pid_t fork_child();
// Marks pid as the child that forwarded signals reach (0: none).
void set_current_child(pid_t pid);
// Starts watching pid with a processor-time limit (0: none).
void watch_child(child_watch *w, pid_t pid, uint64_t cpu_limit_ns);
// Reads the child's processor time and ends it with SIGKILL when it is past its limit, or past
// the grace after a forwarded signal; true once the runner has ended it.
bool check_child(child_watch *w);
// Waits for pid, forwarding signals to it meanwhile and holding it to w (when given, else to
// the grace after a signal alone); returns the wait status.
int wait_child(pid_t pid, long *max_rss_kb = nullptr, child_watch *w = nullptr);
// The monotonic clock now, in nanoseconds.
uint64_t monotonic_ns();
// Ends the runner as the forwarded signal would have, when there was one.
void reraise_forwarded_signal();
// Whether a signal to forward has arrived.
bool signal_forwarded();
