// corvex-run as a build command: -o writes the image the by-hand commands make, -S keeps the
// assembly, --check only reports; and every folder name the file system allows works.

#include "compile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Drives the runner as a build tool and checks what it writes, what it says and which exit status
// it ends with. Most tests follow one path: make a temporary folder, write a small program into
// it, run the runner there, then compare status, both output streams and often the folder's list
// of names, so that a stray or damaged file is noticed. Good builds are measured against the same
// steps done by hand with the compiler and an assembler. Failing ones are compared with exact
// messages, so a changed wording in the runner has to be changed here too. Where the syntax
// matters, a test repeats itself for fasm and nasm.
const std::string RUNNER = CORVEX_RUN_PATH;
// Parent of the two include folders, "corvex" and "dos"; the name is appended directly, so the
// slash at the end is needed.
const std::string LIB = std::string(CORVEX_SOURCE_DIR) + "/lib/";

// Prints 1, 2 and 3 with nothing between them, so a correct run gives "123". It needs RUNTIME.INC,
// which makes each build depend on the library folder being found.
const std::string PROGRAM = "INCLUDE RUNTIME.INC\nFOR I=1 TO 3 PRINTNUM(I) NEXT\n";

// The image from -o equals what the guide's commands make by hand, for both syntaxes and both
// targets; -S keeps exactly what the compiler writes for that file name.
TEST(RunnerBuild, ImageEqualsByHandBuild) {
    for (bool nasm : {false, true}) {
        for (bool dos : {false, true}) {
            std::string dir = make_temp_dir();
            write_file(dir + "/p.bas", PROGRAM);
            std::vector<std::string> flags;
            if (nasm) flags.push_back("-fnasm-syntax");
            if (dos) flags.push_back("-fdos-app");
            std::vector<std::string> cc = {COMPILER, "p.bas", "hand.asm"};
            cc.insert(cc.end(), flags.begin(), flags.end());
            cc.push_back("-fsource-lines"); // -S keeps the file with its line comments
            ASSERT_EQ(run_program(cc, dir).status, 0);
            std::string lib = LIB + (dos ? "dos" : "corvex");
            // The two assemblers learn the library folder in different ways: nasm by -I, fasm by
            // the INCLUDE environment variable, which env sets for this one call. -w-zeroing turns
            // off nasm's warning about reserved space that is filled with zeros in a flat image.
            run_result as =
                nasm ? run_program({"nasm", "-f", "bin", "-w-zeroing", "-I" + lib + "/", "hand.asm",
                                    "-o", "hand.bin"},
                                   dir)
                     : run_program({"env", "INCLUDE=" + lib, "fasm", "hand.asm", "hand.bin"}, dir);
            ASSERT_EQ(as.status, 0) << as.out << as.err;

            std::vector<std::string> build = {RUNNER, "-o", "p.img", "-S", "kept.asm", "p.bas"};
            build.insert(build.end(), flags.begin(), flags.end());
            run_result r = run_program(build, dir);
            ASSERT_EQ(r.status, 0) << r.err;
            // A successful build is silent on both streams, also with -S.
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(read_file(dir + "/p.img"), read_file(dir + "/hand.bin"));
            std::string hand = read_file(dir + "/hand.asm"), kept = read_file(dir + "/kept.asm");
            // The compiler writes the output's name into the assembly, so the two files differ in
            // that one line. The 23 characters replaced are the 15 of "; Output file: " and the 8
            // of "hand.asm". If the line were not there, find would give npos and replace would
            // throw, which fails the test.
            hand.replace(hand.find("; Output file: hand.asm"), 23, "; Output file: kept.asm");
            EXPECT_EQ(kept, hand);
            std::vector<std::string> run = {RUNNER, "p.img"};
            // An image does not tell its target, so the DOS one needs --dos, placed between the
            // runner and the image.
            if (dos) run.insert(run.begin() + 1, "--dos");
            EXPECT_EQ(run_program(run, dir).out, "123") << nasm << dos;
        }
    }
}

// --check compiles and assembles, shows only the messages, and writes nothing.
TEST(RunnerBuild, CheckWritesNothing) {
    std::string dir = make_temp_dir();
    write_file(dir + "/good.bas", PROGRAM);
    write_file(dir + "/bad.bas", "A=1\nGOTO nowhere\n");
    write_file(dir + "/syntax.bas", "A=)");
    run_result good = run_program({RUNNER, "--check", "good.bas"}, dir);
    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(good.out + good.err, "");
    run_result bad = run_program({RUNNER, "--check", "bad.bas"}, dir);
    EXPECT_EQ(bad.status, 69);
    EXPECT_EQ(bad.err, "bad.bas:2: error: no LABEL NOWHERE in the program\n"
                       "    2 | GOTO nowhere\n");
    run_result syntax = run_program({RUNNER, "--check", "syntax.bas"}, dir);
    EXPECT_EQ(syntax.status, 69);
    EXPECT_EQ(syntax.err, "syntax.bas:1: error: Digit expected\n    1 | A=)\n");
    EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"bad.bas", "good.bas", "syntax.bas"}));
    for (const run_result &r : {good, bad, syntax})
        EXPECT_EQ(r.err.find("corvex-run-"), std::string::npos) << "a temporary path: " << r.err;
}

