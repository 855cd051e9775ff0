// The runtime library's routines at their edges, for both syntaxes and both targets (and each
// DOS build under DOSBox too); the examples in both syntaxes.

#include "compile.h"

#include <gtest/gtest.h>

namespace {

// Path of the program under test, set when the tests are built. Runs, --check passes and builds to
// a .com file all start it as a separate process, so the tests judge only its status, its output
// and the files it leaves.
const std::string RUNNER = CORVEX_RUN_PATH;

// One row of the table, filled by position: a row may stop after out and take the defaults, but
// one that sets a later field has to spell out those before it. The modulo by zero row gives an
// empty input only to reach status 66. The name becomes part of the test's name, so it must be
// unique and hold only letters, digits and underscores.
struct library_case {
    std::string name;
    std::string source; // after INCLUDE lines for every library file
    // Compared whole, spaces included. For a faulting row it is what was printed before the fault:
    // "x" without the "y" that follows the division.
    std::string out;
    std::string input = "";
    // A value other than 0 also keeps the row out of DOSBox.
    int status = 0;
    bool dos = true; // the same output is expected of the DOS build
};

// googletest finds this by the argument's type, so it has to stay in the namespace of
// library_case. Without it a failure would show the struct as raw bytes.
void PrintTo(const library_case &c, std::ostream *os) {
    *os << c.name;
}

// Some results worked out: SHIFTL(3,33) shifts by 33 mod 32 = 1 and gives 6. SEED(1) makes the
// state 1103527590, whose upper part 16838 mod 100 is 38; SEED(0) makes it 12345, which divided by
// 65536 is 0. STRCOMP gives 0 for equal texts, 1 when the first sorts before the second and 2 when
// after. PEEK of "aBCD" is 44434261 because the lowest byte comes first. READNUM gives 0 for each
// stray letter and 4294967295 at the end of the input.
std::vector<library_case> library_cases() {
    // Program text that prints a space, not a space itself. Being a std::string, it also lets the
    // literals around it be joined with +, which two bare literals cannot be.
    const std::string sp = " PRINTCHAR(32) ";
    return {
        {"printint_edges",
         "PRINTINT(0)" + sp + "PRINTINT(1)" + sp + "PRINTINT(2147483647)" + sp +
             "PRINTINT(2147483648)" + sp + "PRINTINT(4294967295)",
         "0 1 2147483647 -2147483648 -1"},
        {"printhex_edges",
         "PRINTHEX(0)" + sp + "PRINTHEX(1)" + sp + "PRINTHEX(2147483647)" + sp +
             "PRINTHEX(2147483648)" + sp + "PRINTHEX(4294967295)" + sp + "PRINTHEX(0xC0FFEE)",
         "00000000 00000001 7FFFFFFF 80000000 FFFFFFFF 00C0FFEE"},
        {"printpad_widths",
         "PRINTPAD(7,0) PRINTCHAR(124) PRINTPAD(4294967295,3) PRINTCHAR(124) PRINTPAD(0,1) "
         "PRINTCHAR(124) PRINTPAD(12,100) PRINTCHAR(124)",
         "7|4294967295|0|" + std::string(98, ' ') + "12|"},
        {"modulo_and_bits",
         "PRINTNUM(MODULO(17,5))" + sp + "PRINTNUM(MODULO(4294967295,2))" + sp +
             "PRINTNUM(MODULO(0,7))" + sp + "PRINTNUM(BAND(4294967295,2147483648))" + sp +
             "PRINTNUM(BOR(1,2147483648))" + sp + "PRINTNUM(BXOR(4294967295,1))",
         "2 1 0 2147483648 2147483649 4294967294"},
        {"shifts_modulo_32",
         "PRINTNUM(SHIFTL(1,0))" + sp + "PRINTNUM(SHIFTL(1,31))" + sp + "PRINTNUM(SHIFTL(1,32))" +
             sp + "PRINTNUM(SHIFTL(3,33))" + sp + "PRINTNUM(SHIFTR(2147483648,31))" + sp +
             "PRINTNUM(SHIFTR(4294967295,32))" + sp + "PRINTNUM(SHIFTR(4294967295,33))",
         "1 2147483648 1 6 1 4294967295 2147483647"},
        {"min_max_unsigned",
         "PRINTNUM(MIN(1,4294967295))" + sp + "PRINTNUM(MAX(1,4294967295))" + sp +
             "PRINTNUM(MIN(2147483648,2147483647))" + sp + "PRINTNUM(MAX(0,0))",
         "1 4294967295 2147483647 0"},
        // state = state * 1103515245 + 12345, result (state / 65536) mod n
        {"random_is_the_documented_generator",
         "PRINTNUM(RANDOM(100))" + sp + "SEED(1) PRINTNUM(RANDOM(100))" + sp +
             "PRINTNUM(RANDOM(1))" + sp + "PRINTNUM(RANDOM(0))" + sp +
             "SEED(0) PRINTNUM(RANDOM(4294967295))",
         "38 38 0 0 0"},
        {"peek_and_poke_bytes",
         "S=\"ABCDEFGH\" PRINTNUM(PEEKB(S))" + sp + "PRINTNUM(PEEKB(S+8))" + sp +
             "POKEB(S,97) POKE(S+4,0x34333231) PRINTSTR(S)" + sp + "PRINTHEX(PEEK(S))",
         "65 0 aBCD1234 44434261"},
        // the first difference decides, a byte's value unsigned; a text before its longer copy
        {"strcomp_orders_texts",
         "S=\"ABC\" PRINTNUM(STRCOMP(S,\"ABC\"))" + sp + "PRINTNUM(STRCOMP(S,S))" + sp +
             "PRINTNUM(STRCOMP(\"ABB\",S))" + sp + "PRINTNUM(STRCOMP(S,\"ABB\"))" + sp +
             "PRINTNUM(STRCOMP(\"AB\",S))" + sp + "PRINTNUM(STRCOMP(S,\"AB\"))" + sp +
             "PRINTNUM(STRCOMP(\"\",\"\"))" + sp + "POKEB(S,200) PRINTNUM(STRCOMP(S,\"z\"))",
         "0 0 1 2 1 2 0 2"},
        {"readnum_numbers",
         "A=READNUM() B=READNUM() C=READNUM()" +
             std::string("PRINTNUM(A) PRINTCHAR(32) PRINTNUM(B) PRINTCHAR(32) PRINTNUM(C) "
                         "PRINTCHAR(32) PRINTNUM(ATEOF())"),
         "12 34 56 1", " \t\r\n12 34\n56"},
        {"readnum_empty_input",
         "PRINTNUM(ATEOF()) PRINTCHAR(32) PRINTNUM(READNUM()) PRINTCHAR(32) "
         "PRINTNUM(ATEOF())",
         "0 4294967295 1"},
        {"readnum_letters_and_mixed",
         "PRINTNUM(READNUM())" + sp + "PRINTNUM(READNUM())" + sp + "PRINTNUM(READNUM())" + sp +
             "PRINTNUM(READNUM())" + sp + "PRINTNUM(READNUM())",
         "0 0 0 12 0", "abc 12abc"},
        // 20 digits: the value modulo 2^32 (12345678901234567890 mod 4294967296)
        {"readnum_twenty_digits", "PRINTNUM(READNUM()) PRINTCHAR(32) PRINTNUM(ATEOF())",
         "3944680146 1", "12345678901234567890"},
        {"time_and_delay",
         "T=TIME() DELAY(250) E=TIME()-T IF E BE 250 THEN PRINTSTR(\"waited\") ENDIF", "waited"},
        {"modulo_by_zero_faults", "PRINTSTR(\"x\") A=MODULO(1,0) PRINTSTR(\"y\")", "x", "", 66},
        {"peek_outside_memory_faults", "PRINTSTR(\"x\") A=PEEK(268435456)", "x", "", 66, false},
        {"poke_outside_memory_faults", "POKEB(4294967295,1)", "", "", 66, false},
    };
}

// Ends in a newline, so a case's source starts on a line of its own.
const std::string INCLUDES = "INCLUDE RUNTIME.INC\nINCLUDE INPUT.INC\nINCLUDE FORMAT.INC\n"
                             "INCLUDE MATH.INC\nINCLUDE MEMORY.INC\nINCLUDE TIME.INC\n";

// Holds no state. The instantiated suite is called Routines/Library, which is why a plain TEST can
// use the name Library further down without clashing with this fixture.
class Library : public testing::TestWithParam<library_case> {};

// A row is run up to four times, for two targets in two syntaxes. The EXPECT checks let the other
// combinations go on after a mismatch, while a failed build or DOSBox start ends the row.
TEST_P(Library, RoutineAtItsEdges) {
    const library_case &c = GetParam();
    for (bool dos : {false, true}) {
        if (dos && !c.dos) continue;
        for (bool nasm : {false, true}) {
            std::string dir = make_temp_dir();
            write_file(dir + "/p.bas", INCLUDES + c.source + "\n");
            std::vector<std::string> flags;
            if (nasm) flags.push_back("-fnasm-syntax");
            if (dos) flags.push_back("-fdos-app");
            std::vector<std::string> argv = {RUNNER, "p.bas"};
            argv.insert(argv.end(), flags.begin(), flags.end());
            run_result r = run_program(argv, dir, c.input);
            EXPECT_EQ(r.status, c.status) << "nasm " << nasm << " dos " << dos << ": " << r.err;
            EXPECT_EQ(r.out, c.out) << "nasm " << nasm << " dos " << dos;
            // Once per row is enough here, so only the default syntax is built. Faulting rows are
            // left out, since this comparison looks at output alone and not at a status.
            if (dos && !nasm && c.status == 0) {
                std::vector<std::string> build = {RUNNER, "-o", "p.com", "p.bas"};
                build.insert(build.end(), flags.begin(), flags.end());
                ASSERT_EQ(run_program(build, dir).status, 0);
                dosbox_result d = run_in_dosbox(read_file(dir + "/p.com"), c.input);
                // Checked before the output, so that an emulator that did not start is not
                // reported as a wrong result.
                ASSERT_TRUE(d.ok) << "DOSBox did not run";
                // The row is still built and must still run; only its output goes uncompared.
                if (c.name != "time_and_delay") { // DOSBox's clock is real time
                    EXPECT_EQ(d.out, c.out) << "under DOSBox";
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Routines, Library, testing::ValuesIn(library_cases()),
                         [](const testing::TestParamInfo<library_case> &i) {
                             return i.param.name;
                         });

// Each file stands alone: included by itself, or in the reverse order with the others, it
// assembles with either assembler for either target.
TEST(Library, EachFileAloneAndInAnyOrder) {
    // RUNTIME.INC is not tried alone; it comes in only with the reversed program.
    const char *files[] = {"INPUT.INC", "FORMAT.INC", "MATH.INC", "MEMORY.INC", "TIME.INC"};
    std::vector<std::string> programs;
    for (const char *f : files) programs.push_back(std::string("INCLUDE ") + f + "\nA=1\n");
    std::string reversed = "A=1\n";
    // Each name goes in front of the text so far, so the result reads TIME, MEMORY, MATH, FORMAT,
    // INPUT, then A=1. RUNTIME.INC is appended after that, behind the program's own statement.
    for (const char *f : files) reversed = std::string("INCLUDE ") + f + "\n" + reversed;
    programs.push_back(reversed + "INCLUDE RUNTIME.INC\n");
    for (const std::string &program : programs) {
        // Six programs with four sets of flags make 24 checks. The first set names its type in
        // full because the compiler cannot deduce one from the bare braces of the others.
        for (const std::vector<std::string> &flags : {std::vector<std::string>{},
                                                      {"-fnasm-syntax"},
                                                      {"-fdos-app"},
                                                      {"-fnasm-syntax", "-fdos-app"}}) {
            std::string dir = make_temp_dir();
            write_file(dir + "/p.bas", program);
            std::vector<std::string> argv = {RUNNER, "--check", "p.bas"};
            argv.insert(argv.end(), flags.begin(), flags.end());
            run_result r = run_program(argv, dir);
            EXPECT_EQ(r.status, 0) << program << r.err;
        }
    }
}

// Each example prints its expected output from its input, in either syntax; the DOS examples
// print it under DOSBox too.
TEST(Examples, BothSyntaxesAndDosBox) {
    const std::string dir = std::string(CORVEX_SOURCE_DIR) + "/examples/";
    int count = 0;
    for (const char *name :
         {"fizzbuzz", "gcd",       "collatz",  "bubble",   "hanoi",  "guess",   "wc",
          "hexdump",  "life",      "multab",   "dosclock", "asmmix", "equvars", "primes",
          "hello",    "factorial", "barchart", "lifewin",  "mandel", "maze"}) {
        std::string base = dir + name;
        std::string flags_text = read_file(base + ".flags");
        std::vector<std::string> flags;
        // Only the first line counts, and it is passed as a single argument, so two flags on one
        // line would not be split. A file without a newline is taken whole.
        if (!flags_text.empty()) flags.push_back(flags_text.substr(0, flags_text.find('\n')));
        std::string input = read_file(base + ".in"), expected = read_file(base + ".out");
        // Tells an example that lacks its expected output from one that is expected to print
        // nothing.
        ASSERT_TRUE(file_exists(base + ".out")) << name;
        for (bool nasm : {false, true}) {
            std::vector<std::string> argv = {RUNNER, base + ".bas"};
            // Inserted right after the runner's path, ahead of the .bas file, for examples that
            // read keys.
            if (file_exists(base + ".keys"))
                argv.insert(argv.begin() + 1, {"--keys-file", base + ".keys"});
            argv.insert(argv.end(), flags.begin(), flags.end());
            if (nasm) argv.push_back("-fnasm-syntax");
            run_result r = run_program(argv, ".", input);
            EXPECT_EQ(r.status, 0) << name << r.err;
            EXPECT_EQ(r.out, expected) << name << (nasm ? " nasm" : " fasm");
        }
        if (!flags.empty() && flags[0] == "-fdos-app") {
            // The .com file goes to a temporary directory, so the source tree's examples stay as
            // they are.
            std::string work = make_temp_dir();
            ASSERT_EQ(
                run_program({RUNNER, "-o", work + "/p.com", base + ".bas", "-fdos-app"}).status, 0);
            dosbox_result d = run_in_dosbox(read_file(work + "/p.com"), input);
            ASSERT_TRUE(d.ok) << "DOSBox did not run " << name;
            EXPECT_EQ(d.out, expected) << name << " under DOSBox";
        }
        // Reached only when no ASSERT has ended the test, so the total below stands for examples
        // gone through to the end.
        count++;
    }
    EXPECT_EQ(count, 20) << "every example is in the list";
}

} // namespace
