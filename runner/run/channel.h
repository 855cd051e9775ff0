// The runner's side of the channel to the child that runs a Corvex program: the pictures of
// --frames at each ended redraw, and the live window on the desktop.
#pragma once

#include "common/run_types.h"
#include "run/area.h"
#include "run/children.h"

#include <sys/types.h>

// Serves the child's announcements of ended redraws on fd until it closes the channel or the
// runner ends it (w), the pictures' processor time charged to w.
void serve_channel(run_area *a, int fd, child_watch *w);
// Serves a live run's channel fd and window until the child (w) is gone or the window is
// closed; true when the user closed it (or pressed Ctrl+C), which ends the program as its exit
// call would.
bool serve_live(run_area *a, int fd, child_watch *w, const run_options &opt);
// Shows the window a live run kept at the program's end, its title saying so, until a key is
// pressed, it is closed or Ctrl+C comes; then closes it. Nothing when none was kept.
void hold_ended_window(run_area *a, const run_options &opt);