// Outputs that cannot be written, and combinations that make no sense: a clear message, the
// status the man page lists, and no file left behind or damaged.
TEST(RunnerBuild, BadOutputs) {
    std::string dir = make_temp_dir();
    write_file(dir + "/p.bas", PROGRAM);
    mkdir((dir + "/sub").c_str(), 0755);
    mkdir((dir + "/ro").c_str(), 0555);
    // args[1] labels the row in failure messages, so each row needs at least two arguments. Status
    // 64 marks a command line that makes no sense, 71 an output that could not be written.
    struct {
        std::vector<std::string> args;
        int status;
        std::string err;
        bool as_nobody = false; // root writes past permission bits
    } table[] = {
        {{"-o", "none/p.img", "p.bas"},
         71,
         "corvex-run: cannot write none/p.img: No such file or directory\n"},
        {{"-o", "sub", "p.bas"}, 71, "corvex-run: cannot write sub: Is a directory\n"},
        {{"-o", "/dev/full", "p.bas"},
         71,
         "corvex-run: cannot write /dev/full: No space left on device\n"},
        {{"-o", "p.bas", "p.bas"}, 64, "corvex-run: an output file names the program itself\n"},
        {{"-S", "./p.bas", "p.bas"}, 64, "corvex-run: an output file names the program itself\n"},
        {{"-o", "x", "-S", "x", "p.bas"}, 64, "corvex-run: -o and -S name the same file\n"},
        {{"-S", "sub", "p.bas"}, 71, "corvex-run: cannot write sub: Is a directory\n"},
        {{"-S", "none/p.asm", "p.bas"},
         71,
         "corvex-run: cannot write none/p.asm: No such file or directory\n"},
        {{"-S", "ro/p.asm", "p.bas"},
         71,
         "corvex-run: cannot write ro/p.asm: Permission denied\n",
         true},
        {{"--check", "-o", "x", "p.bas"}, 64, "corvex-run: --check writes nothing; leave out -o\n"},
        {{"--dos", "p.bas"},
         64,
         "corvex-run: --dos is for images; a .bas program is built for DOS with the option "
         "-fdos-app\n"},
    };
    // The compiler is copied along with the runner because the runner looks for it beside itself
    // or on PATH.
    const std::string nobody_runner = copies_for_nobody({RUNNER, COMPILER}) + "/corvex-run";
    for (const auto &t : table) {
        // Only root has to change user for the permission row; for an ordinary user the mode 0555
        // of ro already refuses the write, and the usual runner is used.
        bool drop = t.as_nobody && geteuid() == 0;
        std::vector<std::string> argv = {drop ? nobody_runner : RUNNER};
        argv.insert(argv.end(), t.args.begin(), t.args.end());
        run_result r = run_program(argv, dir, "", drop);
        EXPECT_EQ(r.status, t.status) << t.args[1];
        EXPECT_EQ(r.err, t.err) << t.args[1];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read_file(dir + "/p.bas"), PROGRAM);
        // Checked after each row, so a file left by one row is reported there and not blamed on a
        // later one. A leftover temporary file counts as well as a partly written output.
        EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"p.bas", "ro", "sub"})) << t.args[1];
        EXPECT_TRUE(folder_names(dir + "/ro").empty()) << t.args[1];
    }
}

