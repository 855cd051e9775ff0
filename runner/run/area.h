// The pieces of a run that the runner shares with its children: the report, the program's
// memory and its window, and where the emulator's own words go.
#pragma once

#include "common/run_types.h"
#include "engines/engine.h"
#include "run/report.h"
#include "system/live_window.h"
#include "system/screen.h"

#include <cstdint>

#include <string>
#include <vector>

// What the runner holds of a run: the shared pieces, and what the pictures need.
struct run_area {
    shared_report *rep = nullptr;
    screen *scr = nullptr; // Corvex only
    guest_space space;
    std::string frames_dir;
    std::string picture_error; // the first picture that could not be written
    int detail_fd = -1;
    bool ended_by_user = false; // a live window was closed, or Ctrl+C pressed
    // The runner's own record of what the child also holds in shared memory, for a hand-over
    // and the pictures: the child may have written anything in its copy.
    std::string keys;        // every key of the script and of the live window, in order
    bool closed = false;     // the live window was closed
    bool real_clock = false; // the live window opened: the clock is the real one
    uint64_t clock_start_ns = 0;
    unsigned frames_taken = 0; // redraws announced, and so pictures named
    uint64_t frame_bytes = 0;  // bytes of the pictures of --frames written
    live_window held;           // the live window of a program that ended, kept to be seen
};

// Sets up the shared pieces of a run of image (space.size already set); false after saying why.
bool set_up_area(const std::vector<uint8_t> &image, const run_options &opt, run_area *a);
// Releases the shared pieces.
void tear_down_area(run_area *a);
// Points the console in the report at the runner's own buffers, descriptors and window.
void attach_console(run_area *a);
// Writes the picture of the program's end to path, or sets note to why there is none.
void save_screen(run_area *a, const std::string &path, std::string *note);

// The window's size, each side read once: the child runs on while the runner reads its window,
// so a side checked must be the side used. False when there is no window of a size the runner
// may read.
bool window_size(const screen *s, uint32_t *width, uint32_t *height);
// Whether the window in shared memory has a size the runner may read.
bool window_readable(const screen *s);
