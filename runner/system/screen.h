// The window of a Corvex application: its client area as pixels, the redraw brackets, and the
// key presses the program reads. The drawing calls clip at the client area; nothing here faults.
// A screen lives in memory shared between the runner and the child that runs the program, so it
// holds no pointers: the runner writes its pictures and feeds it keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint32_t MAX_WINDOW_SIDE = 4096; // a larger window is refused, never allocated
constexpr size_t MAX_KEY_SCRIPT = 1 << 20; // bytes of a key script (--keys, --keys-file)

struct screen {
    bool defined;
    uint32_t width, height;
    bool redraw_pending; // the first wait after the window is defined reports a redraw
    bool key_waiting;
    size_t next_key;           // keys[next_key, key_count) are still to be pressed
    volatile size_t key_count; // a live window's runner appends as keys are pressed
    uint8_t keys[MAX_KEY_SCRIPT];
    bool live;               // keys come from a live window: a wait waits for them
    volatile bool closed;    // the live window was closed: the program ends
    volatile uint32_t drawn; // drawing calls so far, so that a live window shows them
    int frame_fd;            // where an ended redraw is announced (the runner), or -1
    unsigned frames_ended;   // redraws ended so far
    uint32_t pixels[size_t(MAX_WINDOW_SIDE) * MAX_WINDOW_SIDE]; // 0xRRGGBB, width per row
};

// Empties a screen: no window, no keys, no announcements.
void screen_reset(screen *s);
// Sets the key script; false when it is longer than MAX_KEY_SCRIPT.
bool screen_set_keys(screen *s, const std::string &keys);
// Defines (or redefines) the window, cleared to colour; false when a side is 0 or too large.
bool screen_define(screen *s, uint32_t width, uint32_t height, uint32_t colour);
void screen_pixel(screen *s, int64_t x, int64_t y, uint32_t colour);
void screen_rect(screen *s, int64_t x, int64_t y, int64_t w, int64_t h, uint32_t colour);
void screen_line(screen *s, int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint32_t colour);
// Reads the font now, so that text can be drawn where no file may be opened.
void screen_load_font();
// Draws text in the 8x16 font; false when the font cannot be loaded.
bool screen_text(screen *s, int64_t x, int64_t y, uint32_t colour, const std::string &text);
// The end of a redraw: announced to the runner, which takes its picture before the program
// goes on; false when the runner cannot be reached.
bool screen_end_redraw(screen *s);
// In a live run, waits until the runner shows the window just defined, so that the program
// goes on with its window on the desktop and the clock real; false when the runner cannot be
// reached.
bool screen_announce_window(screen *s);
// In a live run, waits until a key is pressed or the window is closed; false when it was closed
// (or the runner cannot be reached).
bool screen_wait_key(screen *s);

// What the child says to the runner on their channel, one byte each; the runner answers each.
constexpr uint8_t CHANNEL_REDRAW = 1; // a redraw ended: take its picture (answer: go on)
constexpr uint8_t CHANNEL_WAIT = 2;   // wait for a key (answer: 1 a key is there, 0 closed)
constexpr uint8_t CHANNEL_WINDOW = 3; // the window was defined: show it (answer: go on)
