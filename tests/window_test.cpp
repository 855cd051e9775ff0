// Window programs: the drawing calls and their clipping, the event script, the pictures, and
// the examples' windows, compared pixel for pixel, for both syntaxes.

#include "compile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string RUNNER = CORVEX_RUN_PATH;

struct picture {
    bool ok = false;
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0xRRGGBB
    uint32_t at(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

// Reads an RGB PNG file.
picture read_png(const std::string &path) {
    picture p;
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return p;
    p.width = image.width;
    p.height = image.height;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
        p.pixels.push_back(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
    p.ok = true;
    return p;
}

// Runs source (after INCLUDE WINDOW.INC) with the arguments before it; the picture at the end.
run_result run_window(const std::string &dir, const std::string &source,
                      const std::vector<std::string> &before, bool nasm) {
    write_file(dir + "/w.bas", "INCLUDE WINDOW.INC\n" + source);
    std::vector<std::string> argv = {RUNNER};
    argv.insert(argv.end(), before.begin(), before.end());
    argv.push_back("w.bas");
    if (nasm) argv.push_back("-fnasm-syntax");
    return run_program(argv, dir);
}

// Rectangles over every edge, a line past two of them and pixels outside are clipped; the rest
// of the picture is as drawn.
TEST(Window, DrawingClipsAtEveryEdge) {
    const std::string source =
        "WINDOW(0,0,64,48,0x000000) E=WAITEVENT() REDRAWBEGIN()\n"
        "RECT(60,10,10,4,0x0000FF) RECT(10,44,4,10,0x00FF00) RECT(0,0,3,2,0xFF0000)\n"
        "LINE(40,0,100,60,0xFFFFFF) PIXEL(64,0,0xFFFF00) PIXEL(0,48,0xFFFF00)\n"
        "PIXEL(4294967295,5,0xFFFF00) PIXEL(63,47,0x808080) REDRAWEND() E=WAITEVENT()\n";
    std::vector<uint32_t> expected(64 * 48, 0);
    auto set = [&](int x, int y, uint32_t c) {
        if (x >= 0 && y >= 0 && x < 64 && y < 48) expected[y * 64 + x] = c;
    };
    for (int y = 10; y < 14; y++)
        for (int x = 60; x < 70; x++) set(x, y, 0x0000FF);
    for (int y = 44; y < 54; y++)
        for (int x = 10; x < 14; x++) set(x, y, 0x00FF00);
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 3; x++) set(x, y, 0xFF0000);
    for (int i = 0; i <= 60; i++) set(40 + i, i, 0xFFFFFF); // a diagonal: both ends included
    set(63, 47, 0x808080);
    for (bool nasm : {false, true}) {
        std::string dir = make_temp_dir();
        run_result r = run_window(dir, source, {"--screen", "w.png"}, nasm);
        ASSERT_EQ(r.status, 0) << r.err;
        picture p = read_png(dir + "/w.png");
        ASSERT_TRUE(p.ok);
        ASSERT_EQ(p.width, 64u);
        ASSERT_EQ(p.height, 48u);
        EXPECT_TRUE(p.pixels == expected) << "nasm " << nasm;
    }
}

// The pixels of the line from (x1,y1) to (x2,y2): along its longer side, the other coordinate
// rounded to the nearest pixel, a tie towards the line's end.
std::vector<std::pair<int, int>> ideal_line(int x1, int y1, int x2, int y2) {
    int dx = x2 - x1, dy = y2 - y1, n = std::max(std::abs(dx), std::abs(dy));
    auto nearest = [n](int from, int d, int t) { // from + d*t/n, a half away from from
        int twice = 2 * d * t, sign = twice < 0 ? -1 : 1;
        return from + sign * ((std::abs(twice) + n) / (2 * n));
    };
    std::vector<std::pair<int, int>> pixels = {{x1, y1}};
    for (int t = 1; t <= n; t++) pixels.push_back({nearest(x1, dx, t), nearest(y1, dy, t)});
    return pixels;
}

// Lines in each of the eight directions, drawn out from a centre and in towards another, with
// and without a tie on the way; a level one each way, an upright one and one of a single
// pixel: each is the ideal line, both ends included.
TEST(Window, LinesInEveryDirection) {
    const int ends[][2] = {{9, 2},  {3, 9},  {-5, 9}, {-9, 4}, {-9, -7}, {-2, -9},
                           {6, -9}, {9, -8}, {8, 3},  {-3, 8}, {-8, -5}, {1, -6}};
    std::vector<uint32_t> expected(80 * 64, 0);
    std::string draw;
    auto line = [&](int x1, int y1, int x2, int y2, uint32_t colour) {
        for (auto p : ideal_line(x1, y1, x2, y2)) expected[p.second * 80 + p.first] = colour;
        draw += "LINE(" + std::to_string(x1) + "," + std::to_string(y1) + "," + std::to_string(x2) +
                "," + std::to_string(y2) + "," + std::to_string(colour) + ")\n";
    };
    for (int i = 0; i < 12; i++) {
        uint32_t colour = 0x0C1014u * uint32_t(i + 1);
        int y = i < 8 ? 15 : 50;
        line(20, y, 20 + ends[i][0], y + ends[i][1], colour);
        line(60 + ends[i][0], y + ends[i][1], 60, y, colour ^ 0xFFFFFF);
    }
    line(2, 30, 40, 30, 0xFF0000);
    line(77, 32, 41, 32, 0x00FF00);
    line(1, 39, 1, 27, 0x0000FF);
    line(79, 0, 79, 0, 0xFFFFFF);
    std::string dir = make_temp_dir();
    run_result r = run_window(dir, "WINDOW(0,0,80,64,0) E=WAITEVENT()\n" + draw + "E=WAITEVENT()\n",
                              {"--screen", "lines.png"}, false);
    ASSERT_EQ(r.status, 0) << r.err;
    picture p = read_png(dir + "/lines.png");
    ASSERT_TRUE(p.ok && p.width == 80 && p.height == 64);
    for (uint32_t y = 0; y < 64; y++)
        for (uint32_t x = 0; x < 80; x++)
            EXPECT_EQ(p.at(x, y), expected[y * 80 + x]) << x << "," << y;
}

// Text in the 8x16 font, at the right and bottom edges: clipped, never a fault.
TEST(Window, TextAtTheEdge) {
    std::string dir = make_temp_dir();
    run_result r = run_window(dir,
                              "WINDOW(0,0,64,48,0x000000) TEXT(58,40,0xFFFFFF,\"WW\") "
                              "TEXT(0,0,0xFFFFFF,\"\") E=WAITEVENT() E=WAITEVENT()\n",
                              {"--screen", "t.png"}, false);
    ASSERT_EQ(r.status, 0) << r.err;
    picture p = read_png(dir + "/t.png");
    ASSERT_TRUE(p.ok);
    int lit = 0;
    for (uint32_t y = 0; y < 48; y++)
        for (uint32_t x = 0; x < 64; x++)
            if (p.at(x, y) == 0xFFFFFF) {
                lit++;
                EXPECT_TRUE(x >= 58 && y >= 40) << x << "," << y;
            }
    EXPECT_GT(lit, 4) << "the first W's visible part";
}

// A console font of 512 glyphs with a table of the code points each shows: the table follows
// all 512, and the text finds its letter there. The runner reads the system's fonts, so the run
// has a mount namespace of its own where the fonts' folder holds only this one, as the second
// font the runner looks for: an 'A' drawn by glyph 300, a full block.
TEST(Window, TextFromAFontOf512Glyphs) {
    std::string dir = make_temp_dir();
    std::string font = {0x36, 0x04, 0x03, 16}; // 512 glyphs, a code point table
    for (int g = 0; g < 512; g++) font += std::string(16, g == 300 ? '\xFF' : '\0');
    for (int g = 0; g < 512; g++) font += g == 300 ? std::string("A\0\xFF\xFF", 4) : "\xFF\xFF";
    write_file(dir + "/font.psfu", font);
    write_file(dir + "/w.bas", "INCLUDE WINDOW.INC\nWINDOW(0,0,16,16,0) TEXT(0,0,0xFFFFFF,\"A\") "
                               "E=WAITEVENT() E=WAITEVENT()\n");
    const char *fonts = "/usr/share/consolefonts";
    run_result r = run_program({"unshare", "-m", "/bin/sh", "-c",
                                "mount -t tmpfs tmpfs \"$1\" || exit 99\n"
                                "cp font.psfu \"$1/default8x16.psfu.gz\" && exec \"$0\" "
                                "--screen t.png w.bas",
                                RUNNER, fonts},
                               dir);
    if (r.status == 99 || r.status == 127 || (r.status == 1 && r.err.find("unshare") == 0))
        GTEST_SKIP() << "no mount namespace here: " << r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    picture p = read_png(dir + "/t.png");
    ASSERT_TRUE(p.ok && p.width == 16 && p.height == 16);
    for (uint32_t y = 0; y < 16; y++)
        for (uint32_t x = 0; x < 16; x++)
            EXPECT_EQ(p.at(x, y), x < 8 ? 0xFFFFFFu : 0u) << x << "," << y;
}

// The key script drives a key loop: each key marks a pixel; the wait after the last key ends
// the program as its exit call would. Every ended redraw is a frame.
TEST(Window, KeyScriptAndFrames) {
    const std::string source = "WINDOW(0,0,64,48,0x000000)\n"
                               "LABEL loop E=WAITEVENT()\n"
                               "IF E EQ 2 THEN K=GETKEY() REDRAWBEGIN() PIXEL(K-97,0,0xFFFFFF) "
                               "REDRAWEND() ENDIF\n"
                               "GOTO loop\n";
    for (bool nasm : {false, true}) {
        std::string dir = make_temp_dir();
        write_file(dir + "/keys.txt", "ac");
        mkdir((dir + "/frames").c_str(), 0755);
        run_result r = run_window(
            dir, source, {"--keys-file", "keys.txt", "--screen", "end.png", "--frames", "frames"},
            nasm);
        ASSERT_EQ(r.status, 0) << r.err;
        picture end = read_png(dir + "/end.png"), first = read_png(dir + "/frames/frame-0001.png"),
                second = read_png(dir + "/frames/frame-0002.png");
        ASSERT_TRUE(end.ok && first.ok && second.ok);
        EXPECT_FALSE(file_exists(dir + "/frames/frame-0003.png"));
        EXPECT_EQ(first.at(0, 0), 0xFFFFFFu);
        EXPECT_EQ(first.at(2, 0), 0u);
        EXPECT_EQ(second.at(2, 0), 0xFFFFFFu);
        EXPECT_TRUE(end.pixels == second.pixels);
    }
    std::string dir = make_temp_dir(); // the same keys from the command line
    run_result r = run_window(dir, source, {"--keys", "b", "--screen", "b.png"}, false);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_png(dir + "/b.png").at(1, 0), 0xFFFFFFu);
}

// A window too large is refused before anything is allocated; drawing with no window defined
// is an error; --screen without a window says so.
TEST(Window, RefusedCalls) {
    struct {
        std::string source;
        int status;
        std::string err;
    } table[] = {
        {"WINDOW(0,0,5000,10,0)\n", 67,
         "w.bas:2: error: a window of 5000 x 10 pixels (each side from 1 to 4096) (eip @)\n"},
        {"WINDOW(0,0,10,0,0)\n", 67,
         "w.bas:2: error: a window of 10 x 0 pixels (each side from 1 to 4096) (eip @)\n"},
        {"PIXEL(1,1,0)\n", 67,
         "w.bas:2: error: drawing call eax=1 before the window is defined (eip @)\n"},
    };
    for (const auto &t : table) {
        std::string dir = make_temp_dir();
        run_result r = run_window(dir, t.source, {}, false);
        EXPECT_EQ(r.status, t.status) << r.err;
        std::string err = r.err;
        size_t eip = err.find("(eip 0x");
        if (eip != std::string::npos) err.replace(eip + 5, err.find(')', eip) - eip - 5, "@");
        EXPECT_EQ(err.substr(0, err.find('\n') + 1), t.err.substr(0, t.err.find('\n') + 1));
    }
    std::string dir = make_temp_dir();
    run_result r = run_window(dir, "A=1\n", {"--screen", "none.png"}, false);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "corvex-run: no window was defined, so none.png was not written\n");
    EXPECT_FALSE(file_exists(dir + "/none.png"));
}

