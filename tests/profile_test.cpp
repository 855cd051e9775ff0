// corvex-run --profile: programs whose counts are known by construction, the file in the
// callgrind format whole, the table on standard error, the tools that read the file, and the
// runs that cannot be profiled or whose profile cannot be written.

#include "compile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string RUNNER = CORVEX_RUN_PATH;
const std::string LIB = std::string(CORVEX_SOURCE_DIR) + "/lib/";

const std::string HEADER =
    "# callgrind format\n"
    "version: 1\n"
    "creator: corvex-run 0.1.0\n"
    "cmd: prog.bas\n"
    "positions: line\n"
    "event: Ir : Instructions, counted once for each pass over the code of a line (a loop "
    "inside an ASMBEGIN block or a library routine counts its code once)\n"
    "event: Runs : Runs of the line (of a library routine: its calls)\n"
    "events: Ir Runs\n";

// A FOR of 7 passes that calls a FUNCTION on each. The instructions of each line are the ones
// the compiler writes for it: S=0 is 2; the FOR sets I once (2) and tests the limit before each
// of 8 passes (3); line 3 pushes the arguments (6) and calls and adds (7) on each pass; NEXT
// increments and jumps back (2); END jumps to the exit (1); in SQ the product is 5 and END 1.
const std::string SQUARES = "S=0\n"
                            "FOR I = 1 TO 7\n"
                            "  S=S+SQ(I)\n"
                            "NEXT\n"
                            "END\n"
                            "FUNCTION SQ(1)\n"
                            "  $0=$1*$1\n"
                            "END\n";

const std::string SQUARES_PROFILE = HEADER + "summary: 176 38\n"
                                             "totals: 176 38\n"
                                             "\n"
                                             "fl=prog.bas\n"
                                             "fn=(main program)\n"
                                             "1 2 1\n"
                                             "2 26 1\n"
                                             "3 91 7\n"
                                             "4 14 7\n"
                                             "5 1 1\n"
                                             "cfi=prog.bas\n"
                                             "cfn=SQ\n"
                                             "calls=7 6\n"
                                             "3 42 21\n"
                                             "\n"
                                             "fl=prog.bas\n"
                                             "fn=SQ\n"
                                             "6 0 7\n"
                                             "7 35 7\n"
                                             "8 7 7\n";

const std::string SQUARES_TABLE = "corvex-run: profile written to prog.out; the lines with the "
                                  "most instructions:\n"
                                  "  line         runs   share  text\n"
                                  "     3            7   51.7%  S=S+SQ(I)\n"
                                  "     7            7   19.9%  $0=$1*$1\n"
                                  "     2            1   14.8%  FOR I = 1 TO 7\n"
                                  "     4            7    8.0%  NEXT\n"
                                  "     8            7    4.0%  END\n"
                                  "     1            1    1.1%  S=0\n"
                                  "     5            1    0.6%  END\n";

