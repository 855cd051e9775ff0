// The command line: usage, option matching, and the input and output paths that fail.

#include "compile.h"
#include "expect.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string repeat_text(const std::string &s, int n) {
    std::string r;
    for (int i = 0; i < n; i++) r += s;
    return r;
}

const std::string USAGE_TAIL = " infile.bas outfile.asm [options]\n"
                               "-fnasm-syntax - Use nasm syntax (FASM is default)\n"
                               "-fequ-vars - Make variables as EQUs\n"
                               "-fclear-pool - Clear data pool when initializing\n"
                               "-fdos-app - Make DOS application\n"
                               "-flibrary - Generate library (do not use yet)\n"
                               "-fsource-lines - Mark each statement's code with its source line\n"
                               "-fwarnings - Warn of likely mistakes; the output is the same\n"
                               "-fbounds-check - Stop the program at an array index outside its "
                               "DIM\n"
                               "-foverflow-check - Stop the program at a sum, difference or "
                               "product outside 32 bits\n"
                               "-faccount - Write what was read (statements, names, blocks) to "
                               "standard error\n"
                               "-fdebug-stops - Let a debugger stop the program at each line\n"
                               "-fprofile - Count the runs of each line and call for corvex-run "
                               "--profile\n";

TEST(Usage, TooFewArguments) {
    for (std::vector<std::string> args :
         {std::vector<std::string>{COMPILER}, std::vector<std::string>{COMPILER, "in.bas"}}) {
        std::string dir = make_temp_dir();
        write_file(dir + "/in.bas", "A=1");
        run_result r = run_program(args, dir);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Usage:\n" + COMPILER + USAGE_TAIL);
    }
}

// Each argument selects the first option it is a prefix of: the file equals the one the full
// name gives, apart from the banner, which lists the argument as typed.
TEST(Options, Abbreviations) {
    struct {
        std::string arg, full;
    } table[] = {
        {"-fd", "-fdos-app"},         {"-fdos", "-fdos-app"},
        {"-fdos-ap", "-fdos-app"},    {"-fe", "-fequ-vars"},
        {"-fequ", "-fequ-vars"},      {"-fc", "-fclear-pool"},
        {"-fclear", "-fclear-pool"},  {"-fl", "-flibrary"},
        {"-flib", "-flibrary"},       {"-fn", "-fnasm-syntax"},
        {"-fnasm", "-fnasm-syntax"},  {"-f", "-fnasm-syntax"},
        {"-", "-fnasm-syntax"},       {"", "-fnasm-syntax"},
        {"-fs", "-fsource-lines"},    {"-fsource", "-fsource-lines"},
        {"-fw", "-fwarnings"},        {"-fwarn", "-fwarnings"},
        {"-fb", "-fbounds-check"},    {"-fbounds", "-fbounds-check"},
        {"-fo", "-foverflow-check"},  {"-foverflow", "-foverflow-check"},
        {"-fa", "-faccount"},         {"-fde", "-fdebug-stops"},
        {"-fdebug", "-fdebug-stops"}, {"-fp", "-fprofile"},
    };
    const std::string src = "A=1\nDIM B(2)\nINCLUDE X.INC\nC=\"t\"\n";
    for (const auto &t : table) {
        compile_result abbreviated = compile_source(src, {t.arg});
        compile_result full = compile_source(src, {t.full});
        ASSERT_EQ(abbreviated.run.status, 0) << t.arg;
        std::string expected = full.output;
        size_t flags_line = expected.find("; Additional flags: " + t.full + " \n");
        if (flags_line != std::string::npos) // there is no banner with -flibrary
            expected.replace(flags_line, 20 + t.full.size(), "; Additional flags: " + t.arg);
        EXPECT_EQ(abbreviated.output, expected) << "argument '" << t.arg << "'";
    }
}