// A window as wide or as tall as a window may be is defined and its picture written, its far
// pixel drawn; one pixel more is refused.
TEST(Window, LargestSides) {
    struct {
        uint32_t width, height;
        bool opens;
    } table[] = {{4096, 1, true}, {1, 4096, true}, {4097, 1, false}, {1, 4097, false}};
    for (const auto &t : table) {
        std::string dir = make_temp_dir();
        std::string w = std::to_string(t.width), h = std::to_string(t.height);
        run_result r = run_window(dir,
                                  "WINDOW(0,0," + w + "," + h + ",0x102030) PIXEL(" +
                                      std::to_string(t.width - 1) + "," +
                                      std::to_string(t.height - 1) + ",0xFFFFFF)\n",
                                  {"--screen", "s.png"}, false);
        SCOPED_TRACE(w + " x " + h);
        if (!t.opens) {
            EXPECT_EQ(r.status, 67);
            EXPECT_EQ(r.err.substr(0, r.err.find(" (eip")),
                      "w.bas:2: error: a window of " + w + " x " + h +
                          " pixels (each side from 1 to 4096)");
            EXPECT_FALSE(file_exists(dir + "/s.png"));
            continue;
        }
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        picture p = read_png(dir + "/s.png");
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.width, t.width);
        EXPECT_EQ(p.height, t.height);
        EXPECT_EQ(p.at(0, 0), t.width * t.height > 1 ? 0x102030u : 0xFFFFFFu);
        EXPECT_EQ(p.at(t.width - 1, t.height - 1), 0xFFFFFFu);
    }
}

