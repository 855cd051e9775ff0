// corvex-run as a build command: -o writes the image the by-hand commands make, -S keeps the
// assembly, --check only reports; and every folder name the file system allows works.

#include "compile.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string RUNNER = CORVEX_RUN_PATH;
const std::string LIB = std::string(CORVEX_SOURCE_DIR) + "/lib/";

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
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(read_file(dir + "/p.img"), read_file(dir + "/hand.bin"));
            std::string hand = read_file(dir + "/hand.asm"), kept = read_file(dir + "/kept.asm");
            hand.replace(hand.find("; Output file: hand.asm"), 23, "; Output file: kept.asm");
            EXPECT_EQ(kept, hand);
            std::vector<std::string> run = {RUNNER, "p.img"};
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
    EXPECT_EQ(bad.err, "bad.bas:2: error: the assembler says: undefined symbol '____NOWHERE'\n"
                       "    2 | GOTO nowhere\n"
                       "      = generated: jmp ____NOWHERE\n"
                       "      = hint: no LABEL NOWHERE in the program\n");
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
    struct {
        std::vector<std::string> args;
        int status;
        std::string err;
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
        {{"--check", "-o", "x", "p.bas"}, 64, "corvex-run: --check writes nothing; leave out -o\n"},
        {{"--dos", "p.bas"},
         64,
         "corvex-run: --dos is for images; a .bas program is built for DOS with the option "
         "-fdos-app\n"},
    };
    for (const auto &t : table) {
        std::vector<std::string> argv = {RUNNER};
        argv.insert(argv.end(), t.args.begin(), t.args.end());
        run_result r = run_program(argv, dir);
        EXPECT_EQ(r.status, t.status) << t.args[1];
        EXPECT_EQ(r.err, t.err) << t.args[1];
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read_file(dir + "/p.bas"), PROGRAM);
        EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"p.bas", "sub"})) << t.args[1];
    }
}

// A tool that cannot be started is named, with what to install.
TEST(RunnerBuild, MissingTools) {
    std::string dir = make_temp_dir();
    write_file(dir + "/p.bas", "A=1");
    std::string lone = make_temp_dir(); // a runner with no compiler beside it
    write_file(lone + "/corvex-run", read_file(RUNNER));
    chmod((lone + "/corvex-run").c_str(), 0755);
    run_result no_compiler =
        run_program({"env", "PATH=/nonexistent", lone + "/corvex-run", "p.bas"}, dir);
    EXPECT_EQ(no_compiler.status, 69);
    EXPECT_EQ(no_compiler.err,
              "corvex-run: cannot run the compiler corvex-basic: No such file or directory "
              "(corvex-basic belongs beside corvex-run or on PATH)\n");
    run_result no_fasm = run_program({"env", "PATH=/nonexistent", RUNNER, "p.bas"}, dir);
    EXPECT_EQ(no_fasm.status, 69);
    EXPECT_EQ(no_fasm.err, "corvex-run: cannot run the assembler fasm: No such file or directory "
                           "(install it: apt-get install fasm)\n");
}

// Folders named with ";", blanks, quotes and non-ASCII letters: the program and a file it
// includes from its own folder build with both assemblers.
TEST(RunnerBuild, AnyFolderName) {
    for (const std::string name : {"semi;colon", "two words", "quote'd \"x\"", "caf\xc3\xa9"}) {
        for (bool nasm : {false, true}) {
            std::string dir = make_temp_dir() + "/" + name;
            mkdir(dir.c_str(), 0755);
            write_file(dir + "/p.bas",
                       "INCLUDE RUNTIME.INC\nINCLUDE MINE.INC\nPRINTNUM(SEVEN())\n");
            write_file(dir + "/MINE.INC", "SEVEN:\n\tmov eax,7\n\tret\n");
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
        "corvex-run [--dos] [--max-insns N] [window options] IMAGE\n"
        "corvex-run [--max-insns N] [--trace] [-o IMAGE] [-S FILE] [--check]\n"
        "           [--build-time S] PROGRAM.bas [compiler options]\n"
        "corvex-run --help | --version\n"
        "Runs a Corvex application (or, with --dos, a DOS .COM program) under emulation;\n"
        "a .bas program is compiled and assembled first (for DOS with -fdos-app). The\n"
        "program's console is standard input and output.\n"
        "  -o IMAGE   build the program into IMAGE and stop, without running it\n"
        "  -S FILE    keep the generated assembly in FILE\n"
        "  --check    build, show the messages, write nothing\n"
        "  --trace    print each BASIC line as the program reaches it\n"
        "  --keys TEXT, --keys-file FILE   key presses for the window calls, in order\n"
        "  --screen FILE.png   the window at the program's end; --frames DIR one per redraw\n"
        "  --window, --no-window   the program's window on the desktop, or never; by\n"
        "             default where a display is there and no key script, --screen or\n"
        "             --frames is given; --scale N its screen pixels per pixel\n"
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
