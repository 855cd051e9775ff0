// corvex-run's command line as a user meets it: each option's accepted values and bounds, what
// may not be combined, when a run stays headless although a display is named, the outputs
// that name one of the runner's own descriptors, and which names in a --frames folder are its
// pictures. Every row compares the status and the whole output.

#include "compile.h"
#include "image.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string RUNNER = CORVEX_RUN_PATH;

// The usage text, which every usage error shows on standard error.
const std::string &usage() {
    static const std::string text = run_program({RUNNER, "--help"}).out;
    return text;
}

const std::string USAGE = "<usage>"; // a row's err: the usage text
const std::string NO_DISPLAY = "corvex-run: --window: no display to show the window on (DISPLAY "
                               "and WAYLAND_DISPLAY name none that opens)\n";

// mov eax,63; mov ebx,1; mov ecx,'7'; int 0x40; mov eax,-1; int 0x40: "7", then the end
const std::string SEVEN =
    corvex_image({0xB8, 63, 0, 0,    0,    0xBB, 1,    0,    0,    0,    0xB9, '7',
                  0,    0,  0, 0xCD, 0x40, 0xB8, 0xFF, 0xFF, 0xFF, 0xFF, 0xCD, 0x40});
const std::string SPIN = corvex_image({0xEB, 0xFE}); // jmp $
const std::string PROGRAM = "INCLUDE RUNTIME.INC\nPRINTNUM(7)\n";
const std::string WINDOW =
    "INCLUDE WINDOW.INC\nWINDOW(0,0,8,8,0) E=WAITEVENT() REDRAWBEGIN() REDRAWEND()\n";

struct command_row {
    std::vector<std::string> args; // after the runner (or before it, from "env" on)
    int status;
    std::string err;
    std::string out = "";
    std::vector<std::string> absent = {}; // names the run must not have made
};

// A folder with the programs and images the rows name: p.img and "-" (which print 7), p.bas
// and Q.BAS (which do too), spin.img and spin.com (which never end), w.bas (a window and one
// redraw), keys.txt, a folder sub, a folder fr of frames and a link frlink to it.
std::string command_folder() {
    std::string dir = make_temp_dir();
    write_file(dir + "/p.img", SEVEN);
    write_file(dir + "/-", SEVEN);
    write_file(dir + "/p.bas", PROGRAM);
    write_file(dir + "/Q.BAS", PROGRAM);
    write_file(dir + "/spin.img", SPIN);
    write_file(dir + "/spin.com", "\xEB\xFE");
    write_file(dir + "/w.bas", WINDOW);
    write_file(dir + "/keys.txt", "a");
    mkdir((dir + "/sub").c_str(), 0755);
    mkdir((dir + "/fr").c_str(), 0755);
    symlink("fr", (dir + "/frlink").c_str());
    return dir;
}

// Runs each row in dir and compares its status, its whole output and what it left.
void expect_rows(const std::string &dir, const std::vector<command_row> &rows) {
    for (const command_row &t : rows) {
        std::vector<std::string> argv = {RUNNER};
        if (!t.args.empty() && t.args[0] == "env") argv.clear();
        argv.insert(argv.end(), t.args.begin(), t.args.end());
        std::string row;
        for (const std::string &a : t.args) row += " " + a;
        run_result r = run_program(argv, dir);
        EXPECT_EQ(r.status, t.status) << row << ": " << r.err;
        EXPECT_EQ(r.err, t.err == USAGE ? usage() : t.err) << row;
        EXPECT_EQ(r.out, t.out) << row;
        for (const std::string &name : t.absent)
            EXPECT_FALSE(file_exists(dir + "/" + name)) << row << ": " << name;
    }
}

