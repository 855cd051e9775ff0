// The live window on a virtual X display: it is found by its title, what it shows is the
// picture pixel for pixel at its scale, typed keys arrive as the interface's key codes, and the
// window manager's close request is reported. Skipped where Xvfb is not installed.

#include "run.h"
#include "system/live_window.h"
#include "xvfb.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// A picture in which neighbouring pixels and the three channels all differ, so that a shift,
// a wrong scale or swapped channels show.
std::vector<uint32_t> test_picture(uint32_t width, uint32_t height, uint32_t seed) {
    std::vector<uint32_t> p(size_t(width) * height);
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++)
            p[y * width + x] = ((x * 37 + y * 11 + seed) * 0x9E3779B1u) >> 8;
    return p;
}

// The picture with each pixel repeated scale x scale times.
std::vector<uint32_t> scaled(const std::vector<uint32_t> &picture, uint32_t width, unsigned scale) {
    uint32_t height = uint32_t(picture.size() / width);
    std::vector<uint32_t> s;
    for (uint32_t y = 0; y < height * scale; y++)
        for (uint32_t x = 0; x < width * scale; x++)
            s.push_back(picture[(y / scale) * width + x / scale]);
    return s;
}

class LiveWindow : public VirtualDisplayTest {
  protected:
    live_window w;

    void TearDown() override {
        live_close(&w);
        VirtualDisplayTest::TearDown();
    }

    // Opens w titled title, failing the test when it cannot.
    void open(const std::string &title, uint32_t width, uint32_t height, unsigned scale) {
        std::string why;
        ASSERT_TRUE(live_open(&w, title, width, height, scale, &why)) << why;
    }

    // Handles the window's events for a moment, so that the server has all it was sent.
    void settle(std::vector<uint32_t> *keys, bool *closed, int ms = 150) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) live_poll(&w, keys, closed, 10);
    }

    // Polls until keys holds count codes or closed is set, for at most 10 seconds.
    void wait_for(std::vector<uint32_t> *keys, bool *closed, size_t count) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (keys->size() < count && !*closed && std::chrono::steady_clock::now() < end)
            live_poll(&w, keys, closed, 50);
    }

    // Shows picture and checks the window's picture against it at scale.
    void expect_shown(const std::string &id, const std::vector<uint32_t> &picture, uint32_t width,
                      unsigned scale) {
        uint32_t height = uint32_t(picture.size() / width);
        live_show(&w, picture.data(), width, height);
        std::vector<uint32_t> keys;
        bool closed = false;
        settle(&keys, &closed);
        window_picture c = take_window_picture(id);
        ASSERT_EQ(c.width, width * scale);
        ASSERT_EQ(c.height, height * scale);
        EXPECT_TRUE(c.pixels == scaled(picture, width, scale))
            << width << " x " << height << " at scale " << scale;
    }
};

// The picture, at scale 1 and enlarged, and again after the program defines a window of another
// size; the title is the program's file.
TEST_F(LiveWindow, ShowsThePicturePixelForPixel) {
    for (unsigned scale : {1u, 3u}) {
        open("draw.bas", 64, 48, scale);
        std::string id = window_titled("draw.bas");
        ASSERT_NE(id, "");
        expect_shown(id, test_picture(64, 48, 1), 64, scale);
        expect_shown(id, test_picture(40, 30, 2), 40, scale);
        live_close(&w);
    }
}

// Scale 0 takes the largest that fits the screen: 1280 x 1024 holds 64 x 48 twenty times over.
TEST_F(LiveWindow, ScaleFitsTheScreen) {
    open("fit.bas", 64, 48, 0);
    EXPECT_EQ(w.scale, 20u);
    std::string id = window_titled("fit.bas");
    ASSERT_NE(id, "");
    expect_shown(id, test_picture(64, 48, 3), 64, 20);
}

