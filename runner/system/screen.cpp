// Drawing into the client area. The font is the 8x16 VGA font of
// Debian's console fonts, read from the system when text is first drawn.

#include "system/screen.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>
#include <zlib.h>

// Draws into the pixel array of a shared screen and exchanges single bytes with the runner. The
// width set by screen_define is also the row stride, so pixel (x, y) lies at y * width + x for the
// drawing calls that follow. Lines and text go through screen_pixel, which clips point by point,
// while a rectangle clips its bounds first. The end of a redraw, a new window and a wait for a key
// can each block in ask_runner until the runner answers.
static const char *const FONT_FILES[] = {
    "/usr/share/consolefonts/Lat15-VGA16.psf.gz",
    "/usr/share/consolefonts/default8x16.psfu.gz",
};
constexpr int GLYPH_WIDTH = 8, GLYPH_HEIGHT = 16;

// Pixels and key bytes keep their old values: with both sides 0 all drawing is clipped, and with
// key_count 0 no old key is pending.
void screen_reset(screen *s) {
    s->defined = false;
    s->width = s->height = 0;
    s->redraw_pending = s->key_waiting = false;
    s->next_key = s->key_count = 0;
    s->live = s->closed = false;
    s->drawn = 0;
    s->frame_fd = -1;
    s->frames_ended = 0;
}

bool screen_set_keys(screen *s, const std::string &keys) {
    if (keys.size() > MAX_KEY_SCRIPT) return false;
    memcpy(s->keys, keys.data(), keys.size());
    s->next_key = 0;
    s->key_count = keys.size();
    return true;
}

// A refused size leaves the current window untouched; a side of 4096 still passes.
bool screen_define(screen *s, uint32_t width, uint32_t height, uint32_t colour) {
    if (width == 0 || height == 0 || width > MAX_WINDOW_SIDE || height > MAX_WINDOW_SIDE)
        return false;
    s->defined = true;
    s->width = width;
    s->height = height;
    std::fill(s->pixels, s->pixels + size_t(width) * height, colour & 0xFFFFFF);
    s->redraw_pending = true;
    return true;
}

void screen_pixel(screen *s, int64_t x, int64_t y, uint32_t colour) {
    // Counted before clipping, so a call that changes no pixel counts too, and a line or a text
    // adds one for each point.
    s->drawn = s->drawn + 1;
    if (x < 0 || y < 0 || x >= s->width || y >= s->height) return; // clipped
    s->pixels[size_t(y) * s->width + size_t(x)] = colour & 0xFFFFFF;
}

void screen_rect(screen *s, int64_t x, int64_t y, int64_t w, int64_t h, uint32_t colour) {
    s->drawn = s->drawn + 1;
    // With x = -5 and w = 10 the columns run from 0 to 4; a rectangle wholly outside gets an empty
    // range and draws nothing.
    int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    int64_t x1 = std::min<int64_t>(x + w, s->width), y1 = std::min<int64_t>(y + h, s->height);
    for (int64_t yy = y0; yy < y1; yy++)
        for (int64_t xx = x0; xx < x1; xx++)
            s->pixels[size_t(yy) * s->width + size_t(xx)] = colour & 0xFFFFFF;
}

void screen_line(screen *s, int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint32_t colour) {
    // Bresenham's method, with dy kept at or below zero so that one error term serves every
    // direction. From (0,0) to (2,1), dx = 2, dy = -1 and err = 1, which gives (0,0), (1,1),
    // (2,1).
    int64_t dx = x2 > x1 ? x2 - x1 : x1 - x2, dy = y2 > y1 ? y1 - y2 : y2 - y1;
    int64_t sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1, err = dx + dy;
    for (;;) { // both ends included
        screen_pixel(s, x1, y1, colour);
        if (x1 == x2 && y1 == y2) return;
        // Taken once, so that both tests see the error from before either step.
        int64_t e2 = 2 * err;
        if (e2 >= dy) err += dy, x1 += sx;
        if (e2 <= dx) err += dx, y1 += sy;
    }
}