TEST(Options, RepeatedOptionOnlyChangesBanner) {
    compile_result once = compile_source("A=1", {"-fdos-app"});
    compile_result twice = compile_source("A=1", {"-fdos-app", "-fdos-app"});
    std::string a = once.output, b = twice.output;
    b.replace(b.find("-fdos-app -fdos-app "), 20, "-fdos-app ");
    EXPECT_EQ(a, b);
}

// Options are parsed before the input is opened, so an unknown one wins over a missing file.
TEST(Options, ParsedBeforeInput) {
    std::string dir = make_temp_dir();
    run_result r = run_program({COMPILER, "missing.bas", "out.asm", "-fx"}, dir);
    EXPECT_EQ(r.out, "Error (Line 0): Unknown option: '-fx'\n\n");
    EXPECT_EQ(r.status, 1);
}

// Option-like text in the path positions is a path.
TEST(Options, OnlyFromThirdPosition) {
    std::string dir = make_temp_dir();
    write_file(dir + "/-fdos-app", "A=1");
    run_result r = run_program({COMPILER, "-fdos-app", "out.asm"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(read_file(dir + "/out.asm").find("; Input file: -fdos-app\n"), std::string::npos);
}

struct path_case {
    const char *name;
    std::string in, out, expected;
    bool as_nobody = false; // root reads and writes past permission bits
};

// Input and output paths that cannot be used: a diagnostic, status 1, and no file left behind.
TEST(Paths, Failures) {
    std::string dir = make_temp_dir();
    write_file(dir + "/ok.bas", "A=1\nB=2\n");
    write_file(dir + "/secret.bas", "A=1");
    chmod((dir + "/secret.bas").c_str(), 0);
    mkdir((dir + "/sub").c_str(), 0755);
    mkdir((dir + "/ro").c_str(), 0555);
    std::vector<path_case> cases = {
        {"missing input", "nope.bas", "out.asm", "Error (Line 0): Unable to open input file\n"},
        {"directory as input", "sub", "out.asm", "Error (Line 0): Unable to open input file\n"},
        {"unreadable input", "secret.bas", "out.asm", "Error (Line 0): Unable to open input file\n",
         true},
        {"missing output directory", "ok.bas", "none/out.asm",
         "Error (Line 2): Unable to create output\n"},
        {"directory as output", "ok.bas", "sub", "Error (Line 2): Unable to create output\n"},
        {"read-only directory", "ok.bas", "ro/out.asm", "Error (Line 2): Unable to create output\n",
         true},
        // as nobody too: a compiler that took the device for a file must not replace it
        {"full device", "ok.bas", "/dev/full", "Error (Line 2): Unable to write output\n", true},
    };
    for (const path_case &c : cases) {
        bool drop = c.as_nobody && geteuid() == 0;
        run_result r =
            run_program({drop ? compiler_for_nobody() : COMPILER, c.in, c.out}, dir, "", drop);
        EXPECT_EQ(r.out, c.expected) << c.name;
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_FALSE(file_exists(dir + "/out.asm")) << c.name;
        EXPECT_FALSE(file_exists(dir + "/ro/out.asm")) << c.name;
        EXPECT_FALSE(file_exists(dir + "/none")) << c.name;
    }
    EXPECT_TRUE(file_exists("/dev/full"));
}

// A file that fails to be written is removed rather than left half-written; an existing file at
// a path that cannot be created keeps its contents.
TEST(Paths, ExistingOutputAfterFailure) {
    std::string dir = make_temp_dir();
    write_file(dir + "/ok.bas", "A=1");
    mkdir((dir + "/ro").c_str(), 0755);
    write_file(dir + "/ro/out.asm", "old\n");
    chmod((dir + "/ro/out.asm").c_str(), 0444);
    chmod((dir + "/ro").c_str(), 0555);
    bool drop = geteuid() == 0;
    run_result r = run_program({drop ? compiler_for_nobody() : COMPILER, "ok.bas", "ro/out.asm"},
                               dir, "", drop);
    EXPECT_EQ(r.out, "Error (Line 0): Unable to create output\n");
    EXPECT_EQ(read_file(dir + "/ro/out.asm"), "old\n");
}

// n statements "A=k" with k running from 1 to 997 and round again, and the code they compile to.
void numbered_stores(int n, std::string &source, std::string &body) {
    for (int i = 0; i < n; i++) {
        std::string k = std::to_string(i % 997 + 1);
        source += "A=" + k + "\n";
        body += "\tmov eax," + k + "\n\tmov dword [A],eax\n";
    }
}

// Output to a pipe through /dev/stdout (a link whose text names no file) is written directly,
// whole: a short program, and one whose output is held in memory past the first block and grown
// several times (the numbers vary, so that a piece lost or repeated shows).
TEST(Paths, OutputToPipe) {
    for (int statements : {1, 120000}) {
        std::string dir = make_temp_dir();
        std::string source, body;
        numbered_stores(statements, source, body);
        write_file(dir + "/in.bas", source);
        run_result r = run_program({"sh", "-c", "\"$0\" in.bas /dev/stdout | cat", COMPILER}, dir);
        ASSERT_EQ(r.status, 0) << r.out.substr(0, 200);
        std::string expected = whole_file({}, body, SIG + pool({"A"}));
        expected.replace(expected.find("out.asm"), 7, "/dev/stdout");
        EXPECT_TRUE(r.out == expected) << statements << " statements, " << r.out.size()
                                       << " bytes instead of " << expected.size();
        EXPECT_EQ(folder_names(dir), std::vector<std::string>{"in.bas"});
    }
}

// Input that cannot be sized (a pipe) is read to its end.
TEST(Paths, InputFromPipe) {
    std::string dir = make_temp_dir();
    run_result r = run_program({COMPILER, "/dev/stdin", "out.asm"}, dir, "A=1\n");
    ASSERT_EQ(r.status, 0) << r.out;
    std::string expected =
        whole_file({}, ins({"mov eax,1", "mov dword [A],eax"}), SIG + pool({"A"}));
    expected.replace(expected.find("in.bas"), 6, "/dev/stdin");
    EXPECT_EQ(read_file(dir + "/out.asm"), expected);
}

// A program through a pipe of many times the first block read comes out whole: the block grows
// as it fills, and no piece is lost or read twice (the numbers vary, so that either shows).
TEST(Paths, LongInputFromPipe) {
    std::string dir = make_temp_dir();
    std::string source, body;
    numbered_stores(60000, source, body);
    write_file(dir + "/in.bas", source);
    run_result r =
        run_program({"sh", "-c", "cat in.bas | \"$0\" /dev/stdin out.asm", COMPILER}, dir);
    ASSERT_EQ(r.status, 0) << r.out;
    std::string expected = whole_file({}, body, SIG + pool({"A"}));
    expected.replace(expected.find("in.bas"), 6, "/dev/stdin");
    EXPECT_TRUE(read_file(dir + "/out.asm") == expected);
}

// An output path that names the input (itself, a symbolic link to it, another hard link) is
// refused before anything is written, and the program survives byte for byte.
TEST(Paths, OutputOverInput) {
    std::string dir = make_temp_dir();
    const std::string program = "A=1\nB=2\n";
    write_file(dir + "/p.bas", program);
    ASSERT_EQ(symlink("p.bas", (dir + "/link.asm").c_str()), 0);
    ASSERT_EQ(link((dir + "/p.bas").c_str(), (dir + "/hard.asm").c_str()), 0);
    for (const char *out : {"p.bas", "./p.bas", "link.asm", "hard.asm"}) {
        run_result r = run_program({COMPILER, "p.bas", out}, dir);
        EXPECT_EQ(r.out, "Error (Line 0): Output file is the input file\n") << out;
        EXPECT_EQ(r.status, 1) << out;
        EXPECT_EQ(read_file(dir + "/p.bas"), program) << out;
    }
    EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"hard.asm", "link.asm", "p.bas"}));
}

