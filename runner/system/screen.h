// The window of a Corvex application: its client area as pixels, the redraw brackets, and the
// events of a key script. The drawing calls clip at the client area; nothing here faults.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t MAX_WINDOW_SIDE = 4096; // a larger window is refused, never allocated

struct screen {
    bool defined = false;
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0xRRGGBB, row by row
    bool redraw_pending = false;  // the first wait after the window is defined reports a redraw
    std::string keys;             // the key script, pressed in order
    size_t next_key = 0;
    bool key_waiting = false;
    std::string frames_dir; // with --frames: one picture per ended redraw
    unsigned frames_written = 0;
    std::string error; // a picture that could not be written
};

// Defines (or redefines) the window, cleared to colour; false when a side is 0 or too large.
bool screen_define(screen *s, uint32_t width, uint32_t height, uint32_t colour);
void screen_pixel(screen *s, int64_t x, int64_t y, uint32_t colour);
void screen_rect(screen *s, int64_t x, int64_t y, int64_t w, int64_t h, uint32_t colour);
void screen_line(screen *s, int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint32_t colour);
// Draws text in the 8x16 font; false when the font cannot be loaded.
bool screen_text(screen *s, int64_t x, int64_t y, uint32_t colour, const std::string &text);
// The end of a redraw: with --frames, the picture of it.
void screen_end_redraw(screen *s);
