// A virtual X display for the tests of window programs on a desktop: an Xvfb server of its
// own on a display number no other server holds, its windows found by title and pictured
// (xdotool, ImageMagick's import), and the window manager's close request.
#pragma once

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <sys/types.h>
#include <vector>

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
// The X window id on DISPLAY whose title is exactly title ("" when none has it within 10 s).
std::string window_titled(const std::string &title);

struct window_picture {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0xRRGGBB, row by row; none when the picture failed
};
// The picture of the X window id on DISPLAY, as ImageMagick's import takes it.
window_picture take_window_picture(const std::string &id);
// The picture in an image file of any format ImageMagick reads (a PNG, say).
window_picture read_picture_file(const std::string &path);

// A test on a virtual display of its own, which DISPLAY names for the test's length (Wayland's
// is unset); skipped where Xvfb is not installed.
class VirtualDisplayTest : public testing::Test {
  protected:
    virtual_display display;
    void SetUp() override;
    void TearDown() override;
};
