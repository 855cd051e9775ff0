/*
 * Gives a test an X server as a child process and puts its name into DISPLAY, which the programs
 * and tools started afterwards inherit. Windows are found and pictured by outside tools run
 * through run_program; pictures pass through a PPM file in a temporary folder, which read_ppm
 * decodes. A test usually gets an id from window_titled, which waits for the window, and hands it
 * to take_window_picture. Both rely on DISPLAY, whereas send_close_request is given the display's
 * name and talks to the server through Xlib.
 */
#include "xvfb.h"

#include "run.h"

#include <X11/Xlib.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

// Whether the command name is an executable file in a folder of PATH.
static bool on_path(const std::string &name) {
    const char *path = getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    // For "/usr/bin:/bin" the folders start at 0 and 9; at then becomes 14, past the size of 13,
    // and the loop ends.
    for (size_t at = 0; at <= dirs.size();) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        if (access((dirs.substr(at, end - at) + "/" + name).c_str(), X_OK) == 0) return true;
        at = end + 1;
    }
    return false;
}

bool start_virtual_display(virtual_display *d, std::string *why) {
    if (!on_path("Xvfb")) {
        *why = "Xvfb is not installed";
        return false;
    }
    int ready[2];
    if (pipe(ready) != 0) {
        *why = "no pipe";
        return false;
    }
    pid_t pid = fork();
    if (pid == 0) { // the server picks the first free number and writes it to the pipe
        close(ready[0]);
        std::string fd = std::to_string(ready[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
               "-nolisten", "tcp", "-noreset", static_cast<char *>(nullptr));
        _exit(127);
    }
    // While the parent held this end, the read below could not see the end of file, and an Xvfb
    // that exits without writing a number would hang the test.
    close(ready[1]);
    std::string number;
    char c;
    while (read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    close(ready[0]);
    // After a failed fork nobody holds the write end, so the read ends at once with no number.
    if (pid < 0 || number.empty()) {
        if (pid > 0) {
            d->pid = pid;
            stop_virtual_display(d);
        }
        *why = "Xvfb did not start";
        return false;
    }
    d->pid = pid;
    d->name = ":" + number;
    return true;
}

void stop_virtual_display(virtual_display *d) {
    // TearDown also runs after a skipped SetUp, with pid still 0; kill would then signal the
    // test's own process group.
    if (d->pid <= 0) return;
    kill(d->pid, SIGTERM);
    waitpid(d->pid, nullptr, 0);
    *d = virtual_display();
}

bool send_close_request(const std::string &display, unsigned long window) {
    Display *x = XOpenDisplay(display.c_str());
    if (!x) return false;
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window, whatever
    // events it selected.
    XSendEvent(x, window, False, NoEventMask, &e);
    XCloseDisplay(x); // flushes the request
    return true;
}

std::string window_titled(const std::string &title) {
    std::string pattern = "^"; // xdotool takes a regular expression: the title's own characters
    for (char c : title) {
        // The title "a.b (1)" becomes the pattern ^a\.b \(1\)$, so it matches as plain text and as
        // a whole.
        if (strchr(".()[]{}*+?^$|\\", c)) pattern += '\\';
        pattern += c;
    }
    run_result r =
        run_program({"timeout", "10", "xdotool", "search", "--sync", "--name", pattern + "$"});
    return r.status == 0 ? r.out.substr(0, r.out.find('\n')) : "";
}

// The picture in a binary PPM file of 8-bit channels; none when it is not one.
static window_picture read_ppm(const std::string &path) {
    std::string ppm = read_file(path);
    window_picture p;
    unsigned maxval = 0;
    int header = 0; // the one blank after the header is not counted
    // For a 2 x 1 picture with the header "P6 2 1 255", %n stores 10 and the file must have 10 + 1
    // + 6 = 17 bytes. A missing file reads as empty and fails here too.
    if (sscanf(ppm.c_str(), "P6 %u %u %u%n", &p.width, &p.height, &maxval, &header) != 3 ||
        maxval != 255 || ppm.size() != header + 1 + size_t(p.width) * p.height * 3)
        return window_picture();
    // The casts to uint8_t matter where char is signed: a byte of 0xFF would otherwise spread ones
    // over the other channels.
    for (size_t i = header + 1; i < ppm.size(); i += 3)
        p.pixels.push_back(uint32_t(uint8_t(ppm[i])) << 16 | uint32_t(uint8_t(ppm[i + 1])) << 8 |
                           uint8_t(ppm[i + 2]));
    return p;
}

window_picture take_window_picture(const std::string &id) {
    std::string dir = make_temp_dir();
    // A depth of 8 gives the one-byte channels that read_ppm insists on.
    if (run_program({"import", "-window", id, "-depth", "8", dir + "/w.ppm"}).status != 0)
        return window_picture();
    return read_ppm(dir + "/w.ppm");
}

window_picture read_picture_file(const std::string &path) {
    std::string dir = make_temp_dir();
    if (run_program({"convert", path, "-depth", "8", dir + "/p.ppm"}).status != 0)
        return window_picture();
    return read_ppm(dir + "/p.ppm");
}

void VirtualDisplayTest::SetUp() {
    std::string why;
    // The skip returns from SetUp, so DISPLAY stays as it was.
    if (!start_virtual_display(&display, &why)) GTEST_SKIP() << why;
    setenv("DISPLAY", display.name.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
}

void VirtualDisplayTest::TearDown() {
    stop_virtual_display(&display);
    unsetenv("DISPLAY"); // the suite runs without one
}