// Each option's value at and past its bounds; options that a program or an image does not
// take; the last of --window and --no-window wins.
TEST(RunnerCommand, OptionValues) {
    std::string dir = command_folder();
    write_file(dir + "/.bas", PROGRAM);
    write_file(dir + "/bas", SEVEN);
    write_file(dir + "/p.bas.img", SEVEN);
    write_file(dir + "/mib.keys", std::string(1 << 20, 'k'));
    write_file(dir + "/more.keys", std::string((1 << 20) + 1, 'k'));
    std::vector<command_row> rows = {
        {{"--scale", "0", "p.img"}, 64, USAGE},
        {{"--scale", "1", "p.img"}, 0, "", "7"},
        {{"--scale", "64", "p.img"}, 0, "", "7"},
        {{"--scale", "65", "p.img"}, 64, USAGE},
        {{"--build-time", "0", "p.bas"}, 64, USAGE},
        {{"--build-time", "1048575", "p.bas"}, 0, "", "7"},
        {{"--build-time", "1048576", "p.bas"}, 64, USAGE},
        {{"--max-insns", "18446744073709551615", "p.img"}, 0, "", "7"},
        {{"--max-insns", "18446744073709551616", "p.img"}, 64, USAGE},
        {{"--max-insns", "12x", "p.img"}, 64, USAGE},
        {{"--max-insns", "", "p.img"}, 64, USAGE},
        {{"--engine", "auto", "p.img"}, 0, "", "7"},
        {{"env", "CORVEX_RUN_ENGINE=", RUNNER, "p.img"}, 0, "", "7"},
        {{"p.img", "-fnasm-syntax"}, 64, USAGE},
        {{"--check", "p.img"}, 64, USAGE},
        {{"-o", "x", "p.img"}, 64, USAGE, "", {"x"}},
        {{"-S", "x", "p.img"}, 64, USAGE, "", {"x"}},
        {{"--keys-file", "missing", "p.img"},
         64,
         "corvex-run: cannot read missing: No such file or directory\n"},
        {{"--dos", "--window", "spin.com"},
         70,
         "corvex-run: --window: DOS programs have no window\n"},
        {{"--window", "--no-window", "p.img"}, 0, "", "7"},
        {{"--no-window", "--window", "p.img"}, 70, NO_DISPLAY},
        // a display named that does not open, or one SDL would show through a driver that is
        // no desktop's
        {{"env", "DISPLAY=:77", RUNNER, "--window", "p.img"}, 70, NO_DISPLAY},
        {{"env", "DISPLAY=:77", "SDL_VIDEODRIVER=dummy", RUNNER, "--window", "p.img"},
         70,
         NO_DISPLAY},
        {{"env", "DISPLAY=:77", "SDL_VIDEODRIVER=offscreen", RUNNER, "--window", "p.img"},
         70,
         NO_DISPLAY},
        {{"Q.BAS"}, 0, "", "7"},     // a program in any letter case
        {{"-"}, 0, "", "7"},         // a file named "-" is no option
        {{".bas"}, 0, "", "7"},      // a program named ".bas"
        {{"bas"}, 0, "", "7"},       // an image named "bas"
        {{"p.bas.img"}, 0, "", "7"}, // an image
        // a key file of 1 MiB at most
        {{"--keys-file", "mib.keys", "w.bas"}, 0, ""},
        {{"--keys-file", "more.keys", "w.bas"},
         64,
         "corvex-run: more.keys holds more than the 1048576 bytes a key file may have\n"},
        {{"sub"}, 65, "corvex-run: cannot read sub: Is a directory\n"},
        // a build that writes an image or only checks draws no picture, so its paths are not
        // looked at, and --check keeps no assembly
        {{"-o", "x.img", "--screen", "missing/s.png", "p.bas"}, 0, ""},
        {{"--check", "--frames", "missing", "p.bas"}, 0, ""},
        {{"--check", "-S", "kept.asm", "p.bas"}, 0, "", "", {"kept.asm"}},
    };
    // each option that takes a value, given none
    for (const char *option : {"--max-insns", "--engine", "--build-time", "-o", "-S", "--keys",
                               "--keys-file", "--screen", "--frames", "--scale"})
        rows.push_back({{option}, 64, USAGE});
    expect_rows(dir, rows);
}

// A runner option after the program would reach the compiler as an unknown option of its own:
// one line says where each kind goes, and nothing is built or run. Compiler options still go
// there, and a word that only resembles a runner option is still the compiler's to refuse.
TEST(RunnerCommand, RunnerOptionAfterTheProgram) {
    std::string dir = command_folder();
    auto misplaced = [](const char *option) {
        return std::string("corvex-run: ") + option +
               " after the program: runner options go before the program, compiler options "
               "after it\n";
    };
    expect_rows(dir, {
                         {{"p.bas", "--keys-file", "keys.txt"}, 64, misplaced("--keys-file")},
                         {{"w.bas", "--screen", "s.png"}, 64, misplaced("--screen"), "", {"s.png"}},
                         {{"p.bas", "-fnasm-syntax", "-o", "x"}, 64, misplaced("-o"), "", {"x"}},
                         {{"p.bas", "-S", "x.asm"}, 64, misplaced("-S"), "", {"x.asm"}},
                         {{"p.img", "--window"}, 64, misplaced("--window")},
                         {{"p.bas", "-fnasm-syntax"}, 0, "", "7"},
                         {{"p.bas", "--tracer"}, 69, "p.bas: error: Unknown option: '--tracer'\n"},
                     });
    // every option the usage text names, so that a new one cannot be left out
    std::vector<command_row> rows;
    const std::string &text = usage();
    for (size_t at = text.find(" --"); at != std::string::npos; at = text.find(" --", at + 1)) {
        size_t end = text.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 3);
        std::string option = text.substr(at + 1, end - at - 1);
        rows.push_back({{"p.img", option}, 64, misplaced(option.c_str())});
    }
    ASSERT_GT(rows.size(), 15u) << text;
    expect_rows(dir, rows);
}

