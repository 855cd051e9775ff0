// corvex-run live on a virtual X display: the program's window shows what --screen writes for
// the same keys, typed keys reach the program, the window manager's close request ends it with
// status 0, the window opens at the program's WINDOW call with the clock real from there, an
// ended program's last picture stays until a key, the maze example is played with the arrow
// keys to its end, a window made larger than the picture is black around it, and a window a
// program gives up in a forged hand-over stays given up.

#include "dap_client.h"
#include "run.h"
#include "xvfb.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>

namespace {

const std::string RUNNER = CORVEX_RUN_PATH;
const std::string EXAMPLES = std::string(CORVEX_SOURCE_DIR) + "/examples/";
const std::string HOSTILE = std::string(CORVEX_SOURCE_DIR) + "/tests/fixtures/hostile/";

// Each key marks a square of its own in a grey of its code, so that every code shows.
const std::string KEY_PROGRAM = "INCLUDE WINDOW.INC\n"
                                "WINDOW(0,0,64,48,0x203040) N=0\n"
                                "LABEL loop E=WAITEVENT()\n"
                                "IF E EQ 2 THEN K=GETKEY() REDRAWBEGIN() "
                                "RECT(N*6,K/8,5,5,K*65793) REDRAWEND() N=N+1 ENDIF\n"
                                "GOTO loop\n";

// What the title of an ended program's window adds to its name.
const std::string ENDED = " (ended; press a key or close the window)";

// Waits up to 60 seconds for pid to end: its exit status, or -1 (and it is killed) when it does
// not end or ends by a signal.
int wait_to_end(pid_t pid) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int st = 0;
    while (waitpid(pid, &st, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Types the keys (xdotool's names) into the X window id.
void type_into(const std::string &id, const std::vector<std::string> &keys) {
    std::vector<std::string> argv = {"xdotool", "windowfocus", "--sync", id,
                                     "key",     "--delay",     "30"};
    argv.insert(argv.end(), keys.begin(), keys.end());
    run_result r = run_program(argv);
    ASSERT_EQ(r.status, 0) << r.err;
}

using LiveRun = VirtualDisplayTest;

// Keys typed into the window reach the program, whose window then shows, pixel for pixel at
// scale 1, the picture --screen writes for the same keys from a script; the close request ends
// the program with status 0.
TEST_F(LiveRun, WindowShowsTheScreenPicture) {
    std::string dir = make_temp_dir();
    write_file(dir + "/keys.bas", KEY_PROGRAM);
    write_file(dir + "/keys.txt", "a\xb0\xb1\xb2\xb3Z\r\x1b\b\t ");
    run_result headless =
        run_program({RUNNER, "--keys-file", "keys.txt", "--screen", "keys.png", "keys.bas"}, dir);
    ASSERT_EQ(headless.status, 0) << headless.err;
    window_picture expected = read_picture_file(dir + "/keys.png");
    ASSERT_EQ(expected.width, 64u);

    pid_t pid = start_program({RUNNER, "--window", "--scale", "1", "keys.bas"}, dir);
    std::string id = window_titled("keys.bas");
    if (id.empty()) kill(pid, SIGKILL);
    ASSERT_NE(id, "");
    type_into(id, {"a", "Left", "Down", "Up", "Right", "shift+z", "Return", "Escape", "BackSpace",
                   "Tab", "space"});
    window_picture shown;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do // the program draws the keys as it reads them
        shown = take_window_picture(id);
    while (shown.pixels != expected.pixels && std::chrono::steady_clock::now() < end);
    EXPECT_TRUE(shown.width == expected.width && shown.pixels == expected.pixels);
    ASSERT_TRUE(send_close_request(display.name, std::stoul(id)));
    EXPECT_EQ(wait_to_end(pid), 0);
}

// A window made larger than the program's picture (as a window manager may) shows the picture
// at its top left corner and black around it.
TEST_F(LiveRun, LargerWindowIsBlackAroundThePicture) {
    std::string dir = make_temp_dir();
    write_file(dir + "/keys.bas", KEY_PROGRAM);
    pid_t pid = start_program({RUNNER, "--window", "--scale", "1", "keys.bas"}, dir);
    std::string id = window_titled("keys.bas");
    if (id.empty()) kill(pid, SIGKILL);
    ASSERT_NE(id, "");
    ASSERT_EQ(run_program({"xdotool", "windowsize", "--sync", id, "100", "80"}).status, 0);
    type_into(id, {"a"}); // a redraw, which shows the picture in the larger window
    window_picture shown;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do shown = take_window_picture(id);
    while ((shown.width != 100 || shown.pixels.empty() || shown.pixels[0] != 0x203040) &&
           std::chrono::steady_clock::now() < end);
    ASSERT_EQ(shown.width, 100u);
    ASSERT_EQ(shown.height, 80u);
    for (uint32_t y = 0; y < 80; y++)
        for (uint32_t x = 0; x < 100; x++)
            if (x >= 64 || y >= 48) { ASSERT_EQ(shown.pixels[y * 100 + x], 0u) << x << "," << y; }
    ASSERT_TRUE(send_close_request(display.name, std::stoul(id)));
    EXPECT_EQ(wait_to_end(pid), 0);
}

// Without --scale the window takes the largest scale at which it fits the display: the 64 x 48
// pixels of the key program on the 1280 x 1024 virtual display at 20.
TEST_F(LiveRun, WindowWithoutScaleFillsTheDisplay) {
    std::string dir = make_temp_dir();
    write_file(dir + "/keys.bas", KEY_PROGRAM);
    pid_t pid = start_program({RUNNER, "--window", "keys.bas"}, dir);
    std::string id = window_titled("keys.bas");
    if (id.empty()) kill(pid, SIGKILL);
    ASSERT_NE(id, "");
    window_picture shown = take_window_picture(id);
    EXPECT_EQ(shown.width, 64u * 20);
    EXPECT_EQ(shown.height, 48u * 20);
    ASSERT_TRUE(send_close_request(display.name, std::stoul(id)));
    EXPECT_EQ(wait_to_end(pid), 0);
}

// A debugged program's window on the desktop: it shows while the program runs, a key typed into
// it reaches the program, which stops at the breakpoint after reading it, and closing the window
// ends the program.
TEST_F(LiveRun, DebuggedProgramHasItsWindow) {
    std::string dir = make_temp_dir();
    write_file(dir + "/dbg.bas", KEY_PROGRAM);
    client c;
    ASSERT_TRUE(c.launch(dir + "/dbg.bas", {{"window", true}})["success"]);
    c.breakpoints(dir + "/dbg.bas", {{{"line", 5}, {"condition", "E EQ 2"}}}); // after a key
    c.request("configurationDone");
    std::string id = window_titled("dbg.bas");
    ASSERT_NE(id, "");
    type_into(id, {"a"});
    ASSERT_EQ(c.stopped()["body"]["reason"], "breakpoint");
    EXPECT_EQ(c.value("K"), "97");
    c.breakpoints(dir + "/dbg.bas", json::array());
    c.request("continue", {{"threadId", 1}});
    ASSERT_TRUE(send_close_request(display.name, std::stoul(id)));
    EXPECT_EQ(c.event("exited")["body"]["exitCode"], 0);
}

// The maze example played live with the arrow keys (a wall bumped into and a stray key
// included, as in its key file) ends at the way out with the output of its headless run.
TEST_F(LiveRun, MazeIsPlayedWithTheArrowKeys) {
    const std::string names[] = {"Left", "Down", "Up", "Right"}; // codes 176 to 179
    std::vector<std::string> keys;
    for (char c : read_file(EXAMPLES + "maze.keys")) {
        unsigned char code = static_cast<unsigned char>(c);
        keys.push_back(code >= 176 && code <= 179 ? names[code - 176] : std::string(1, c));
    }
    std::string dir = make_temp_dir();
    pid_t pid = start_program({RUNNER, EXAMPLES + "maze.bas"}, dir, dir + "/out.txt");
    std::string id = window_titled("maze.bas");
    if (id.empty()) kill(pid, SIGKILL);
    ASSERT_NE(id, "");
    type_into(id, keys);
    // the winning screen stays until a key
    std::string ended = window_titled("maze.bas" + ENDED);
    ASSERT_NE(ended, "");
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the runner did not wait";
    type_into(ended, {"space"});
    EXPECT_EQ(wait_to_end(pid), 0);
    EXPECT_EQ(read_file(dir + "/out.txt"), read_file(EXAMPLES + "maze.out"));
}

// An animation that draws and waits with DELAY but makes no redraw calls: its window is there
// while it runs, from its WINDOW call on, and its five waits of a fifth of a second take real
// time. With --close-at-end the window goes with the program.
TEST_F(LiveRun, WindowOpensAtTheWindowCall) {
    std::string dir = make_temp_dir();
    write_file(dir + "/anim.bas", "INCLUDE WINDOW.INC\nINCLUDE TIME.INC\nWINDOW(0,0,32,32,0)\n"
                                  "FOR I=0 TO 4 RECT(I*6,0,5,5,0xFF0000) DELAY(20) NEXT\n");
    auto start = std::chrono::steady_clock::now();
    pid_t pid = start_program({RUNNER, "--close-at-end", "anim.bas"}, dir);
    std::string id = window_titled("anim.bas");
    EXPECT_EQ(wait_to_end(pid), 0);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_NE(id, "") << "no window while the program ran";
    EXPECT_GE(took, std::chrono::milliseconds(950)) << "the waits took no real time";
}

// A program that draws its picture and stops at a fault: its report is written, and its window
// stays with that picture, its title saying the program ended, until a key; the status is still
// the fault's.
TEST_F(LiveRun, EndedProgramKeepsItsPictureUntilAKey) {
    std::string dir = make_temp_dir();
    write_file(dir + "/pic.bas", "INCLUDE WINDOW.INC\nWINDOW(0,0,16,16,0x102030)\n"
                                 "RECT(2,2,4,4,0xFFFFFF)\nA=0\nB=1/A\n");
    run_result headless = run_program({RUNNER, "--screen", "pic.png", "pic.bas"}, dir);
    ASSERT_EQ(headless.status, 66) << headless.err;
    window_picture expected = read_picture_file(dir + "/pic.png");
    ASSERT_EQ(expected.width, 16u);
    pid_t pid =
        start_program({"/bin/sh", "-c", "exec \"$0\" --scale 1 pic.bas 2>err.txt", RUNNER}, dir);
    std::string id = window_titled("pic.bas" + ENDED);
    if (id.empty()) kill(pid, SIGKILL);
    ASSERT_NE(id, "");
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the runner did not wait";
    window_picture shown = take_window_picture(id);
    EXPECT_TRUE(shown.width == expected.width && shown.pixels == expected.pixels);
    EXPECT_EQ(read_file(dir + "/err.txt"), headless.err) << "the report waits for the window";
    type_into(id, {"q"});
    EXPECT_EQ(wait_to_end(pid), 66);
}

// A program on the native engine that forges a hand-over with its window given up goes on in
// the emulator without it: its wait, with no key script, ends it at once instead of waiting on
// the desktop's window.
TEST_F(LiveRun, WindowGivenUpInAHandOverStaysGivenUp) {
    std::string dir = make_temp_dir();
    run_result as = run_program({"fasm", HOSTILE + "forged_live.asm", "image.bin"}, dir);
    ASSERT_EQ(as.status, 0) << as.out << as.err;
    pid_t pid =
        start_program({RUNNER, "--engine", "native", "--window", "--close-at-end", "image.bin"},
                      dir, dir + "/out");
    EXPECT_EQ(wait_to_end(pid), 0);
    EXPECT_EQ(read_file(dir + "/out"), "w");
}

// Without a display a run is headless, and --window, which asks for the window, says why not.
TEST(LiveRunWithoutDisplay, WindowAskedFor) {
    std::string dir = make_temp_dir();
    write_file(dir + "/keys.bas", KEY_PROGRAM);
    run_result r = run_program({RUNNER, "keys.bas"}, dir);
    EXPECT_EQ(r.status, 0) << r.err; // the first wait with no key script ends it
    r = run_program({RUNNER, "--window", "keys.bas"}, dir);
    EXPECT_EQ(r.status, 70);
    EXPECT_EQ(r.err, "corvex-run: --window: no display to show the window on (DISPLAY and "
                     "WAYLAND_DISPLAY name none that opens)\n");
}

} // namespace
