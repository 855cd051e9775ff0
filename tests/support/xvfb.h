// A virtual X display for the tests of window programs on a desktop: an Xvfb server of its
// own on a display number no other server holds, and the window manager's close request.
#pragma once

#include <string>
#include <sys/types.h>

struct virtual_display {
    pid_t pid = 0;
    std::string name; // ":N", for DISPLAY
};

// Starts Xvfb with one 1280 x 1024 screen of 24-bit colour on a free display number; false, with
// why set, when Xvfb is not installed or does not start.
bool start_virtual_display(virtual_display *d, std::string *why);
// Ends the server and waits for it.
void stop_virtual_display(virtual_display *d);
// Sends window the window manager's request to close (WM_DELETE_WINDOW), as its close button
// would; false when the display cannot be opened.
bool send_close_request(const std::string &display, unsigned long window);