// --lib-dir names the library the runner builds with, by its real path, for a build by hand; a
// runner with no library beside it says so.
TEST(RunnerCommand, LibraryFolder) {
    char real[PATH_MAX];
    ASSERT_NE(realpath(CORVEX_SOURCE_DIR "/lib", real), nullptr);
    run_result in_tree = run_program({RUNNER, "--lib-dir"});
    EXPECT_EQ(in_tree.status, 0);
    EXPECT_EQ(in_tree.out, std::string(real) + "\n");
    EXPECT_EQ(in_tree.err, "");
    std::string alone = copies_for_nobody({RUNNER}) + "/corvex-run";
    run_result lonely = run_program({alone, "--lib-dir"});
    EXPECT_EQ(lonely.status, 69);
    EXPECT_EQ(lonely.out, "");
    EXPECT_EQ(lonely.err, "corvex-run: no runtime library beside this corvex-run (neither ../lib "
                          "nor ../share/corvex-basic/lib from its folder)\n");
}

// The dynamic loader binds none of the libraries that only some runs need: SDL2 (and its audio,
// X11 and Wayland stack), Unicorn and libpng are opened by the run that calls them.
TEST(RunnerCommand, StartsWithoutTheLibrariesOfFewRuns) {
    run_result r = run_program({"env", "LD_TRACE_LOADED_OBJECTS=1", RUNNER});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_NE(r.out.find("libc.so"), std::string::npos) << r.out;
    for (const char *lib : {"libSDL2", "libunicorn", "libpng", "libX11", "libwayland", "libasound"})
        EXPECT_EQ(r.out.find(lib), std::string::npos) << lib << " is bound at start-up:\n" << r.out;
}

