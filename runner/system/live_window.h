// A program's window on the user's desktop: its client area shown pixel for pixel at an integer
// scale, and the keyboard's presses as the interface's key codes. One window at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Surface;

// The key codes of the keys that are not characters.
constexpr uint32_t KEY_BACKSPACE = 8, KEY_TAB = 9, KEY_ENTER = 13, KEY_ESCAPE = 27;
constexpr uint32_t KEY_LEFT = 176, KEY_DOWN = 177, KEY_UP = 178, KEY_RIGHT = 179;

constexpr uint32_t MAX_SHOWN_SIDE = 16384; // screen pixels a side; a larger window is refused

struct live_window {
    SDL_Window *window = nullptr;
    SDL_Surface *picture = nullptr; // the last picture shown, scaled; drawn again when asked
    unsigned scale = 1;
    uint32_t width = 0, height = 0; // the client area in the program's pixels
};

// Opens w (not open yet, or closed) as a window titled title of width x height pixels, each
// shown as scale x scale screen pixels (0: the largest scale that fits the screen's usable area,
// at least 1), cleared to black. False, with why set and nothing left open, when no window can
// be opened, or when it would be more than MAX_SHOWN_SIDE screen pixels a side.
bool live_open(live_window *w, const std::string &title, uint32_t width, uint32_t height,
               unsigned scale, std::string *why);
// Shows width x height pixels (0xRRGGBB, row by row) at once. A new size resizes the window;
// one of more than MAX_SHOWN_SIDE screen pixels a side at the window's scale is not shown.
void live_show(live_window *w, const uint32_t *pixels, uint32_t width, uint32_t height);
// Waits up to timeout_ms (0: not at all) for events and handles all that are there: key presses
// are appended to keys as key codes, a close request sets closed (which is left as it was
// otherwise). Keys the interface has no code for are dropped.
void live_poll(live_window *w, std::vector<uint32_t> *keys, bool *closed, int timeout_ms);
// Gives the open window the title title.
void live_set_title(live_window *w, const std::string &title);
// Closes the window, if one is open, and everything opened for it.
void live_close(live_window *w);
// Whether a display is there: DISPLAY or WAYLAND_DISPLAY is set and it can be opened.
bool live_display_present();