// A picture folder that is missing, no folder or not writable is named, with the system's
// reason, before the program runs.
TEST(Window, PictureFoldersCheckedBeforeTheRun) {
    struct {
        std::vector<std::string> args;
        std::string err;
    } table[] = {
        {{"--frames", "missing"},
         "corvex-run: cannot write frames into missing: No such file or directory\n"},
        {{"--frames", "w.bas"}, "corvex-run: cannot write frames into w.bas: Not a directory\n"},
        {{"--frames", "locked"},
         "corvex-run: cannot write frames into locked: Permission denied\n"},
        {{"--screen", "missing/end.png"},
         "corvex-run: cannot write missing/end.png: No such file or directory\n"},
        {{"--screen", "locked/end.png"},
         "corvex-run: cannot write locked/end.png: Permission denied\n"},
        {{"--screen", "locked"}, "corvex-run: cannot write locked: Is a directory\n"},
    };
    // root writes past permission bits, so root runs the runner as nobody, from a copy that
    // nobody can reach wherever the build tree lies
    bool drop = geteuid() == 0;
    const std::string runner = drop ? copies_for_nobody({RUNNER}) + "/corvex-run" : RUNNER;
    for (const auto &t : table) {
        std::string dir = make_temp_dir();
        chmod(dir.c_str(), 0777);
        mkdir((dir + "/locked").c_str(), 0555);
        write_file(dir + "/w.bas", "INCLUDE RUNTIME.INC\nPRINTNUM(1)\n");
        std::vector<std::string> argv = {runner};
        argv.insert(argv.end(), t.args.begin(), t.args.end());
        argv.push_back("w.bas");
        run_result r = run_program(argv, dir, "", drop);
        EXPECT_EQ(r.status, 71) << r.err;
        EXPECT_EQ(r.err, t.err);
        EXPECT_EQ(r.out, "") << "the program ran";
    }
}