// The font: 256 glyphs of 16 rows, indexed by character code (through the file's Unicode
// table when it has one). Empty when no font file can be read.
static std::vector<uint8_t> load_font() {
    for (const char *path : FONT_FILES) {
        gzFile f = gzopen(path, "rb");
        if (!f) continue;
        std::vector<uint8_t> data;
        uint8_t buf[4096];
        int n;
        while ((n = gzread(f, buf, sizeof buf)) > 0) data.insert(data.end(), buf, buf + n);
        gzclose(f);
        if (data.size() < 4 || data[0] != 0x36 || data[1] != 0x04 || data[3] != GLYPH_HEIGHT)
            continue; // only the PSF1 format, 8 pixels wide
        size_t count = data[2] & 1 ? 512 : 256, glyphs = 4;
        // Keeps every glyph copy below inside the data, even from a truncated file.
        if (data.size() < glyphs + count * GLYPH_HEIGHT) continue;
        std::vector<uint8_t> font(256 * GLYPH_HEIGHT, 0);
        std::vector<bool> mapped(256, false);
        if (data[2] & 2) { // a Unicode table: for each glyph its code points, 0xFFFF ends them
            size_t at = glyphs + count * GLYPH_HEIGHT;
            for (size_t g = 0; g < count && at + 1 < data.size(); g++) {
                for (; at + 1 < data.size(); at += 2) {
                    unsigned cp = data[at] | data[at + 1] << 8;
                    if (cp == 0xFFFF) break;
                    // The first glyph that claims a code keeps it; codes that none claims stay
                    // blank.
                    if (cp < 256 && !mapped[cp]) {
                        memcpy(&font[cp * GLYPH_HEIGHT], &data[glyphs + g * GLYPH_HEIGHT],
                               GLYPH_HEIGHT);
                        mapped[cp] = true;
                    }
                }
                // Steps over the 0xFFFF that ended this glyph's list.
                at += 2;
            }
        } else {
            memcpy(font.data(), &data[glyphs], 256 * GLYPH_HEIGHT);
        }
        return font;
    }
    return {};
}

// The font, read once.
static const std::vector<uint8_t> &font_glyphs() {
    // An empty result is kept as well, so a failed load is not tried again in this process.
    static const std::vector<uint8_t> font = load_font();
    return font;
}

void screen_load_font() {
    font_glyphs();
}

bool screen_text(screen *s, int64_t x, int64_t y, uint32_t colour, const std::string &text) {
    const std::vector<uint8_t> &font = font_glyphs();
    if (font.empty()) return false;
    for (size_t i = 0; i < text.size(); i++) {
        // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
        const uint8_t *glyph = &font[static_cast<uint8_t>(text[i]) * GLYPH_HEIGHT];
        for (int row = 0; row < GLYPH_HEIGHT; row++)
            for (int col = 0; col < GLYPH_WIDTH; col++)
                if (glyph[row] & (0x80 >> col))
                    screen_pixel(s, x + int64_t(i) * GLYPH_WIDTH + col, y + row, colour);
    }
    return true;
}

// Says one byte to the runner and reads its answer; false when the runner cannot be reached.
static bool ask_runner(int fd, uint8_t said, uint8_t *answer) {
    ssize_t n;
    while ((n = write(fd, &said, 1)) < 0 && errno == EINTR) {}
    if (n != 1) return false;
    while ((n = read(fd, answer, 1)) < 0 && errno == EINTR) {}
    return n == 1;
}

bool screen_end_redraw(screen *s) {
    if (!s->defined) return true;
    s->frames_ended++;
    uint8_t answer;
    return s->frame_fd < 0 || ask_runner(s->frame_fd, CHANNEL_REDRAW, &answer);
}

bool screen_announce_window(screen *s) {
    uint8_t answer;
    return !s->live || s->frame_fd < 0 || ask_runner(s->frame_fd, CHANNEL_WINDOW, &answer);
}

bool screen_wait_key(screen *s) {
    // The condition is tested again after each answer, so an answer of 1 ends the wait only once
    // key_count has passed next_key or the window is closed.
    while (!s->closed && s->next_key >= s->key_count) {
        uint8_t answer = 0;
        if (s->frame_fd < 0 || !ask_runner(s->frame_fd, CHANNEL_WAIT, &answer) || answer == 0)
            return false;
    }
    // Closing wins over keys that are still unread.
    return !s->closed;
}