// A write that fails part-way (here a file-size limit) leaves the existing output as it was and
// no temporary file; a good write keeps the file's permission bits, and writes through a link
// to the file it names.
TEST(Paths, ExistingOutputSurvivesFailedWrite) {
    std::string dir = make_temp_dir();
    write_file(dir + "/big.bas", repeat_text("A=1\n", 20000)); // fails part-way through
    write_file(dir + "/out.asm", "old\n");
    run_result r = run_program(
        {"sh", "-c", "trap '' XFSZ; ulimit -f 8; exec \"$0\" big.bas out.asm", COMPILER}, dir);
    EXPECT_EQ(r.out, "Error (Line 20000): Unable to write output\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(dir + "/out.asm"), "old\n");
    EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"big.bas", "out.asm"}));

    write_file(dir + "/small.bas", "A=1");
    chmod((dir + "/out.asm").c_str(), 0640);
    ASSERT_EQ(run_program({COMPILER, "small.bas", "out.asm"}, dir).status, 0);
    struct stat st;
    ASSERT_EQ(stat((dir + "/out.asm").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(read_file(dir + "/out.asm").rfind("; This file was generated", 0), 0u);

    ASSERT_EQ(symlink("real.asm", (dir + "/via.asm").c_str()), 0);
    ASSERT_EQ(run_program({COMPILER, "small.bas", "via.asm"}, dir).status, 0);
    struct stat lst;
    ASSERT_EQ(lstat((dir + "/via.asm").c_str(), &lst), 0);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));
    EXPECT_EQ(read_file(dir + "/real.asm").rfind("; This file was generated", 0), 0u);

    // a link's relative target is read from the link's own folder, not the working one
    mkdir((dir + "/sub").c_str(), 0755);
    ASSERT_EQ(symlink("real.asm", (dir + "/sub/via.asm").c_str()), 0);
    ASSERT_EQ(run_program({COMPILER, "small.bas", "sub/via.asm"}, dir).status, 0);
    EXPECT_EQ(folder_names(dir + "/sub"), (std::vector<std::string>{"real.asm", "via.asm"}));
    EXPECT_EQ(read_file(dir + "/sub/real.asm").rfind("; This file was generated", 0), 0u);
}