// A small file system with room bytes left (none by default), mounted at dir/name (holding
// keep.asm, keep.img and keep.png, each "old", and the filler); false where the machine allows
// no mount.
bool mount_full_disk(const std::string &dir, const std::string &name = "full", off_t room = 0) {
    std::string full = dir + "/" + name;
    mkdir(full.c_str(), 0755);
    if (mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k") != 0) return false;
    for (const char *keep : {"keep.asm", "keep.img", "keep.png"})
        write_file(full + "/" + keep, "old");
    int fd = open((full + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    std::string block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {}
    while (write(fd, block.data(), 1) > 0) {}
    off_t size = lseek(fd, 0, SEEK_END);
    if (room > 0 && ftruncate(fd, size > room ? size - room : 0) != 0) room = -1;
    close(fd);
    return room >= 0;
}

// Outputs that would overwrite an input or another output, by any name; outputs on devices, a
// FIFO nothing reads and a full disk; inputs without end. Each ends with its status and its one
// message, and leaves every file as it was.
TEST(RunnerBuild, HostileOutputsAndInputs) {
    std::string dir = make_temp_dir();
    const std::string
        mine = "MINE:\n\tret\n",
        window = "INCLUDE WINDOW.INC\nWINDOW(0,0,8,8,0) E=WAITEVENT() REDRAWBEGIN() REDRAWEND()\n";
    write_file(dir + "/p.bas", "INCLUDE MINE.INC\n" + PROGRAM);
    write_file(dir + "/MINE.INC", mine);
    write_file(dir + "/later.bas", "INCLUDE LATER.INC\nA=1\n"); // a file that does not exist yet
    write_file(dir + "/w.bas", window);
    write_file(dir + "/keys.txt", "ab");
    ASSERT_EQ(run_program({RUNNER, "-o", "w.img", "w.bas"}, dir).status, 0);
    ASSERT_EQ(symlink("p.bas", (dir + "/link.bas").c_str()), 0);
    ASSERT_EQ(link((dir + "/p.bas").c_str(), (dir + "/hard.asm").c_str()), 0);
    ASSERT_EQ(symlink("target.asm", (dir + "/dangling").c_str()), 0);
    ASSERT_EQ(symlink("t", (dir + "/short").c_str()), 0); // a target of one letter
    for (int i = 0; i < 40; i++) { // the longest chain the kernel follows, ending in no file
        std::string to = i == 39 ? "far.asm" : "c" + std::to_string(i + 1);
        ASSERT_EQ(symlink(to.c_str(), (dir + "/c" + std::to_string(i)).c_str()), 0);
    }
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
    write_file(dir + "/vast.bas", "");
    ASSERT_EQ(truncate((dir + "/vast.bas").c_str(), 2ll << 30), 0); // sparse: no disk taken
    bool full_disk = mount_full_disk(dir);
    if (!full_disk) printf("no tmpfs can be mounted here: the full-disk rows are skipped\n");
    const std::string same_as_program = "corvex-run: an output file names the program itself\n";
    struct {
        std::vector<std::string> args;
        int status;
        std::string err;
        bool on_full_disk;
    } table[] = {
        {{"-o", "link.bas", "p.bas"}, 64, same_as_program, false},
        {{"-S", "hard.asm", "p.bas"}, 64, same_as_program, false},
        {{"-S", "MINE.INC", "p.bas"},
         64,
         "corvex-run: an output file names MINE.INC, a file the program includes\n",
         false},
        {{"-S", "./LATER.INC", "later.bas"},
         64,
         "corvex-run: an output file names LATER.INC, a file the program includes\n",
         false},
        {{"-o", "./y.out", "-S", "y.out", "p.bas"},
         64,
         "corvex-run: -o and -S name the same file\n",
         false},
        {{"-o", "dangling", "-S", "target.asm", "p.bas"},
         64,
         "corvex-run: -o and -S name the same file\n",
         false},
        {{"-o", "short", "-S", "t", "p.bas"},
         64,
         "corvex-run: -o and -S name the same file\n",
         false},
        {{"-o", "c0", "-S", "far.asm", "p.bas"},
         64,
         "corvex-run: -o and -S name the same file\n",
         false},
        {{"--screen", "w.img", "w.img"},
         64,
         "corvex-run: an output file names the image itself\n",
         false},
        {{"--keys-file", "keys.txt", "--screen", "./keys.txt", "w.bas"},
         64,
         "corvex-run: an output file names the key file\n",
         false},
        {{"--frames", ".", "--screen", "frame-0002.png", "w.bas"},
         64,
         "corvex-run: --screen and --frames name the same file\n",
         false},
        {{"vast.bas"}, 69, "vast.bas:1: error: Input file too large\n", false},
        {{"--keys-file", "/dev/zero", "w.bas"},
         64,
         "corvex-run: /dev/zero holds more than the 1048576 bytes a key file may have\n",
         false},
        {{"-S", "fifo", "p.bas"},
         71,
         "corvex-run: cannot write fifo: no process reads this FIFO\n",
         false},
        {{"-S", "/dev/full", "p.bas"},
         71,
         "corvex-run: cannot write /dev/full: No space left on device\n",
         false},
        {{"--screen", "/dev/full", "w.bas"},
         71,
         "corvex-run: cannot write /dev/full: No space left on device\n",
         false},
        {{"-S", "/dev/null", "-o", "/dev/null", "p.bas"}, 0, "", false},
        {{"-S", "full/keep.asm", "p.bas"},
         71,
         "corvex-run: cannot write full/keep.asm: No space left on device\n",
         true},
        {{"-o", "full/keep.img", "p.bas"},
         71,
         "corvex-run: cannot write full/keep.img: No space left on device\n",
         true},
        {{"--screen", "full/keep.png", "w.bas"},
         71,
         "corvex-run: cannot write full/keep.png: No space left on device\n",
         true},
        {{"--frames", "full", "w.bas"},
         71,
         "corvex-run: cannot write full/frame-0001.png: No space left on device\n",
         true},
    };
    std::vector<std::string> names = folder_names(dir);
    for (const auto &t : table) {
        if (t.on_full_disk && !full_disk) continue;
        std::vector<std::string> argv = {RUNNER};
        argv.insert(argv.end(), t.args.begin(), t.args.end());
        run_result r = run_program(argv, dir);
        std::string row = t.args[0] + (t.args.size() > 1 ? " " + t.args[1] : "");
        EXPECT_EQ(r.status, t.status) << row << ": " << r.err;
        if (t.err != "*") { EXPECT_EQ(r.err, t.err) << row; }
        EXPECT_EQ(r.out, "") << row;
        EXPECT_EQ(read_file(dir + "/p.bas"), "INCLUDE MINE.INC\n" + PROGRAM) << row;
        EXPECT_EQ(read_file(dir + "/MINE.INC"), mine) << row;
        EXPECT_EQ(read_file(dir + "/keys.txt"), "ab") << row;
        EXPECT_EQ(folder_names(dir), names) << row;
        if (full_disk) {
            for (const char *name : {"keep.asm", "keep.img", "keep.png"})
                EXPECT_EQ(read_file(dir + "/full/" + name), "old") << row;
            EXPECT_EQ(folder_names(dir + "/full"),
                      (std::vector<std::string>{"filler", "keep.asm", "keep.img", "keep.png"}))
                << row;
        }
    }
    if (full_disk) umount2((dir + "/full").c_str(), MNT_DETACH);
}

// A program that is a FIFO is read once, by the compiler, as it reads any file: the program runs,
// and a mistake in it is shown without its line, which no second reading could give. The
// writer writes the text once; a reading that blocked or came back empty would show.
TEST(RunnerBuild, ProgramOnAFifoIsReadOnce) {
    struct {
        std::string source;
        int status;
        std::string out, err;
    } table[] = {
        {"INCLUDE RUNTIME.INC\nPRINTNUM(42)\n", 0, "42", ""},
        {"INCLUDE RUNTIME.INC\nPRINTNUM(42)\nX=)\n", 69, "", "p.bas:3: error: Digit expected\n"},
    };
    for (const auto &t : table) {
        std::string dir = make_temp_dir();
        ASSERT_EQ(mkfifo((dir + "/p.bas").c_str(), 0644), 0);
        write_file(dir + "/text", t.source);
        run_result r = run_program(
            {"sh", "-c", "cat text > p.bas & exec timeout -s KILL 10 \"$0\" p.bas", RUNNER}, dir);
        EXPECT_EQ(r.status, t.status) << t.source;
        EXPECT_EQ(r.out, t.out) << t.source;
        EXPECT_EQ(r.err, t.err) << t.source;
        EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"p.bas", "text"}));
    }
}

