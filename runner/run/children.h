// Child processes of the runner: the run of a program, and the compiler and assemblers of a
// build. None outlives the runner, and a signal meant for the runner ends the child first.
#pragma once

#include <sys/types.h>

// Makes SIGINT, SIGTERM and SIGHUP reach the current child (set by wait_child) instead of
// ending the runner at once, so that no child outlives it.
void forward_signals();
// Forks a child that dies with the runner, with default signal actions and no core files; a
// signal meant for the runner that arrives meanwhile is held until the child can take it.
// Returns as fork does.
pid_t fork_child();
// Marks pid as the child that forwarded signals reach (0: none).
void set_current_child(pid_t pid);
// Waits for pid, forwarding signals to it meanwhile; returns the wait status.
int wait_child(pid_t pid, long *max_rss_kb = nullptr);
// Ends the runner as the forwarded signal would have, when there was one.
void reraise_forwarded_signal();
// Whether a signal to forward has arrived.
bool signal_forwarded();