// A named display makes a run live (no instruction budget, the window on the desktop), unless
// a key script or a picture is asked for, --no-window is given, or the program is for DOS: then
// the default budget ends a runaway loop as in any headless run. A live run whose window cannot
// be opened goes on without a budget: a runaway loop is still running when it is stopped.
TEST(RunnerCommand, WhereADisplayIsNamed) {
    std::string dir = command_folder();
    const std::string budget = "corvex-run: instruction budget of 200000000 used up at eip ";
    std::vector<command_row> rows;
    for (std::vector<std::string> options : {std::vector<std::string>{"--keys", "a"},
                                             {"--keys-file", "keys.txt"},
                                             {"--frames", "fr"},
                                             {"--no-window"},
                                             {"--screen", "s.png"}}) {
        std::vector<std::string> args = {"env",  "DISPLAY=:77", "timeout", "60",
                                         RUNNER, "--engine",    "unicorn"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("spin.img");
        std::string err = budget + "0x24\n";
        if (options[0] == "--screen")
            err += "corvex-run: no window was defined, so s.png was not written\n";
        rows.push_back({args, 68, err});
    }
    rows.push_back({{"env", "DISPLAY=:77", "timeout", "60", RUNNER, "--dos", "spin.com"},
                    68,
                    budget + "0x100\n"});
    for (const char *display : {"DISPLAY=:77", "WAYLAND_DISPLAY=corvex-test-77"})
        rows.push_back(
            {{"env", display, "timeout", "3", RUNNER, "--engine", "unicorn", "spin.img"}, 124, ""});
    expect_rows(dir, rows);
}

// An output named by one of the runner's own descriptors (/dev/stdout, /dev/fd/N,
// /proc/self/fd/N, up to six digits) is written there, after what that descriptor already
// holds; a name that only looks like one is a file like any other. The runs are unchecked, so
// that their assembly is the one -o builds.
TEST(RunnerCommand, OutputsOnTheRunnersDescriptors) {
    std::string dir = command_folder();
    ASSERT_EQ(run_program({RUNNER, "-o", "x.img", "-S", "kept.asm", "p.bas"}, dir).status, 0);
    const std::string kept = read_file(dir + "/kept.asm");
    auto assembly = [&](const std::string &name) {
        std::string a = kept;
        a.replace(a.find("; Output file: kept.asm"), 23, "; Output file: " + name);
        return a;
    };
    for (const char *name : {"/dev/fd/1", "/dev/fd/000001", "/proc/self/fd/1", "/dev/stdout"}) {
        run_result r = run_program(
            {"sh", "-c", "printf before; exec \"$0\" --unchecked -S \"$1\" p.bas", RUNNER, name},
            dir);
        EXPECT_EQ(r.status, 0) << name << r.err;
        EXPECT_EQ(r.out, "before" + assembly(name) + "7") << name;
        EXPECT_EQ(r.err, "") << name;
    }
    for (const char *name : {"/dev/fd/2", "/proc/self/fd/2", "/dev/stderr"}) {
        run_result r =
            run_program({"sh", "-c", "printf before >&2; exec \"$0\" --unchecked -S \"$1\" p.bas",
                         RUNNER, name},
                        dir);
        EXPECT_EQ(r.status, 0) << name << r.err;
        EXPECT_EQ(r.err, "before" + assembly(name)) << name;
        EXPECT_EQ(r.out, "7") << name;
    }
    expect_rows(dir, {
                         {{"-S", "/dev/fd/", "p.bas"},
                          71,
                          "corvex-run: cannot write /dev/fd/: Is a directory\n"},
                         {{"-S", "/proc/self/fd/", "p.bas"},
                          71,
                          "corvex-run: cannot write /proc/self/fd/: Is a directory\n"},
                         {{"-S", "/dev/fd/0000001", "p.bas"},
                          71,
                          "corvex-run: cannot write /dev/fd/0000001: No such file or directory\n"},
                         {{"-S", "/dev/fd/x1", "p.bas"},
                          71,
                          "corvex-run: cannot write /dev/fd/x1: No such file or directory\n"},
                         {{"-S", "/dev/fd/9", "p.bas"},
                          71,
                          "corvex-run: cannot write /dev/fd/9: Bad file descriptor\n"},
                     });
}

// In a --frames folder the pictures are frame-, digits and .png: another output or an input of
// that form there (by any path to the folder) clashes with them; names of any other form, or
// of that form in another folder, do not.
TEST(RunnerCommand, FramePicturesAndOtherNames) {
    std::string dir = command_folder();
    const std::string same = "corvex-run: -S and --frames name the same file\n";
    std::vector<command_row> rows = {
        {{"--frames", "fr", "-S", "fr/frame-0001.png", "w.bas"}, 64, same},
        {{"--frames", "fr", "-S", "fr/frame-00001.png", "w.bas"}, 64, same},
        {{"--frames", "frlink", "-S", "fr/frame-0003.png", "w.bas"}, 64, same},
        {{"--frames", "fr", "-S", "frlink/frame-0003.png", "w.bas"}, 64, same},
        {{"--frames", "fr", "--keys-file", "fr/frame-0002.png", "w.bas"},
         64,
         "corvex-run: an output file names the key file\n"},
        {{"--frames", ".", "frame-0009.png"},
         64,
         "corvex-run: an output file names the image itself\n"},
    };
    write_file(dir + "/fr/frame-0002.png", "a");
    write_file(dir + "/frame-0009.png", SEVEN);
    for (const char *other : {"fr/frame-.png", "fr/frame-1a.png", "fr/frame-7.pn",
                              "fr/xframe-0001.png", "frame-0001.png"})
        rows.push_back({{"--frames", "fr", "-S", other, "w.bas"}, 0, ""});
    expect_rows(dir, rows);
    EXPECT_EQ(folder_names(dir + "/fr"),
              (std::vector<std::string>{"frame-.png", "frame-0001.png", "frame-0002.png",
                                        "frame-1a.png", "frame-7.pn", "xframe-0001.png"}));
    EXPECT_EQ(read_file(dir + "/fr/frame-0002.png"), "a");
}

// Outputs that meet through links not yet pointing at anything: a link in another folder
// whose target is relative to that folder, a chain of links, a link to an absolute path, and
// two names in a folder that does not exist; and an input reached through "..".
TEST(RunnerCommand, OutputsMeetingThroughLinks) {
    std::string dir = command_folder();
    ASSERT_EQ(symlink("../target.asm", (dir + "/sub/dangling").c_str()), 0);
    ASSERT_EQ(symlink("b", (dir + "/a").c_str()), 0);
    ASSERT_EQ(symlink("sub/c", (dir + "/b").c_str()), 0);
    ASSERT_EQ(symlink((dir + "/abs-target").c_str(), (dir + "/abs").c_str()), 0);
    const std::string same = "corvex-run: -o and -S name the same file\n";
    std::vector<std::string> names = folder_names(dir);
    expect_rows(dir, {
                         {{"-o", "sub/dangling", "-S", "target.asm", "p.bas"}, 64, same},
                         {{"-o", "a", "-S", "sub/c", "p.bas"}, 64, same},
                         {{"-o", "abs", "-S", "abs-target", "p.bas"}, 64, same},
                         {{"-o", "none/x", "-S", "none/x", "p.bas"}, 64, same},
                         {{"-S", "sub/../p.bas", "p.bas"},
                          64,
                          "corvex-run: an output file names the program itself\n"},
                     });
    EXPECT_EQ(folder_names(dir), names);
    EXPECT_EQ(folder_names(dir + "/sub"), (std::vector<std::string>{"dangling"}));
}

// An image is read whole whatever its length: the program shows its own last byte, for lengths
// on either side of the runner's 64 KiB reads.
TEST(RunnerCommand, ImageReadToItsLastByte) {
    std::string dir = make_temp_dir();
    // mov eax,63; mov ebx,1; int 0x40: cl on the debug board
    const bytes PUT_CL = {0xB8, 63, 0, 0, 0, 0xBB, 1, 0, 0, 0, 0xCD, 0x40};
    for (uint32_t size : {65535u, 65536u, 65537u, 131073u}) {
        bytes load_last = {0x8A, 0x0D, 0, 0, 0, 0}; // mov cl,[size-1]
        uint32_t last = size - 1;
        memcpy(&load_last[2], &last, 4);
        std::string img = corvex_image(cat(cat(load_last, PUT_CL), EXIT), 0x40000);
        img.resize(size - 1, '\0');
        img += 'Z';
        memcpy(&img[16], &size, 4); // the header's end of the image
        write_file(dir + "/last.img", img);
        run_result r = run_program({RUNNER, "last.img"}, dir);
        EXPECT_EQ(r.status, 0) << size << r.err;
        EXPECT_EQ(r.out, "Z") << size;
    }
}

// A name the runner shows in a message reaches the terminal with nothing it would act on: a
// control byte, a C1 control (as UTF-8 or as a byte alone) and a bidirectional control are each
// one "?"; other UTF-8 text (é, a no-break space, the characters either side of the
// bidirectional ranges) is shown as it is, and a longer spelling of a control byte by byte.
TEST(RunnerCommand, TerminalControlsInNamesShownAsQuestionMarks) {
    std::string dir = command_folder();
    const std::string controls = "a\x1b[2J\xc2\x9b\x9b\xc2\x80\xc2\x9f\x85"
                                 "\xe2\x80\xaa\xe2\x80\xae\xe2\x81\xa6\xe2\x81\xa9";
    const std::string shown = "a?[2J?????????";
    const std::string kept = "\xc3\xa9\xc2\xa0\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa";
    const std::string overlong = "\xe0\x82\x9b\xc0\x9b", overlong_shown = "\xe0??\xc0?";
    const std::string lone = "\xe2\x80"; // a character cut short: its bytes one by one
    expect_rows(
        dir,
        {
            {{controls + kept + ".img"},
             65,
             "corvex-run: cannot read " + shown + kept + ".img: No such file or directory\n"},
            {{overlong + lone},
             65,
             "corvex-run: cannot read " + overlong_shown + "\xe2?: No such file or directory\n"},
            {{"--keys-file", controls, "p.img"},
             64,
             "corvex-run: cannot read " + shown + ": No such file or directory\n"},
            {{"--frames", controls, "p.img"},
             71,
             "corvex-run: cannot write frames into " + shown + ": No such file or directory\n"},
            {{"--screen", controls + "/s.png", "w.bas"},
             71,
             "corvex-run: cannot write " + shown + "/s.png: No such file or directory\n"},
        });
}

} // namespace