// On a file system with a little room left the first write of a large output is short: the
// writer goes on, and the write that then fails names its reason. Nothing is left behind.
TEST(RunnerBuild, OutputsOnANearlyFullDisk) {
    std::string dir = make_temp_dir();
    std::string source = "INCLUDE RUNTIME.INC\n";
    for (int i = 0; i < 2000; i++) source += "A=A+" + std::to_string(i) + " PRINTNUM(A)\n";
    write_file(dir + "/big.bas", source);
    if (!mount_full_disk(dir, "nearly", 16 << 10)) GTEST_SKIP() << "no tmpfs can be mounted here";
    struct {
        std::vector<std::string> args;
        std::string err;
    } table[] = {
        {{"-S", "nearly/keep.asm", "big.bas"},
         "corvex-run: cannot write nearly/keep.asm: No space left on device\n"},
        {{"-o", "nearly/keep.img", "big.bas"},
         "corvex-run: cannot write nearly/keep.img: No space left on device\n"},
        {{"-S", "nearly/new.asm", "big.bas"},
         "corvex-run: cannot write nearly/new.asm: No space left on device\n"},
    };
    for (const auto &t : table) {
        std::vector<std::string> argv = {RUNNER};
        argv.insert(argv.end(), t.args.begin(), t.args.end());
        run_result r = run_program(argv, dir);
        EXPECT_EQ(r.status, 71) << t.args[1] << ": " << r.err;
        EXPECT_EQ(r.err, t.err);
        EXPECT_EQ(r.out, "");
        for (const char *name : {"keep.asm", "keep.img"})
            EXPECT_EQ(read_file(dir + "/nearly/" + name), "old") << t.args[1];
        EXPECT_EQ(folder_names(dir + "/nearly"),
                  (std::vector<std::string>{"filler", "keep.asm", "keep.img", "keep.png"}))
            << t.args[1];
    }
    umount2((dir + "/nearly").c_str(), MNT_DETACH);
}

