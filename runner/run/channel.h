// The runner's side of the channel to the child that runs a Corvex program: the pictures of
// --frames at each ended redraw, and the live window on the desktop.
#pragma once

#include "common/run_types.h"
#include "run/area.h"

#include <sys/types.h>

// Serves the child's announcements of ended redraws on fd until it closes the channel.
void serve_channel(run_area *a, int fd);
// Serves a live run's channel fd and window until the child pid is gone or the window is
// closed; true when the user closed it (or pressed Ctrl+C), which ends the program as its exit
// call would.
bool serve_live(run_area *a, int fd, pid_t pid, const run_options &opt);