// A window of MAX_SHOWN_SIDE screen pixels a side, wide or tall, opens; one pixel more is
// refused, and says why. A window the program defines anew at a size too large keeps its old one.
TEST_F(LiveWindow, LargestWindow) {
    for (bool tall : {false, true}) {
        uint32_t side = MAX_SHOWN_SIDE / 4;
        open("wide.bas", tall ? 1 : side, tall ? side : 1, 4);
        live_close(&w);
        std::string why;
        EXPECT_FALSE(live_open(&w, "wider.bas", tall ? 1 : 3277, tall ? 3277 : 1, 5, &why));
        EXPECT_EQ(why, tall ? "a window of 1 x 3277 pixels at scale 5 is more than 16384 screen "
                              "pixels a side"
                            : "a window of 3277 x 1 pixels at scale 5 is more than 16384 screen "
                              "pixels a side");
        EXPECT_EQ(w.window, nullptr);
    }
    open("grows.bas", 8, 8, 4);
    std::vector<uint32_t> none(size_t(MAX_SHOWN_SIDE / 4 + 1) * 1);
    live_show(&w, none.data(), MAX_SHOWN_SIDE / 4 + 1, 1);
    live_show(&w, none.data(), 1, MAX_SHOWN_SIDE / 4 + 1);
    EXPECT_EQ(w.width, 8u);
    EXPECT_EQ(w.height, 8u);
    live_show(&w, none.data(), MAX_SHOWN_SIDE / 4, 1);
    EXPECT_EQ(w.width, MAX_SHOWN_SIDE / 4);
    EXPECT_EQ(w.height, 1u);
    live_show(&w, none.data(), 1, MAX_SHOWN_SIDE / 4);
    EXPECT_EQ(w.width, 1u);
    EXPECT_EQ(w.height, MAX_SHOWN_SIDE / 4);
}

// Typed keys in order: characters as typed (Shift included), the control keys and the arrows as
// their codes; keys without a code (F1, Ctrl with a letter, Shift alone) give nothing.
TEST_F(LiveWindow, TypedKeysArriveAsKeyCodes) {
    open("keys.bas", 64, 48, 1);
    std::string id = window_titled("keys.bas");
    ASSERT_NE(id, "");
    run_result r = run_program(
        {"xdotool",  "windowfocus", "--sync",  id,          "key",    "--delay", "20",
         "a",        "shift+b",     "Return",  "BackSpace", "Tab",    "Escape",  "Left",
         "Down",     "Up",          "Right",   "F1",        "ctrl+a", "Shift_L", "space",
         "KP_Enter", "type",        "--delay", "20",        "z!~"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<uint32_t> expected = {'a', 'B', 13,  8,  9,   27,  176, 177,
                                            178, 179, ' ', 13, 'z', '!', '~'};
    std::vector<uint32_t> keys;
    bool closed = false;
    wait_for(&keys, &closed, expected.size());
    settle(&keys, &closed); // nothing more comes
    EXPECT_EQ(keys, expected);
    EXPECT_FALSE(closed);
}

// The window manager's close request sets closed, and nothing else does.
TEST_F(LiveWindow, CloseRequestIsReported) {
    open("close.bas", 64, 48, 1);
    std::string id = window_titled("close.bas");
    ASSERT_NE(id, "");
    std::vector<uint32_t> keys;
    bool closed = false;
    settle(&keys, &closed);
    EXPECT_FALSE(closed);
    ASSERT_TRUE(send_close_request(display.name, std::stoul(id)));
    wait_for(&keys, &closed, 1);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(keys.empty());
}

// A display is there only when DISPLAY names a server that answers and SDL shows windows on it
// (not when SDL_VIDEODRIVER asks for one of its drivers that draw nowhere); without one, no
// window opens and the reason says so.
TEST_F(LiveWindow, DisplayPresence) {
    EXPECT_TRUE(live_display_present());
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    EXPECT_FALSE(live_display_present());
    unsetenv("SDL_VIDEODRIVER");
    setenv("DISPLAY", ":4095", 1);
    EXPECT_FALSE(live_display_present());
    unsetenv("DISPLAY");
    EXPECT_FALSE(live_display_present());
    std::string why;
    EXPECT_FALSE(live_open(&w, "none.bas", 64, 48, 1, &why));
    EXPECT_EQ(why, "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
}

} // namespace