// A new output gets the mode a file created with 0666 gets under the umask, not the private mode
// of the temporary file it was written as.
TEST(Paths, NewOutputModeFollowsUmask) {
    struct {
        const char *umask;
        mode_t mode;
    } table[] = {{"000", 0666}, {"022", 0644}, {"027", 0640}, {"077", 0600}};
    for (const auto &t : table) {
        std::string dir = make_temp_dir();
        write_file(dir + "/in.bas", "A=1\n");
        run_result r = run_program(
            {"sh", "-c", std::string("umask ") + t.umask + "; exec \"$0\" in.bas out.asm",
             COMPILER},
            dir);
        ASSERT_EQ(r.status, 0) << r.out;
        struct stat st;
        ASSERT_EQ(stat((dir + "/out.asm").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, t.mode) << "umask " << t.umask;
    }
}

// A device is no file that an output could destroy: /dev/null read as the program (it is empty)
// and written as the output is no "output file is the input file".
TEST(Paths, DeviceAsInputAndOutput) {
    std::string dir = make_temp_dir();
    run_result r = run_compiler_to_device({"/dev/null", "/dev/null"}, dir);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(r.status, 0);
    r = run_program({COMPILER, "/dev/null", "out.asm"}, dir);
    EXPECT_EQ(r.status, 0) << r.out;
    std::string expected = whole_file({}, "", SIG + pool({}));
    expected.replace(expected.find("in.bas"), 6, "/dev/null");
    EXPECT_EQ(read_file(dir + "/out.asm"), expected);
}

} // namespace