// text with every from replaced by to.
std::string replace_all(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

struct profiled {
    run_result run;
    std::string profile;
};

// Runs prog.bas with text in a fresh folder under --profile prog.out and the flags.
profiled profile_program(const std::string &text, const std::vector<std::string> &flags = {},
                         const std::string &input = "") {
    std::string dir = make_temp_dir();
    write_file(dir + "/prog.bas", text);
    std::vector<std::string> argv = {RUNNER, "--profile", "prog.out", "prog.bas"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    profiled p;
    p.run = run_program(argv, dir, input);
    p.profile = file_exists(dir + "/prog.out") ? read_file(dir + "/prog.out") : "";
    return p;
}

// The counts, the instructions, the call record and the table, the same for both targets.
TEST(Profile, CountsKnownByConstruction) {
    for (bool dos : {false, true}) {
        SCOPED_TRACE(dos ? "DOS" : "Corvex");
        profiled p = profile_program(SQUARES, dos ? std::vector<std::string>{"-fdos-app"}
                                                  : std::vector<std::string>{});
        EXPECT_EQ(p.run.status, 0);
        EXPECT_EQ(p.run.out, "");
        EXPECT_EQ(p.run.err, SQUARES_TABLE);
        EXPECT_EQ(p.profile, SQUARES_PROFILE);
    }
}

// The program's output, input and status are what they are without the profile; library
// routines are functions of their file, called from the lines that call them; a GOSUB routine
// runs from its LABEL to its RETURN; the table shows at most ten lines.
TEST(Profile, OutputUnchangedAndLibraryCalls) {
    const std::string text = "INCLUDE RUNTIME.INC\n"
                             "C=READCHAR()\n"
                             "FOR I = 1 TO 12\n"
                             "  IF I EQ 4 THEN\n"
                             "    GOSUB show\n"
                             "  ENDIF\n"
                             "NEXT\n"
                             "PRINTNUM(C)\n"
                             "NEWLINE()\n"
                             "HALT\n"
                             "LABEL show\n"
                             "  PRINTNUM(I)\n"
                             "  NEWLINE()\n"
                             "RETURN\n";
    for (bool dos : {false, true}) {
        SCOPED_TRACE(dos ? "DOS" : "Corvex");
        std::vector<std::string> flags;
        if (dos) flags.push_back("-fdos-app");
        std::string dir = make_temp_dir();
        write_file(dir + "/prog.bas", text);
        std::vector<std::string> plain_argv = {RUNNER, "prog.bas"};
        plain_argv.insert(plain_argv.end(), flags.begin(), flags.end());
        run_result plain = run_program(plain_argv, dir, "A");
        profiled p = profile_program(text, flags, "A");
        EXPECT_EQ(p.run.out, plain.out);
        EXPECT_EQ(plain.out, dos ? "4\r\n65\r\n" : "4\n65\n");
        EXPECT_EQ(p.run.status, plain.status);
        std::string runtime = "cfi=" + LIB + (dos ? "dos" : "corvex") + "/RUNTIME.INC\n";
        std::string body = p.profile.substr(p.profile.find("\n\n"));
        // the GOSUB from line 5 once, PRINTNUM from lines 8 and 12, NEWLINE from 9 and 13
        EXPECT_NE(body.find("cfi=prog.bas\ncfn=SHOW\ncalls=1 11\n5 "), std::string::npos) << body;
        EXPECT_NE(body.find("\nfl=prog.bas\nfn=SHOW\n11 0 1\n"), std::string::npos) << body;
        for (const char *call : {"cfn=PRINTNUM\ncalls=1 ", "cfn=NEWLINE\ncalls=1 "})
            EXPECT_NE(body.find(runtime + call), std::string::npos) << body;
        EXPECT_NE(body.find("\nfl=" + runtime.substr(4) + "fn=PRINTNUM\n"), std::string::npos);
        // the line of the FOR's body runs 12 times; the GOSUB's line once
        EXPECT_NE(body.find("\n4 "), std::string::npos);
        EXPECT_NE(body.find(" 12\n5 "), std::string::npos) << body;
        size_t rows = 0;
        for (char c : p.run.err) rows += c == '\n';
        EXPECT_EQ(rows, 12u) << p.run.err; // the heading, the columns, ten lines
    }
}

// A routine of the program's own included file costs its instructions once for each call, from
// however many lines it is called: three nops and ret, called once, three times in a loop and
// once more.
TEST(Profile, OwnRoutineCalledFromSeveralLines) {
    std::string dir = make_temp_dir();
    write_file(dir + "/OWN.INC", "; own routines\n;   BUMP()  nothing at all\n\nBUMP:\n nop\n nop\n"
                                 " ret\n");
    write_file(dir + "/prog.bas",
               "INCLUDE OWN.INC\nBUMP()\nFOR I=1 TO 3\n  BUMP()\nNEXT\nBUMP()\n");
    run_result r = run_program({RUNNER, "--profile", "prog.out", "prog.bas"}, dir);
    EXPECT_EQ(r.status, 0);
    const std::string call = "cfi=OWN.INC\ncfn=BUMP\n";
    EXPECT_EQ(read_file(dir + "/prog.out"), HEADER +
                                                "summary: 60 14\n"
                                                "totals: 60 14\n"
                                                "\n"
                                                "fl=prog.bas\n"
                                                "fn=(main program)\n"
                                                "2 5 1\n"
                                                "3 14 1\n"
                                                "4 15 3\n"
                                                "5 6 3\n"
                                                "6 5 1\n" +
                                                call + "calls=1 4\n2 3 1\n" + call +
                                                "calls=3 4\n4 9 3\n" + call +
                                                "calls=1 4\n6 3 1\n"
                                                "\n"
                                                "fl=OWN.INC\n"
                                                "fn=BUMP\n"
                                                "4 15 5\n");
}

// A line's text in the table: without the blanks around it, a tab inside it as a blank, and a
// long line cut to 60 characters that end in "...".
TEST(Profile, TableShowsEachLineOnOneRow) {
    std::string sum = "Y=1";
    for (int i = 0; i < 40; i++) sum += "+1";
    profiled p = profile_program("\tX=1\t\nIF X EQ\t1 THEN\n  " + sum + "\nENDIF\n");
    EXPECT_EQ(p.run.status, 0) << p.run.err;
    EXPECT_EQ(p.run.err, "corvex-run: profile written to prog.out; the lines with the most "
                         "instructions:\n"
                         "  line         runs   share  text\n"
                         "     3            1   95.3%  " +
                             sum.substr(0, 57) +
                             "...\n"
                             "     2            1    3.5%  IF X EQ 1 THEN\n"
                             "     1            1    1.2%  X=1\n");
}

// callgrind_annotate reads the file: the totals, each routine, and the program's lines
// annotated with their counts when its file is given.
TEST(Profile, CallgrindAnnotateReadsIt) {
    std::string dir = make_temp_dir();
    write_file(dir + "/prog.bas", SQUARES);
    ASSERT_EQ(run_program({RUNNER, "--profile", "prog.out", "prog.bas"}, dir).status, 0);
    run_result a = run_program({"callgrind_annotate", "prog.out", "prog.bas"}, dir);
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_NE(a.out.find("176 (100.0%) 38 (100.0%)  PROGRAM TOTALS"), std::string::npos) << a.out;
    EXPECT_NE(a.out.find("134 (76.14%) 17 (44.74%)  prog.bas:(main program)"), std::string::npos)
        << a.out;
    EXPECT_NE(a.out.find(" 42 (23.86%) 21 (55.26%)  prog.bas:SQ"), std::string::npos) << a.out;
    EXPECT_NE(
        a.out.find(
            "91 (51.70%) 7 (18.42%)    S=S+SQ(I)\n42 (23.86%) 21 (55.26%)  => prog.bas:SQ (7x)\n"),
        std::string::npos)
        << a.out;
    run_result inclusive =
        run_program({"callgrind_annotate", "--inclusive=yes", "--tree=caller", "prog.out"}, dir);
    ASSERT_EQ(inclusive.status, 0) << inclusive.err;
    EXPECT_NE(inclusive.out.find("42 (23.86%) 21 (55.26%)  < prog.bas:(main program) (7x)"),
              std::string::npos)
        << inclusive.out;
}

// A recursive FUNCTION: each call from outside carries the whole of the function's cost, and no
// routine's inclusive cost exceeds the run's.
TEST(Profile, Recursion) {
    const std::string text = "X=F(5)\n"
                             "END\n"
                             "FUNCTION F(1)\n"
                             "  IF $1 LE 1 THEN\n"
                             "    $0=1\n"
                             "  ELSE\n"
                             "    $0=F($1-1)\n"
                             "  ENDIF\n"
                             "END\n";
    profiled p = profile_program(text);
    ASSERT_EQ(p.run.status, 0) << p.run.err;
    // F runs 5 times: 4 calls from itself, 1 from line 1; its line 4 runs 5 times
    EXPECT_NE(p.profile.find("cfn=F\ncalls=1 3\n1 "), std::string::npos) << p.profile;
    EXPECT_NE(p.profile.find("cfn=F\ncalls=4 3\n7 "), std::string::npos) << p.profile;
    EXPECT_NE(p.profile.find("fn=F\n3 0 5\n"), std::string::npos) << p.profile;
    std::string dir = make_temp_dir();
    write_file(dir + "/prog.out", p.profile);
    run_result a = run_program({"callgrind_annotate", "--inclusive=yes", "prog.out"}, dir);
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out.find("(1"), a.out.find("(100.0%)")) << a.out; // nothing above 100%
}

// A call that never ran leaves no call record, and its routine no part of the file.
TEST(Profile, CallNeverMade) {
    profiled p = profile_program("X=0\n"
                                 "IF X EQ 1 THEN\n"
                                 "  X=SQ(2)\n"
                                 "ENDIF\n"
                                 "END\n"
                                 "FUNCTION SQ(1)\n"
                                 "  $0=$1*$1\n"
                                 "END\n");
    EXPECT_EQ(p.run.status, 0) << p.run.err;
    EXPECT_EQ(p.profile, HEADER + "summary: 9 4\n"
                                  "totals: 9 4\n"
                                  "\n"
                                  "fl=prog.bas\n"
                                  "fn=(main program)\n"
                                  "1 2 1\n"
                                  "2 6 1\n"
                                  "4 0 1\n"
                                  "5 1 1\n");
}

// A call's record carries its callee's inclusive cost: F's own and its share of G's.
TEST(Profile, NestedCallsCarryTheirCalleesCost) {
    profiled p = profile_program("X=F(2)\n"
                                 "END\n"
                                 "FUNCTION F(1)\n"
                                 "  $0=G($1)+1\n"
                                 "END\n"
                                 "FUNCTION G(1)\n"
                                 "  $0=$1*$1\n"
                                 "END\n");
    EXPECT_EQ(p.run.status, 0) << p.run.err;
    EXPECT_EQ(p.profile, HEADER + "summary: 29 8\n"
                                  "totals: 29 8\n"
                                  "\n"
                                  "fl=prog.bas\n"
                                  "fn=(main program)\n"
                                  "1 9 1\n"
                                  "2 1 1\n"
                                  "cfi=prog.bas\n"
                                  "cfn=F\n"
                                  "calls=1 3\n"
                                  "1 19 6\n"
                                  "\n"
                                  "fl=prog.bas\n"
                                  "fn=F\n"
                                  "3 0 1\n"
                                  "4 12 1\n"
                                  "5 1 1\n"
                                  "cfi=prog.bas\n"
                                  "cfn=G\n"
                                  "calls=1 6\n"
                                  "4 6 3\n"
                                  "\n"
                                  "fl=prog.bas\n"
                                  "fn=G\n"
                                  "6 0 1\n"
                                  "7 5 1\n"
                                  "8 1 1\n");
}

// A program whose name holds a tab and a line end is named on one line of the file.
TEST(Profile, ProgramNameOnOneLine) {
    std::string dir = make_temp_dir();
    write_file(dir + "/a\tb\nc.bas", "X=1\n");
    run_result r = run_program({RUNNER, "--profile", "p.out", "a\tb\nc.bas"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir + "/p.out"), replace_all(HEADER, "cmd: prog.bas", "cmd: a?b?c.bas") +
                                             "summary: 2 1\n"
                                             "totals: 2 1\n"
                                             "\n"
                                             "fl=a?b?c.bas\n"
                                             "fn=(main program)\n"
                                             "1 2 1\n");
}

// A run that stops with a fault still leaves the counts it reached, with the fault's status; a
// program that writes over its own counters gets the numbers it wrote, summed without wrapping.
TEST(Profile, FaultsAndHostileCounts) {
    profiled fault = profile_program("D=0\nFOR I = 1 TO 9\n  IF I EQ 3 THEN\n    X=1/D\n  "
                                     "ENDIF\nNEXT\n");
    EXPECT_EQ(fault.run.status, 66);
    // the IF ran 3 times, the division once (its instructions all counted, though the fault
    // stopped it half way)
    EXPECT_NE(fault.profile.find("\n3 18 3\n4 9 1\n"), std::string::npos) << fault.profile;
    // NEXT's counter starts one below 2^32, so its first run carries into the high half; the
    // FOR's test starts near 2^64, so its instructions are more than a count can hold
    const std::string hostile = "ASMBEGIN\n"
                                "mov dword [INTERNAL_run_counts+24],0xFFFFFFFF\n"
                                "mov dword [INTERNAL_run_counts+20],0xFFFFFFF0\n"
                                "ASMEND\n"
                                "FOR I = 1 TO 3\n"
                                "NEXT\n";
    for (bool dos : {false, true}) {
        SCOPED_TRACE(dos ? "DOS" : "Corvex");
        profiled p = profile_program(hostile, dos ? std::vector<std::string>{"-fdos-app"}
                                                  : std::vector<std::string>{});
        EXPECT_EQ(p.run.status, 0) << p.run.err;
        EXPECT_NE(p.profile.find("\n5 18446744073709551615 1\n6 8589934596 4294967298\n"),
                  std::string::npos)
            << p.profile;
        EXPECT_NE(p.profile.find("summary: 18446744073709551615 4294967300\n"), std::string::npos);
    }
}

// What cannot be profiled is refused before anything runs, and a profile that cannot be written
// makes the run's status 71 after the program's own output.
TEST(Profile, RefusedAndUnwritable) {
    std::string dir = make_temp_dir();
    write_file(dir + "/prog.bas", "INCLUDE RUNTIME.INC\nPRINTNUM(7)\n");
    write_file(dir + "/prog.bin", "CORVEX01");
    struct {
        std::vector<std::string> args;
        std::string err;
    } refused[] = {
        {{"--profile", "p.out", "prog.bin"},
         "corvex-run: --profile of an image needs --map with the assembly kept with -S from its "
         "build with -fprofile\n"},
        {{"--map", "prog.bas", "prog.bin"}, "corvex-run: --map is for the --profile of an image\n"},
        {{"--profile", "p.out", "--map", "prog.bas", "prog.bin"},
         "corvex-run: prog.bas holds no run counters: keep the assembly with -S from a build "
         "with -fprofile\n"},
        {{"--profile", "prog.bas", "--map", "prog.bas", "prog.bin"},
         "corvex-run: an output file names the map\n"},
        {{"--profile", "p.out", "--check", "prog.bas"},
         "corvex-run: --profile runs the program; leave out --check\n"},
        {{"--profile", "p.out", "-o", "x.bin", "prog.bas"},
         "corvex-run: --profile runs the program; leave out -o\n"},
        {{"--profile", "prog.bas", "prog.bas"},
         "corvex-run: an output file names the program itself\n"},
    };
    for (const auto &r : refused) {
        std::vector<std::string> argv = {RUNNER};
        argv.insert(argv.end(), r.args.begin(), r.args.end());
        run_result got = run_program(argv, dir);
        EXPECT_EQ(got.status, 64) << r.err;
        EXPECT_EQ(got.err, r.err);
        EXPECT_EQ(got.out, "");
    }
    EXPECT_FALSE(file_exists(dir + "/p.out"));
    EXPECT_FALSE(file_exists(dir + "/x.bin"));
    run_result folder = run_program({RUNNER, "--profile", ".", "prog.bas"}, dir);
    EXPECT_EQ(folder.status, 71);
    EXPECT_EQ(folder.out, "7");
    EXPECT_EQ(folder.err.find("corvex-run: "), 0u) << folder.err;
    EXPECT_EQ(folder.err.find("profile written"), std::string::npos) << folder.err;
    // the kept assembly of an image that lost its first counter's increment: the counters'
    // order is not the compiler's, so no table is read and the clean run ends with 71
    ASSERT_EQ(
        run_program({RUNNER, "-o", "prog.img", "-S", "prog.asm", "prog.bas", "-fprofile"}, dir)
            .status,
        0);
    std::string kept = read_file(dir + "/prog.asm");
    write_file(dir + "/cut.asm",
               replace_all(kept, "\tinc dword [INTERNAL_run_counts+0] ; runs\n", ""));
    run_result cut =
        run_program({RUNNER, "--profile", "p.out", "--map", "cut.asm", "prog.img"}, dir);
    EXPECT_EQ(cut.status, 71);
    EXPECT_EQ(cut.out, "7");
    EXPECT_EQ(cut.err, "corvex-run: no profile written: the program holds no table of run "
                       "counters\n");
    EXPECT_FALSE(file_exists(dir + "/p.out"));
}

// A DOS program that fits in its 64 KiB without the counters but not with them: the build says
// so, at the line where the code passes the end (fasm) or of the whole image (nasm).
TEST(Profile, DosProgramTooLargeWithCounters) {
    std::string text;
    for (int i = 0; i < 1500; i++) text += "A=A+1\n";
    std::string dir = make_temp_dir();
    write_file(dir + "/prog.bas", text);
    EXPECT_EQ(run_program({RUNNER, "prog.bas", "-fdos-app"}, dir).status, 0);
    run_result fasm = run_program({RUNNER, "--profile", "p.out", "prog.bas", "-fdos-app"}, dir);
    EXPECT_EQ(fasm.status, 69);
    EXPECT_EQ(fasm.err, "prog.bas:1333: error: the assembler says: value out of range\n"
                        " 1333 | A=A+1\n"
                        "      = generated: jnz $+7\n"
                        "      = hint: with the run counters of --profile the program is larger "
                        "than the 64 KiB a DOS program may have\n");
    run_result nasm =
        run_program({RUNNER, "--profile", "p.out", "prog.bas", "-fdos-app", "-fnasm-syntax"}, dir);
    EXPECT_EQ(nasm.status, 69);
    EXPECT_EQ(nasm.err, "corvex-run: with the run counters of --profile the DOS program is 68593 "
                        "bytes, above the 0xFF00 a .COM program may have\n");
    EXPECT_FALSE(file_exists(dir + "/p.out"));
}

// An image built with -fprofile, with the assembly -S kept from its build, gives the profile a
// run from source gives, for both targets, a library routine and one of a file next to the
// program named as there; an image built without the counters is refused.
TEST(Profile, ImageWithItsAssembly) {
    const std::string text =
        "INCLUDE RUNTIME.INC\nINCLUDE MINE.INC\nPRINTNUM(1)\nNOTHING()\n" + SQUARES;
    for (bool dos : {false, true}) {
        SCOPED_TRACE(dos ? "DOS" : "Corvex");
        std::string dir = make_temp_dir();
        write_file(dir + "/prog.bas", text);
        // three instructions up to the first ret: the comments, the blank line and the label
        // inside are none
        write_file(dir + "/MINE.INC", "NOTHING: ; waits a little\n\tnop\n\tnop ; twice\n\n"
                                      "DONE: ; and returns\n\tret\n\tnop\n");
        std::vector<std::string> build = {RUNNER,     "-o",       "prog.bin", "-S",
                                          "prog.asm", "prog.bas", "-fprofile"},
                                 plain = {RUNNER, "-o", "plain.bin", "prog.bas"},
                                 run = {RUNNER, "--profile", "image.out", "--map", "prog.asm"};
        if (dos) {
            build.push_back("-fdos-app");
            plain.push_back("-fdos-app");
            run.push_back("--dos");
        }
        ASSERT_EQ(run_program(build, dir).status, 0);
        ASSERT_EQ(run_program(plain, dir).status, 0);
        run.push_back("prog.bin");
        run_result image = run_program(run, dir);
        EXPECT_EQ(image.status, 0) << image.err;
        std::vector<std::string> from_source = {RUNNER, "--profile", "prog.out", "prog.bas"};
        if (dos) from_source.push_back("-fdos-app");
        run_result source = run_program(from_source, dir);
        std::string profile = read_file(dir + "/prog.out");
        EXPECT_EQ(image.out, source.out);
        EXPECT_EQ(read_file(dir + "/image.out"), profile);
        EXPECT_EQ(image.err, replace_all(source.err, "prog.out", "image.out"));
        std::string runtime = LIB + (dos ? "dos" : "corvex") + "/RUNTIME.INC\n";
        for (std::string call : {"cfi=" + runtime + "cfn=PRINTNUM\ncalls=1 ",
                                 std::string("cfi=MINE.INC\ncfn=NOTHING\ncalls=1 1\n4 3 1\n"),
                                 "\nfl=" + runtime + "fn=PRINTNUM\n",
                                 std::string("\nfl=MINE.INC\nfn=NOTHING\n1 3 1\n")})
            EXPECT_NE(profile.find(call), std::string::npos) << call << profile;
        run.back() = "plain.bin";
        run_result refused = run_program(run, dir);
        EXPECT_EQ(refused.status, 64);
        EXPECT_EQ(refused.err, "corvex-run: the image holds no run counters: build it with "
                               "-fprofile\n");
    }
}

// An image whose program lies in another folder (its name one character long) has the profile a
// run from source has, its included file found beside the program and named as the build does.
TEST(Profile, ImageOfAProgramInAnotherFolder) {
    std::string dir = make_temp_dir();
    ASSERT_EQ(mkdir((dir + "/d").c_str(), 0700), 0);
    write_file(dir + "/d/prog.bas", "INCLUDE MINE.INC\nNOTHING()\n");
    write_file(dir + "/d/MINE.INC", "NOTHING:\n\tnop\n\tret\n");
    ASSERT_EQ(run_program(
                  {RUNNER, "-o", "d/prog.bin", "-S", "d/prog.asm", "d/prog.bas", "-fprofile"}, dir)
                  .status,
              0);
    EXPECT_EQ(
        run_program({RUNNER, "--profile", "image.out", "--map", "d/prog.asm", "d/prog.bin"}, dir)
            .status,
        0);
    EXPECT_EQ(run_program({RUNNER, "--profile", "prog.out", "d/prog.bas"}, dir).status, 0);
    std::string profile = replace_all(HEADER, "cmd: prog.bas", "cmd: d/prog.bas") +
                          "summary: 7 2\n"
                          "totals: 7 2\n"
                          "\n"
                          "fl=d/prog.bas\n"
                          "fn=(main program)\n"
                          "2 5 1\n"
                          "cfi=d/MINE.INC\n"
                          "cfn=NOTHING\n"
                          "calls=1 1\n"
                          "2 2 1\n"
                          "\n"
                          "fl=d/MINE.INC\n"
                          "fn=NOTHING\n"
                          "1 2 1\n";
    EXPECT_EQ(read_file(dir + "/prog.out"), profile);
    EXPECT_EQ(read_file(dir + "/image.out"), profile);
}

// An image whose program was cut short or removed after its build: the table shows the lines
// it no longer has without their text.
TEST(Profile, ImageWhoseProgramChanged) {
    std::string dir = make_temp_dir();
    write_file(dir + "/prog.bas", "X=1\nY=2\n");
    ASSERT_EQ(
        run_program({RUNNER, "-o", "prog.bin", "-S", "prog.asm", "prog.bas", "-fprofile"}, dir)
            .status,
        0);
    const std::string heading =
        "corvex-run: profile written to p.out; the lines with the most instructions:\n"
        "  line         runs   share  text\n";
    const std::vector<std::string> run = {RUNNER,  "--profile", "p.out",
                                          "--map", "prog.asm",  "prog.bin"};
    write_file(dir + "/prog.bas", "X=1\n");
    run_result shorter = run_program(run, dir);
    EXPECT_EQ(shorter.status, 0);
    EXPECT_EQ(shorter.err, heading + "     1            1   50.0%  X=1\n"
                                     "     2            1   50.0%  \n");
    ASSERT_EQ(unlink((dir + "/prog.bas").c_str()), 0);
    run_result removed = run_program(run, dir);
    EXPECT_EQ(removed.status, 0);
    EXPECT_EQ(removed.err, heading + "     1            1   50.0%  \n"
                                     "     2            1   50.0%  \n");
}

} // namespace