// A picture on a device is written in place by every user: a user who may not make files in
// /dev still writes to its devices. Root runs it as nobody, for whom the bits count.
TEST(RunnerBuild, ScreenOnADeviceForEveryUser) {
    std::string dir = make_temp_dir();
    write_file(dir + "/w.bas",
               "INCLUDE WINDOW.INC\nWINDOW(0,0,8,8,0) E=WAITEVENT() REDRAWBEGIN() REDRAWEND()\n");
    ASSERT_EQ(run_program({RUNNER, "-o", "w.img", "w.bas"}, dir).status, 0);
    chmod((dir + "/w.img").c_str(), 0644);
    bool drop = geteuid() == 0;
    const std::string runner = drop ? copies_for_nobody({RUNNER}) + "/corvex-run" : RUNNER;
    struct {
        const char *device;
        int status;
        std::string err;
        bool picture_out; // the picture arrives on standard output
    } table[] = {
        {"/dev/null", 0, "", false},
        {"/dev/stdout", 0, "", true},
        {"/dev/fd/1", 0, "", true},
        {"/dev/full", 71, "corvex-run: cannot write /dev/full: No space left on device\n", false},
    };
    for (const auto &t : table) {
        // nobody may not open /dev/kvm, so nobody's run takes the engine corvex-run chooses
        std::vector<std::string> argv = {runner, "--screen", t.device, "w.img"};
        if (drop) argv.insert(argv.begin(), {"env", "-u", "CORVEX_RUN_ENGINE"});
        run_result r = run_program(argv, dir, "", drop);
        EXPECT_EQ(r.status, t.status) << t.device;
        EXPECT_EQ(r.err, t.err) << t.device;
        EXPECT_EQ(r.out.rfind("\x89PNG\r\n", 0) == 0, t.picture_out) << t.device;
        EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"w.bas", "w.img"})) << t.device;
    }
}