// The examples' windows, pixel for pixel, in either syntax.
TEST(Window, ExamplePictures) {
    const std::string ex = std::string(CORVEX_SOURCE_DIR) + "/examples/";
    struct {
        const char *name;
        std::vector<std::string> args;
    } table[] = {{"barchart", {}},
                 {"lifewin", {"--keys", "    "}},
                 {"mandel", {}},
                 {"maze", {"--keys-file", ex + "maze.keys"}}};
    for (const auto &t : table) {
        picture expected = read_png(ex + t.name + ".png");
        ASSERT_TRUE(expected.ok) << t.name;
        for (bool nasm : {false, true}) {
            std::string dir = make_temp_dir();
            std::vector<std::string> argv = {RUNNER, "--screen", dir + "/got.png"};
            argv.insert(argv.end(), t.args.begin(), t.args.end());
            argv.push_back(ex + t.name + ".bas");
            if (nasm) argv.push_back("-fnasm-syntax");
            run_result r = run_program(argv, ".", read_file(ex + t.name + ".in"));
            ASSERT_EQ(r.status, 0) << t.name << r.err;
            picture got = read_png(dir + "/got.png");
            ASSERT_TRUE(got.ok) << t.name;
            EXPECT_TRUE(got.width == expected.width && got.pixels == expected.pixels)
                << t.name << (nasm ? " nasm" : " fasm");
        }
    }
}

// barchart.bas without input: the empty chart, its axis alone.
TEST(Window, ExampleWithoutInput) {
    const std::string ex = std::string(CORVEX_SOURCE_DIR) + "/examples/barchart.bas";
    std::vector<uint32_t> expected(64 * 48, 0xFFFFFF);
    for (int x = 2; x <= 61; x++) expected[45 * 64 + x] = 0;
    for (bool nasm : {false, true}) {
        std::string dir = make_temp_dir();
        std::vector<std::string> argv = {RUNNER, "--screen", dir + "/got.png", ex};
        if (nasm) argv.push_back("-fnasm-syntax");
        run_result r = run_program(argv, ".", "");
        ASSERT_EQ(r.status, 0) << r.err;
        picture got = read_png(dir + "/got.png");
        EXPECT_TRUE(got.ok && got.width == 64 && got.pixels == expected)
            << (nasm ? "nasm" : "fasm");
    }
}

} // namespace
