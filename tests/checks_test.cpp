// What corvex-run checks beyond the compiler's errors: the compiler's warnings at their lines,
// calls of library routines against the library's table of arguments, and the stop of a
// -fbounds-check test with the index and the array, for both syntaxes and both targets.

#include "compile.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>

namespace {

const std::string RUNNER = CORVEX_RUN_PATH;
const std::string LIB = std::string(CORVEX_SOURCE_DIR) + "/lib/";
const std::string OUT_OF_STACK = "out of stack: calls nested too deep ran the stack down into the "
                                 "program (a FUNCTION or a GOSUB that calls itself without end, or "
                                 "more deeply than the stack holds)\n";

struct check_case {
    std::string name;
    std::string source;
    std::vector<std::string> flags;
    int status;
    std::string err; // the whole of standard error
    std::string out = "";
    bool dos_too = true;
    std::vector<std::string> runner_options = {}; // before the program
};

void PrintTo(const check_case &c, std::ostream *os) {
    *os << c.name;
}

std::vector<check_case> check_cases() {
    const std::vector<std::string> bounds = {"-fbounds-check"};
    const std::vector<std::string> overflow = {"-foverflow-check"};
    return {
        {"index_past_the_end", "DIM A(10)\nI=12\nX=A[I]\n", bounds, 66,
         "p.bas:3: error: index 12 outside A(0..9)\n    3 | X=A[I]\n"},
        // unsigned, so a "negative" index is a large one, and a store is checked before it stores
        {"store_below_zero", "DIM A(10)\nDIM B(2)\nB[0-1]=7\n", bounds, 66,
         "p.bas:3: error: index 4294967295 outside B(0..1)\n    3 | B[0-1]=7\n"},
        {"in_a_function",
         "INCLUDE RUNTIME.INC\nDIM T(3)\nPRINTNUM(GET(2))\nPRINTNUM(GET(3))\nHALT\n"
         "FUNCTION GET(1)\n  $0=T[$1]\nEND\n",
         bounds, 66,
         "p.bas:7: error: index 3 outside T(0..2)\n    7 |   $0=T[$1]\n      = in FUNCTION GET\n",
         "0"},
        {"every_index_inside",
         "INCLUDE RUNTIME.INC\nDIM A(3)\nFOR I=0 TO 2 A[I]=I*2 NEXT\n"
         "FOR I=0 TO 2 PRINTNUM(A[I]) NEXT\n",
         bounds, 0, "", "024"},
        // a run from source checks without the option; --unchecked runs it as -o builds it,
        // the index reaching the next array
        {"checked_from_source",
         "INCLUDE RUNTIME.INC\nDIM A(2)\nDIM B(2)\nA[2]=9\nPRINTNUM(B[0])\n",
         {},
         66,
         "p.bas:4: error: index 2 outside A(0..1)\n    4 | A[2]=9\n"},
        {"unchecked_by_option",
         "INCLUDE RUNTIME.INC\nDIM A(2)\nDIM B(2)\nA[2]=9\nPRINTNUM(B[0])\n",
         {},
         0,
         "",
         "9",
         true,
         {"--unchecked"}},
        // each operator's overflow stops at its line; 0-N and sums that fit run on
        {"overflow_of_a_sum",
         "INCLUDE RUNTIME.INC\nA=4294967295\nB=0-1\nPRINTNUM(A+0)\nPRINTNUM(B+1)\n", overflow, 66,
         "p.bas:5: error: overflow: the sum is above 4294967295, the largest number\n"
         "    5 | PRINTNUM(B+1)\n",
         "4294967295"},
        {"overflow_of_a_difference_in_a_function",
         "INCLUDE RUNTIME.INC\nPRINTNUM(LESS(5,5))\nPRINTNUM(LESS(2,3))\nHALT\n"
         "FUNCTION LESS(2)\n  $0=$1-$2\nEND\n",
         overflow, 66,
         "p.bas:6: error: overflow: the difference is below 0, and numbers have no sign here\n"
         "    6 |   $0=$1-$2\n      = in FUNCTION LESS\n",
         "0"},
        {"overflow_of_a_product",
         "INCLUDE RUNTIME.INC\nA=65536\nPRINTNUM(A*65535)\nPRINTNUM(A*A)\n", overflow, 66,
         "p.bas:4: error: overflow: the product is above 4294967295, the largest number\n"
         "    4 | PRINTNUM(A*A)\n",
         "4294901760"},
        // a recursion without end runs the stack down into the program: told as such, with the
        // FUNCTION (the DOS stack is a kilobyte below the data: see OutOfStackOnDos)
        {"out_of_stack_in_a_function",
         "INCLUDE RUNTIME.INC\nPRINTNUM(F(1))\nHALT\nFUNCTION F(1)\n  $0=F($1+1)\nEND\n",
         {},
         66,
         "p.bas:5: error: " + OUT_OF_STACK + "    5 |   $0=F($1+1)\n      = in FUNCTION F\n",
         "",
         false},
        {"out_of_stack_by_gosub",
         "GOSUB X\nHALT\nLABEL X\nGOSUB X\nRETURN\n",
         {},
         66,
         "p.bas: error: " + OUT_OF_STACK,
         "",
         false},
        {"warnings_at_their_lines_then_the_run",
         "INCLUDE RUNTIME.INC\nPRINTNUM(ADD2(1,2))\nHALT\nFUNCTION ADD2(2)\n  $0=$1+$2\n"
         "  X=77\nEND\nIF X EQ 1 THEN\n",
         {},
         0,
         "p.bas:6: warning: this statement changes the result that $0= set: FUNCTION ADD2 "
         "returns what eax holds at its end, so make $0= its last statement\n"
         "    6 |   X=77\n"
         "p.bas:8: warning: IF without ENDIF: its block runs to the end of the file\n"
         "    8 | IF X EQ 1 THEN\n",
         "77"},
        {"warnings_before_an_error",
         "FUNCTION F(0)\nEND\nA=F(1)\nB=)\n",
         {},
         69,
         "p.bas:1: warning: the main program runs into FUNCTION F here: put END or HALT before "
         "the functions\n    1 | FUNCTION F(0)\n"
         "p.bas:3: warning: FUNCTION F takes 0 arguments, this call passes 1\n    3 | A=F(1)\n"
         "p.bas:4: error: Digit expected\n    4 | B=)\n"},
        {"library_calls_with_other_counts",
         "INCLUDE RUNTIME.INC\nINCLUDE MATH.INC\nPRINTNUM(MIN(7))\nNEWLINE(1)\n"
         "PRINTNUM(MAX(1,2))\n",
         {},
         0,
         "p.bas:3: warning: MIN of MATH.INC takes 2 arguments, this call passes 1\n"
         "    3 | PRINTNUM(MIN(7))\n"
         "p.bas:4: warning: NEWLINE of RUNTIME.INC takes 0 arguments, this call passes 1\n"
         "    4 | NEWLINE(1)\n",
         "@ANY@"},
        // a return with nothing on the stack goes to address 0 and faults in the header; the
        // ret that can have sent it there is named (DOS programs return into their data)
        {"return_without_gosub",
         "A=1\nGOSUB X\nLABEL X\n  RETURN\nHALT\nFUNCTION F(0)\nRETURN\nEND\n",
         {},
         66,
         "p.bas:3: warning: the main program runs into LABEL X here, which GOSUB calls: put END "
         "before it, so that only GOSUB reaches it and its RETURN has a GOSUB to return to\n"
         "    3 | LABEL X\n"
         "p.bas:4: error: RETURN without its GOSUB: it went back to address 0 (eip @)\n"
         "    4 |   RETURN\n",
         "",
         false},
        {"function_run_into",
         "A=1\nFUNCTION F(0)\n$0=1\nEND\n",
         {},
         66,
         "p.bas:2: warning: the main program runs into FUNCTION F here: put END or HALT before "
         "the functions\n    2 | FUNCTION F(0)\n"
         "p.bas:2: error: FUNCTION F ran to its end without a call (the main program runs into "
         "it) and went back to address 0 (eip @)\n    2 | FUNCTION F(0)\n",
         "",
         false},
        {"return_one_of_several",
         "GOSUB X\nRETURN\nLABEL X\nRETURN\n",
         {},
         66,
         "p.bas: error: a return went to address 0 (eip @): a RETURN without its GOSUB, or a "
         "FUNCTION's end reached without a call\n"
         "      = the RETURN at line 2?\n      = the RETURN at line 4?\n",
         "",
         false},
        {"return_or_function_run_into",
         "A=1\nGOSUB X\nFUNCTION F(0)\n$0=1\nEND\nLABEL X\nRETURN\n",
         {},
         66,
         "p.bas:3: warning: the main program runs into FUNCTION F here: put END or HALT before "
         "the functions\n    3 | FUNCTION F(0)\n"
         "p.bas: error: a return went to address 0 (eip @): a RETURN without its GOSUB, or a "
         "FUNCTION's end reached without a call\n"
         "      = the RETURN at line 7?\n"
         "      = FUNCTION F at line 3, which the main program runs into?\n",
         "",
         false},
        // a FUNCTION of the program's own is the compiler's to check, whatever the library has
        {"own_function_of_a_library_name",
         "INCLUDE RUNTIME.INC\nPRINTNUM(TWICE(4))\nHALT\nFUNCTION TWICE(1)\n$0=$1*2\nEND\n",
         {},
         0,
         "",
         "8"},
    };
}

class Checks : public testing::TestWithParam<check_case> {};

TEST_P(Checks, WholeStandardError) {
    const check_case &c = GetParam();
    for (bool nasm : {false, true}) {
        for (bool dos : {false, true}) {
            if (dos && !c.dos_too) continue;
            std::string dir = make_temp_dir();
            write_file(dir + "/p.bas", c.source);
            std::vector<std::string> argv = {RUNNER};
            argv.insert(argv.end(), c.runner_options.begin(), c.runner_options.end());
            argv.push_back("p.bas");
            argv.insert(argv.end(), c.flags.begin(), c.flags.end());
            if (nasm) argv.push_back("-fnasm-syntax");
            if (dos) argv.push_back("-fdos-app");
            run_result r = run_program(argv, dir);
            EXPECT_EQ(r.status, c.status) << "nasm " << nasm << " dos " << dos << "\n" << r.err;
            std::string err =
                std::regex_replace(r.err, std::regex("\\(eip 0x[0-9a-f]+\\)"), "(eip @)");
            EXPECT_EQ(err, c.err) << "nasm " << nasm << " dos " << dos;
            if (c.out != "@ANY@") { EXPECT_EQ(r.out, c.out) << "nasm " << nasm << " dos " << dos; }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, Checks, testing::ValuesIn(check_cases()),
                         [](const testing::TestParamInfo<check_case> &i) { return i.param.name; });

// An image built with -o is what the compiler options ask for: unchecked without
// -fbounds-check, checked with it.
TEST(ChecksBuild, ImageIsWhatTheOptionsAsk) {
    std::string dir = make_temp_dir();
    write_file(dir + "/p.bas", "INCLUDE RUNTIME.INC\nDIM A(2)\nDIM B(2)\nA[2]=9\nPRINTNUM(B[0])\n");
    ASSERT_EQ(run_program({RUNNER, "-o", "plain.img", "p.bas"}, dir).status, 0);
    ASSERT_EQ(run_program({RUNNER, "-o", "checked.img", "p.bas", "-fbounds-check"}, dir).status, 0);
    run_result plain = run_program({RUNNER, "plain.img"}, dir);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, "9");
    run_result checked = run_program({RUNNER, "checked.img"}, dir);
    EXPECT_EQ(checked.status, 66);
    EXPECT_EQ(checked.out, "");
}

// A DOS program's stack is the kilobyte below its data: a recursion without end runs out of it
// into the code, whose line is then lost; the FUNCTION is named by the caller it left.
TEST(ChecksBuild, OutOfStackOnDos) {
    std::string dir = make_temp_dir();
    write_file(dir + "/p.bas",
               "INCLUDE RUNTIME.INC\nPRINTNUM(F(1))\nHALT\nFUNCTION F(1)\n  $0=F($1+1)\nEND\n");
    for (bool nasm : {false, true}) {
        std::vector<std::string> argv = {RUNNER, "p.bas", "-fdos-app"};
        if (nasm) argv.push_back("-fnasm-syntax");
        run_result r = run_program(argv, dir);
        EXPECT_EQ(r.status, 66) << nasm;
        EXPECT_EQ(r.err, "p.bas: error: " + OUT_OF_STACK + "      = in FUNCTION F\n") << nasm;
    }
}

// --check shows the warnings too and writes nothing.
TEST(ChecksBuild, CheckShowsWarnings) {
    std::string dir = make_temp_dir();
    write_file(dir + "/p.bas", "A=1\nTHEN\n");
    run_result r = run_program({RUNNER, "--check", "p.bas"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "p.bas:2: warning: THEN without IF\n    2 | THEN\n");
}

// The public routines of a library file: its labels without the file's "NAME_" internal prefix.
std::set<std::string> routines_of(const std::string &path) {
    std::set<std::string> names;
    std::istringstream in(read_file(path));
    std::string line;
    static const std::regex label("^([A-Z][A-Z0-9]*):");
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_search(line, m, label)) names.insert(m[1]);
    return names;
}

// The table names every public routine of both folders' files, with the count of arguments the
// file's own header gives it ("NAME(a,b)" or "NAME()"), and nothing else.
TEST(ChecksBuild, RoutineTableMatchesTheLibrary) {
    std::istringstream table(read_file(LIB + "routines.txt"));
    std::set<std::string> listed;
    std::string line;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream row(line);
        std::string file, name;
        unsigned args = 99;
        ASSERT_TRUE(row >> file >> name >> args) << line;
        listed.insert(file + " " + name);
        int found = 0;
        for (const char *target : {"corvex/", "dos/"}) {
            std::string text = read_file(LIB + target + file);
            if (text.empty()) continue;
            found++;
            EXPECT_EQ(routines_of(LIB + target + file).count(name), 1u) << target << file << name;
            std::smatch m;
            ASSERT_TRUE(std::regex_search(text, m, std::regex(";.*\\b" + name + "\\(([^)]*)\\)")))
                << target << file << " documents no " << name;
            std::string params = m[1];
            unsigned documented = params.empty() ? 0 : 1;
            for (char ch : params) documented += ch == ',';
            EXPECT_EQ(documented, args) << target << file << " " << name;
        }
        EXPECT_GT(found, 0) << file;
    }
    for (const char *target : {"corvex", "dos"}) {
        DIR *d = opendir((LIB + target).c_str());
        ASSERT_NE(d, nullptr);
        while (dirent *e = readdir(d)) {
            std::string file = e->d_name;
            if (file.size() < 4 || file.compare(file.size() - 4, 4, ".INC") != 0) continue;
            for (const std::string &name : routines_of(LIB + target + "/" + file))
                EXPECT_EQ(listed.count(file + " " + name), 1u) << target << "/" << file << name;
        }
        closedir(d);
    }
}

} // namespace