// -S to a device writes the assembly there; the program still runs after it.
TEST(RunnerBuild, AssemblyToStandardOutput) {
    std::string dir = make_temp_dir();
    write_file(dir + "/p.bas", PROGRAM);
    run_result r = run_program({RUNNER, "-S", "/dev/stdout", "p.bas"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    // rfind with position 0 can match only at the start, so this checks that the assembly comes
    // first in the output.
    EXPECT_EQ(r.out.rfind("; This file was generated by CorvexBASIC Compiler\n", 0), 0u);
    EXPECT_NE(r.out.find("\n; Output file: /dev/stdout\n"), std::string::npos);
    // The program's own output shares the stream and must follow the assembly, which therefore has
    // to be written out completely before the program starts.
    EXPECT_EQ(r.out.substr(r.out.size() - 3), "123");
}

// Arrays past the stack's reach run with their data intact on both syntaxes (the stack moves
// above them); arrays no memory holds stop the build at their DIM.
TEST(RunnerBuild, BigArraysNeverRunCorrupted) {
    std::string dir = make_temp_dir();
    // The program fills the last 50000 elements with their own index, calls F, then counts the
    // elements that changed. The call matters: it puts its argument and return address on the
    // stack, which would overwrite elements if the stack still lay inside the array. For n =
    // 200000 the elements are 150000 to 199999.
    auto program = [](unsigned n) { // the last 50000 elements: where the stack used to be
        std::string first = std::to_string(n - 50000), last = std::to_string(n - 1);
        return "INCLUDE RUNTIME.INC\nDIM BIG(" + std::to_string(n) + ")\nFOR I=" + first + " TO " +
               last + " BIG[I]=I NEXT\nX=F(3)\nBAD=0\nFOR I=" + first + " TO " + last +
               " IF BIG[I] NE I THEN BAD=BAD+1 ENDIF NEXT\nPRINTNUM(BAD)\nEND\n"
               "FUNCTION F(1)\n$0=$1+1\nEND\n";
    };
    for (bool nasm : {false, true}) {
        for (unsigned n : {200000u, 300000u}) {
            write_file(dir + "/big.bas", program(n));
            std::vector<std::string> argv = {RUNNER, "big.bas"};
            if (nasm) argv.push_back("-fnasm-syntax");
            run_result r = run_program(argv, dir);
            EXPECT_EQ(r.status, 0) << n << nasm << r.err;
            EXPECT_EQ(r.out, "0") << n << nasm; // no element changed
        }
        // Two arrays on one line, so the message has to pick out the right one: SMALL fits and
        // HUGE does not. At four bytes an element HUGE takes 80000000 bytes, while 63 MiB are
        // 66060288.
        write_file(dir + "/huge.bas", "A=1\nDIM SMALL(10) DIM HUGE(20000000)\n");
        std::vector<std::string> argv = {RUNNER, "huge.bas"};
        if (nasm) argv.push_back("-fnasm-syntax");
        run_result r = run_program(argv, dir);
        EXPECT_EQ(r.status, 69) << nasm;
        EXPECT_EQ(r.err, "huge.bas:2: error: the array HUGE does not fit in memory: a program's "
                         "code and data may take 63 MiB (64 MiB less 1 MiB of stack)\n"
                         "    2 | DIM SMALL(10) DIM HUGE(20000000)\n")
            << nasm;
    }
}

// A long program builds and runs on both syntaxes: 40000 statements make about 4 MB of assembly,
// which outgrows the assembler's default working memory.
TEST(RunnerBuild, LongProgram) {
    std::string dir = make_temp_dir();
    std::string text = "INCLUDE RUNTIME.INC\nS=0\n";
    // i % 7 runs through 0 to 6, which add up to 21. 40000 statements are 5714 full rounds,
    // 119994, and two more that add 0 and 1: together 119995, the sum expected below. A lost or
    // repeated statement that adds a number other than 0 would change it.
    for (int i = 0; i < 40000; i++) text += "S=S+" + std::to_string(i % 7) + "\n";
    write_file(dir + "/long.bas", text + "PRINTNUM(S)\n");
    for (bool nasm : {false, true}) {
        std::vector<std::string> argv = {RUNNER, "long.bas"};
        if (nasm) argv.push_back("-fnasm-syntax");
        run_result r = run_program(argv, dir);
        EXPECT_EQ(r.status, 0) << nasm << r.err;
        EXPECT_EQ(r.out, "119995") << nasm;
    }
}

// A zero byte ends the program text where it stands: the runner says so, with its line and
// what is left out.
TEST(RunnerBuild, ZeroByteEndsTheText) {
    std::string dir = make_temp_dir();
    const char zero[] = "INCLUDE RUNTIME.INC\nPRINTSTR(\"a\")\n\0PRINTSTR(\"b\")\n";
    // The length is passed because a string made from the pointer alone would stop at the zero
    // byte inside. The 1 taken off is the zero that the language adds at the end of the literal.
    write_file(dir + "/z.bas", std::string(zero, sizeof zero - 1));
    run_result r = run_program({RUNNER, "z.bas"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "a");
    // The 14 bytes are the 13 of PRINTSTR("b") and the line break. The zero byte itself is not
    // counted and appears as "?" in the quoted line. It is a warning only: the text before it runs
    // and the status stays 0.
    EXPECT_EQ(r.err, "z.bas:3: warning: a zero byte ends the program text here; the 14 bytes "
                     "after it are ignored\n    3 | ?PRINTSTR(\"b\")\n");
    // Five characters: the four of the line and the zero byte, which is the last one in the file.
    write_file(dir + "/end.bas", std::string("A=1\n\0", 5)); // nothing after it: nothing lost
    EXPECT_EQ(run_program({RUNNER, "end.bas"}, dir).err, "");
}

// Escape and bell bytes from a source line, an ASMBEGIN block or an INCLUDE file never reach
// the terminal in a message: they are shown as "?".
TEST(RunnerBuild, ControlBytesInMessages) {
    std::string dir = make_temp_dir();
    write_file(dir + "/line.bas", "X\x1b[31m=1\n");
    write_file(dir + "/block.bas", "ASMBEGIN\nmov eax,\x1b[31m\x07\nASMEND\n");
    write_file(dir + "/inc.bas", "INCLUDE EVIL.INC\nA=1\n");
    write_file(dir + "/EVIL.INC", "ok:\n bogus\x1b[2J\x07 eax\n");
    run_result line = run_program({RUNNER, "line.bas"}, dir);
    // Only the escape byte is replaced; the harmless "[31m" after it stays readable. The hint
    // names the variable as X, without the byte that follows it.
    EXPECT_EQ(line.err, "line.bas:1: error: '=' expected\n    1 | X?[31m=1\n"
                        "      = hint: X begins no statement: assign it (X=1) or call it (X())\n");
    // These two errors are found by the assemblers, which word them differently, so the test does
    // not compare the text; it checks the status and that no escape, bell or carriage return is in
    // it.
    for (bool nasm : {false, true})
        for (const char *name : {"block.bas", "inc.bas"}) {
            std::vector<std::string> argv = {RUNNER, name};
            if (nasm) argv.push_back("-fnasm-syntax");
            run_result r = run_program(argv, dir);
            EXPECT_EQ(r.status, 69) << name << nasm;
            EXPECT_EQ(r.err.find_first_of("\x1b\x07\r"), std::string::npos)
                << name << nasm << r.err;
        }
}

// A bidirectional control in the program's text (a Trojan line: a comment that seems to end
// before code that is in truth inside it) is warned of at each line that holds one, naming the
// first; past ten lines the rest are counted in one warning. The program runs as written.
TEST(RunnerBuild, BidirectionalControlsWarnedAtTheirLines) {
    std::string dir = make_temp_dir();
    std::string source = "INCLUDE RUNTIME.INC\nPRINTSTR(\"ok \xe2\x81\xa6\xe2\x80\xae\")\n";
    for (int i = 0; i < 11; i++) source += "REM \xe2\x80\xab\n";
    write_file(dir + "/t.bas", source);
    run_result r = run_program({RUNNER, "t.bas"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "ok \xe2\x81\xa6\xe2\x80\xae"); // the program's own output is its own
    const std::string says = ": warning: a bidirectional control (U+";
    const std::string order = ") in this line: it may show in an order other than the one it "
                              "is compiled in\n";
    std::string expected = "t.bas:2" + says + "2066" + order + "    2 | PRINTSTR(\"ok ??\")\n";
    for (int line = 3; line <= 11; line++) {
        char shown[16];
        snprintf(shown, sizeof shown, "%5d", line);
        expected += "t.bas:" + std::to_string(line) + says + "202B" + order + shown + " | REM ?\n";
    }
    EXPECT_EQ(r.err, expected + "t.bas: warning: 2 more lines hold bidirectional controls\n");
    write_file(dir + "/u.bas", source + "REM \xe2\x80\xac\n");
    EXPECT_EQ(run_program({RUNNER, "u.bas"}, dir).err.substr(expected.size()),
              "u.bas: warning: 3 more lines hold bidirectional controls\n");
}

// An assembler that writes no bytes (here the data is put in a section that holds none) has
// built no image: the build fails, and writes nothing.
TEST(RunnerBuild, EmptyImage) {
    std::string dir = make_temp_dir();
    // With nasm's flat output a .bss section takes no room in the file, so what follows this line
    // adds no bytes to the image. The assembler itself sees no error, and the runner has to notice
    // the empty result.
    write_file(dir + "/e.bas", "ASMBEGIN\nsection .bss\nASMEND\n");
    const std::vector<std::string> flags = {"-flibrary", "-fnasm-syntax"};
    // Once as a build and once as a run: both must stop with the same message, and the first must
    // not leave an empty e.img behind.
    for (std::vector<std::string> argv : {std::vector<std::string>{RUNNER, "-o", "e.img", "e.bas"},
                                          std::vector<std::string>{RUNNER, "e.bas"}}) {
        argv.insert(argv.end(), flags.begin(), flags.end());
        run_result r = run_program(argv, dir);
        EXPECT_EQ(r.status, 69) << argv[1];
        EXPECT_EQ(r.err, "corvex-run: the assembler wrote no program\n") << argv[1];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(folder_names(dir), std::vector<std::string>{"e.bas"}) << argv[1];
    }
}

// A program in the root folder: "/" is its folder, where the file it includes is found.
TEST(RunnerBuild, ProgramInTheRootFolder) {
    if (access("/", W_OK) != 0) GTEST_SKIP() << "the root folder cannot be written here";
    // The process number keeps the names apart from those of another test run, since the root
    // folder is shared and not a temporary one.
    std::string id = std::to_string(getpid());
    std::string bas = "/corvex-test-" + id + ".bas", inc = "/CVT" + id + ".INC";
    // The include file lies beside the program and the runner is started from elsewhere. Cutting
    // "/name.bas" at its last slash leaves an empty text, which must still be understood as the
    // folder "/".
    write_file(bas, "INCLUDE RUNTIME.INC\nINCLUDE CVT" + id + ".INC\nPRINTNUM(SEVEN())\n");
    write_file(inc, "SEVEN:\n\tmov eax,7\n\tret\n");
    for (bool nasm : {false, true}) {
        std::vector<std::string> argv = {RUNNER, bas};
        if (nasm) argv.push_back("-fnasm-syntax");
        run_result r = run_program(argv);
        EXPECT_EQ(r.status, 0) << nasm << r.err;
        EXPECT_EQ(r.out, "7") << nasm;
    }
    // Nothing else clears the root folder, so the test removes its two files itself. The checks
    // above are EXPECTs, which let it get this far after a failure.
    unlink(bas.c_str());
    unlink(inc.c_str());
}

// A tool that cannot be started is named, with what to install.
TEST(RunnerBuild, MissingTools) {
    std::string dir = make_temp_dir();
    write_file(dir + "/p.bas", "A=1");
    std::string lone = make_temp_dir(); // a runner with no compiler beside it
    write_file(lone + "/corvex-run", read_file(RUNNER));
    // The copy is written as plain data and needs the execute bit before it can be started.
    chmod((lone + "/corvex-run").c_str(), 0755);
    // The runner is given by its full path, so the useless PATH does not keep env from starting
    // it; it only affects the tools that the runner looks up.
    run_result no_compiler =
        run_program({"env", "PATH=/nonexistent", lone + "/corvex-run", "p.bas"}, dir);
    EXPECT_EQ(no_compiler.status, 69);
    EXPECT_EQ(no_compiler.err,
              "corvex-run: cannot run the compiler corvex-basic: No such file or directory "
              "(corvex-basic belongs beside corvex-run or on PATH)\n");
    // This runner has its compiler beside it and gets past that step without PATH. The assembler
    // is looked up next and is the tool reported as missing.
    run_result no_fasm = run_program({"env", "PATH=/nonexistent", RUNNER, "p.bas"}, dir);
    EXPECT_EQ(no_fasm.status, 69);
    EXPECT_EQ(no_fasm.err, "corvex-run: cannot run the assembler fasm: No such file or directory "
                           "(install it: apt-get install fasm)\n");
}

// Folders named with ";", blanks, quotes and non-ASCII letters: the program and a file it
// includes from its own folder build with both assemblers.
TEST(RunnerBuild, AnyFolderName) {
    // Each name is awkward in its own way: fasm separates the folders in INCLUDE by ";", blanks
    // and quotes break a command line that is put together as text, and the last name holds a
    // two-byte UTF-8 letter.
    for (const std::string name : {"semi;colon", "two words", "quote'd \"x\"", "caf\xc3\xa9"}) {
        for (bool nasm : {false, true}) {
            std::string dir = make_temp_dir() + "/" + name;
            mkdir(dir.c_str(), 0755);
            write_file(dir + "/p.bas",
                       "INCLUDE RUNTIME.INC\nINCLUDE MINE.INC\nPRINTNUM(SEVEN())\n");
            write_file(dir + "/MINE.INC", "SEVEN:\n\tmov eax,7\n\tret\n");
            // The program is given by its full path and the runner is not started in its folder,
            // so MINE.INC can be found only through the program's own location.
            std::vector<std::string> argv = {RUNNER, dir + "/p.bas"};
            if (nasm) argv.push_back("-fnasm-syntax");
            run_result r = run_program(argv);
            EXPECT_EQ(r.status, 0) << name << nasm << r.err;
            EXPECT_EQ(r.out, "7") << name << nasm;
        }
    }
}

TEST(RunnerBuild, VersionAndHelp) {
    run_result v = run_program({RUNNER, "--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "corvex-run (CorvexBASIC) 0.1.0\n");
    const std::string usage =
        "Usage:\n"
        "corvex-run [--dos] [--max-insns N] [--profile FILE --map ASM] [window options]\n"
        "           IMAGE\n"
        "corvex-run [--max-insns N] [--trace] [-o IMAGE] [-S FILE] [--check]\n"
        "           [--build-time S] [--unchecked] [--profile FILE] PROGRAM.bas\n"
        "           [compiler options]\n"
        "corvex-run --dap\n"
        "corvex-run --help | --version | --lib-dir\n"
        "Runs a Corvex application on the processor itself, in a sandbox (see --engine),\n"
        "or, with --dos, a DOS .COM program on the emulator; a .bas program is compiled\n"
        "and assembled first (for DOS with -fdos-app). The program's console is standard\n"
        "input and output.\n"
        "  -o IMAGE   build the program into IMAGE and stop, without running it\n"
        "  -S FILE    keep the generated assembly in FILE\n"
        "  --check    build, show the messages, write nothing\n"
        "  --unchecked   run a program without checking its array indexes (a run from\n"
        "             source checks them; -o builds what the compiler options ask for)\n"
        "  --trace    print each BASIC line as the program reaches it\n"
        "  --profile FILE   the run's profile in the callgrind format: the runs and\n"
        "             instructions of each line and call; the busiest lines on stderr\n"
        "  --map ASM  for --profile of an image: the assembly that -S kept from its build\n"
        "             with -fprofile\n"
        "  --lib-dir  print the runtime library's folder (for a build by hand) and exit\n"
        "  --keys TEXT, --keys-file FILE   key presses for the window calls, in order\n"
        "  --screen FILE.png   the window at the program's end; --frames DIR one per redraw\n"
        "  --window, --no-window   the program's window on the desktop, or never; by\n"
        "             default where a display is there and no key script, --screen or\n"
        "             --frames is given; --scale N its screen pixels per pixel; at the\n"
        "             program's end it keeps the last picture until a key is pressed,\n"
        "             unless --close-at-end\n"
        "  --dap      serve one debugging session (Debug Adapter Protocol) on standard\n"
        "             input and output\n"
        "  --engine E   auto, native (the processor itself, in a sandbox), kvm (the\n"
        "             processor through /dev/kvm) or unicorn (the emulator); auto takes\n"
        "             native, else kvm where the processor runs it, unless --max-insns,\n"
        "             --trace or a DOS program needs the emulator (CORVEX_RUN_ENGINE sets\n"
        "             the default)\n"
        "Exit status: the program's own (0 for a Corvex exit, al for DOS), or\n"
        "  64 usage, 65 invalid image, 66 fault, 67 unsupported system call,\n"
        "  68 instruction budget or time limit used up, 69 compile or assemble failed,\n"
        "  70 emulator failure, 71 an output could not be written.\n";
    run_result h = run_program({RUNNER, "--help"});
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.out, usage);
    run_result bad = run_program({RUNNER, "--bogus", "x"});
    EXPECT_EQ(bad.status, 64);
    EXPECT_EQ(bad.err, usage);
}

} // namespace
