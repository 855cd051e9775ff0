// What a build says, beyond the messages of a program that runs: the hint found after every
// construct the compiler reads, errors inside INCLUDEd files, the library's folder read for the
// hints and the argument checks, data that does not fit, and assemblers that misbehave. All of
// it is decided before anything runs, so none of it depends on the engine.

#include "compile.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string RUNNER = CORVEX_RUN_PATH;
const std::string LIB = std::string(CORVEX_SOURCE_DIR) + "/lib/";

// The message and hint for "B = 2" at the given one-based line.
std::string blank_hint_at(size_t line) {
    char number[16];
    snprintf(number, sizeof number, "%5zu", line);
    return "p.bas:" + std::to_string(line) + ": error: '=' expected\n" + number +
           " | B = 2\n      = hint: no blank may stand before '=': B=2\n";
}

struct reading_case {
    std::string name;
    std::string before; // correct lines, each with its line end
};

void PrintTo(const reading_case &c, std::ostream *os) {
    *os << c.name;
}

std::vector<reading_case> reading_cases() {
    return {
        {"else_part", "IF A EQ 1 THEN X=1 ELSE X=2 ENDIF\n"},
        {"else_on_its_own_line", "IF A LW 1 THEN\nELSE\nX=1\nENDIF\n"},
        {"nested_ifs_over_lines", "IF A EQ 1\nIF B NE 2\nX=1\nENDIF\nENDIF\n"},
        {"nested_ifs_on_one_line", "IF A BG 1 IF A LE 1 ENDIF ENDIF\n"},
        {"for_loops", "FOR I=1 TO 2\nNEXT\nFOR I=1 TO 2 FOR J=1 TO 2 NEXT NEXT\n"},
        {"hex_numbers_and_brackets", "X=0x1F+(2*(3-1))/4\n"},
        {"signs", "X=-5+-(3) Y=+5 Z=-X\n"},
        {"bracket_after_bracket", "X=(1)+(2)\n"},
        {"deepest_brackets", "A=" + std::string(1000, '(') + "1" + std::string(1000, ')') + "\n"},
        {"calls_with_arguments", "X=F(1,2,3) Y=F() Z=V[F(1)]\n"},
        {"arrays", "DIM V(3) V[0]=V[1]+1\n"},
        {"blank_before_the_size_of_a_dim", "DIM W (2)\n"},
        {"string_with_blanks_and_equals", "S=\"a = b\"\n"},
        {"longest_string", "S=\"" + std::string(255, 's') + "\"\n"},
        {"longest_name", std::string(63, 'N') + "=1\n"},
        {"largest_number", "A=4294967295\n"},
        {"longest_number", "A=" + std::string(62, '0') + "1\n"},
        {"operators", "A=B-1*C/D\n"},
        {"names_with_digits", "A1=1 X9=A1+0x9\n"},
        // every blank the compiler skips
        {"blanks_after_operators_and_brackets", "A= 1+ 2*( 3)-( 4)/ 2\n"},
        {"blanks_in_calls", "X=F( 1 , 2 ) Y=F( ) Z=F(1 )\n"},
        {"blanks_around_elements", "DIM V(2) V[ 1] = 2 V[0]= V[ 1]\n"},
        {"blanks_in_a_dim", "DIM W( 2 )\n"},
        {"blanks_in_a_for", "FOR I = 1 TO 2 NEXT\n"},
        {"blanks_in_a_function", "GOTO M\nFUNCTION F( 2)\n$0= $1\nEND\nLABEL M\n"},
        {"blanks_in_an_if", "IF  A  EQ  1  THEN  ENDIF\n"},
        {"both_signs", "X=+-5\n"},
        {"function_with_exit", "GOTO M\nFUNCTION F(2)\n$0=$1+$2\nEXIT\nEND\nLABEL M\n"},
        {"function_without_parameters", "GOTO M\nFUNCTION G(0)\nEND\nLABEL M\nX=G()\n"},
        {"includes", "INCLUDE MATH.INC\nINCLUDE MINE\n"},
        {"gosub_and_return", "GOSUB X\nHALT\nLABEL X\nRETURN\n"},
        {"remark", "REM anything = 1\n"},
        {"assembly_block", "ASMBEGIN\n mov eax,1\nASMEND\n"},
        {"halt_and_end", "HALT\nEND\n"},
        {"crlf_lines", "A=1\r\nIF A EQ 1\r\nENDIF\r\n"},
    };
}

class ReadingFollows : public testing::TestWithParam<reading_case> {};

// The hint's reading of the program goes through each construct as the compiler does, to the
// compiler's stop on the line after it.
TEST_P(ReadingFollows, TheCompilerToItsStop) {
    const reading_case &c = GetParam();
    std::string dir = make_temp_dir();
    write_file(dir + "/p.bas", c.before + "B = 2\n");
    run_result r = run_program({RUNNER, "--check", "p.bas"}, dir);
    EXPECT_EQ(r.status, 69);
    size_t line = 1 + static_cast<size_t>(std::count(c.before.begin(), c.before.end(), '\n'));
    EXPECT_EQ(r.err, blank_hint_at(line));
}

INSTANTIATE_TEST_SUITE_P(Constructs, ReadingFollows, testing::ValuesIn(reading_cases()),
                         [](const testing::TestParamInfo<reading_case> &i) {
                             return i.param.name;
                         });

// An error inside an INCLUDEd file of the program's folder is shown at that file's line, named
// as the program is named (with its folder), for both syntaxes.
TEST(BuildMessages, ErrorInAnIncludedFile) {
    std::string dir = make_temp_dir();
    mkdir((dir + "/sub").c_str(), 0755);
    for (const std::string &folder : {dir, dir + "/sub"}) {
        write_file(folder + "/p.bas", "INCLUDE MINE.INC\nA=1\nCRASH()\n");
        write_file(folder + "/MINE.INC", "CRASH:\n\tud2\n bogus eax\n\tret\n");
    }
    struct {
        std::string program;
        bool nasm;
        std::string err;
    } table[] = {
        {"p.bas", false, "MINE.INC:3: error: illegal instruction\n"},
        {"p.bas", true, "MINE.INC:3: error: parser: instruction expected\n"},
        {"sub/p.bas", false, "sub/MINE.INC:3: error: illegal instruction\n"},
        {"sub/p.bas", true, "sub/MINE.INC:3: error: parser: instruction expected\n"},
        {dir + "/sub/p.bas", false, dir + "/sub/MINE.INC:3: error: illegal instruction\n"},
        // a file that an included file includes
        {"nest.bas", false, "OTHERS.INC:2: error: illegal instruction\n"},
        {"nest.bas", true, "OTHERS.INC:2: error: parser: instruction expected\n"},
    };
    write_file(dir + "/nest.bas", "INCLUDE NEST.INC\nA=1\n");
    write_file(dir + "/OTHERS.INC", "OTHER:\n bogus eax\n");
    for (const auto &t : table) {
        std::vector<std::string> argv = {RUNNER, "--check", t.program};
        if (t.nasm) argv.push_back("-fnasm-syntax");
        if (t.program == "nest.bas") // each assembler's own include line
            write_file(dir + "/NEST.INC", std::string("NEST:\n\tret\n") +
                                              (t.nasm ? "%include" : "include") +
                                              " \"OTHERS.INC\"\n");
        run_result r = run_program(argv, dir);
        EXPECT_EQ(r.status, 69) << t.program << t.nasm;
        EXPECT_EQ(r.err, t.err) << t.program << t.nasm;
    }
}

// An error in a macro's code is shown at the line that invoked the macro, as nasm reports it
// and as fasm's report begins.
TEST(BuildMessages, ErrorInAMacroAtItsInvocation) {
    std::string dir = make_temp_dir();
    write_file(dir + "/f.bas", "A=1\nASMBEGIN\nmacro boom\n{\n nop\n bogus eax\n}\nASMEND\nB=2\n"
                               "ASMBEGIN\n boom\nASMEND\n");
    write_file(dir + "/n.bas", "A=1\nASMBEGIN\n%macro boom 0\n nop\n bogus eax\n%endmacro\nASMEND\n"
                               "B=2\nASMBEGIN\n boom\nASMEND\n");
    run_result f = run_program({RUNNER, "--check", "f.bas"}, dir);
    EXPECT_EQ(f.status, 69);
    EXPECT_EQ(f.err, "f.bas:11: error: the assembler says: illegal instruction\n   11 |  boom\n"
                     "      = generated: boom\n");
    run_result n = run_program({RUNNER, "--check", "n.bas", "-fnasm-syntax"}, dir);
    EXPECT_EQ(n.status, 69);
    EXPECT_EQ(n.err, "n.bas:10: error: the assembler says: parser: instruction expected\n"
                     "   10 |  boom\n      = generated: boom\n");
}

// A runner of its own: copies of corvex-run and corvex-basic in T/bin and, unless lib is null,
// T/lib holding the build tree's library with the files of lib added (or replacing theirs) and
// the routine table given (the library's own when empty). T, by its real path.
std::string own_runner(const std::vector<std::pair<std::string, std::string>> *lib,
                       const std::string &table = "") {
    std::string bin = copies_for_nobody({RUNNER, COMPILER});
    char real[PATH_MAX];
    EXPECT_NE(realpath((bin + "/..").c_str(), real), nullptr);
    std::string top = real;
    if (!lib) return top;
    for (const char *folder : {"/lib", "/lib/corvex"}) mkdir((top + folder).c_str(), 0755);
    for (const char *file : {"RUNTIME.INC", "MATH.INC", "INPUT.INC", "FORMAT.INC", "MEMORY.INC",
                             "TIME.INC", "WINDOW.INC"})
        write_file(top + "/lib/corvex/" + file, read_file(LIB + "corvex/" + file));
    for (const auto &f : *lib) write_file(top + "/lib/corvex/" + f.first, f.second);
    write_file(top + "/lib/routines.txt", table.empty() ? read_file(LIB + "routines.txt") : table);
    return top;
}

// An error inside a library file is shown at its line, the file named by its real path.
TEST(BuildMessages, ErrorInALibraryFile) {
    std::vector<std::pair<std::string, std::string>> lib = {
        {"BAD.INC", "BAD:\n\tnop\n\tbogus eax\n"}};
    std::string top = own_runner(&lib);
    std::string dir = make_temp_dir();
    write_file(dir + "/p.bas", "INCLUDE BAD.INC\nA=1\n");
    for (bool nasm : {false, true}) {
        std::vector<std::string> argv = {top + "/bin/corvex-run", "--check", "p.bas"};
        if (nasm) argv.push_back("-fnasm-syntax");
        run_result r = run_program(argv, dir);
        EXPECT_EQ(r.status, 69) << nasm;
        EXPECT_EQ(r.err, top + "/lib/corvex/BAD.INC:3: error: " +
                             (nasm ? "parser: instruction expected" : "illegal instruction") +
                             "\n");
    }
}

// The hints read the library's folder as it is: the first file by name that defines a routine,
// a file named in lower case, a label with data after it; no indented or internal name, and
// nothing of a file that is no .INC file.
TEST(BuildMessages, HintsReadTheLibraryFolder) {
    std::vector<std::pair<std::string, std::string>> lib = {
        {"C.INC", "SHARED:\n\tret\n"},
        {"A.INC", "; SHARED(a) in A\nSHARED:\n\tret\n"},
        {"B.INC", "SHARED:\n\tret\nTABLE: dd 0\n  INDENTED:\n\tret\nNOTE_X:\n\tret\n"},
        {"low.inc", "LOWER:\n\tret\n"},
        {"NOTES.TXT", "HIDDEN:\n"},
    };
    std::string top = own_runner(&lib);
    std::string dir = make_temp_dir();
    struct {
        std::string call;
        std::string hint;
    } table[] = {
        {"SHARED(1)", "SHARED is in A.INC: INCLUDE A.INC"},
        {"LOWER()", "LOWER is in low.inc: INCLUDE low.inc"},
        {"TABLE()", "TABLE is in B.INC: INCLUDE B.INC"},
        {"LOWR()", "LOWR is no FUNCTION of the program and no routine of the library: LOWER?"},
        {"INDENTED()", "INDENTED is no FUNCTION of the program and no routine of the library"},
        {"NOTE_Y()", "NOTE_Y is no FUNCTION of the program and no routine of the library"},
        {"HIDDEN()", "HIDDEN is no FUNCTION of the program and no routine of the library"},
    };
    for (const auto &t : table) {
        write_file(dir + "/p.bas", "INCLUDE RUNTIME.INC\nX=" + t.call + "\n");
        run_result r = run_program({top + "/bin/corvex-run", "--check", "p.bas"}, dir);
        std::string name = t.call.substr(0, t.call.find('('));
        EXPECT_EQ(r.status, 69) << t.call;
        EXPECT_EQ(r.err, "p.bas:2: error: the assembler says: undefined symbol '" + name +
                             "'\n    2 | X=" + t.call + "\n      = generated: call " + name +
                             "\n      = hint: " + t.hint + "\n");
    }
}

// Without a library folder the hints name no library file, and say what an undefined routine
// may lack.
TEST(BuildMessages, HintsWithoutALibrary) {
    std::string top = own_runner(nullptr);
    std::string dir = make_temp_dir();
    write_file(dir + "/RUNTIME.INC", "PRINTNUM:\n\tret\n");
    struct {
        std::string source, err;
    } table[] = {
        {"X=FOO(1)\n",
         "p.bas:1: error: the assembler says: undefined symbol 'FOO'\n    1 | X=FOO(1)\n"
         "      = generated: call FOO\n      = hint: FOO is no FUNCTION of the program and no "
         "routine of an INCLUDEd file (INCLUDE RUNTIME.INC missing?)\n"},
        {"INCLUDE RUNTIME.INC\nX=FOO(1)\n",
         "p.bas:2: error: the assembler says: undefined symbol 'FOO'\n    2 | X=FOO(1)\n"
         "      = generated: call FOO\n      = hint: FOO is no FUNCTION of the program and no "
         "routine of an INCLUDEd file\n"},
        // a call in the program's own assembly: the comment after it is no part of the name
        {"INCLUDE RUNTIME.INC\nASMBEGIN\n call FOO ; then BAR\nASMEND\n",
         "p.bas:3: error: the assembler says: undefined symbol 'FOO'\n    3 |  call FOO ; then "
         "BAR\n"
         "      = generated: call FOO ; then BAR\n      = hint: FOO is no FUNCTION of the program "
         "and no routine of an INCLUDEd file\n"},
        {"INCLUDE RUNTIME.INC\nASMBEGIN\n call FOO;PRINTNUM\nASMEND\n",
         "p.bas:3: error: the assembler says: undefined symbol 'FOO'\n    3 |  call FOO;PRINTNUM\n"
         "      = generated: call FOO;PRINTNUM\n      = hint: FOO is no FUNCTION of the program "
         "and no routine of an INCLUDEd file\n"},
        {"INPUT X\n", "p.bas:1: error: '=' expected\n    1 | INPUT X\n"
                      "      = hint: INPUT is no statement here: N=READNUM() reads a number\n"},
    };
    for (const auto &t : table) {
        write_file(dir + "/p.bas", t.source);
        run_result r = run_program({top + "/bin/corvex-run", "--check", "p.bas"}, dir);
        EXPECT_EQ(r.status, 69) << t.source;
        EXPECT_EQ(r.err, t.err);
    }
}

// The routine table is read row by row, comments left out; a call is checked only against a
// file the program includes, and a call in the program's own assembly not at all.
TEST(BuildMessages, RoutineTableOfTheLibrary) {
    std::vector<std::pair<std::string, std::string>> lib = {
        {"MINE.INC", "PAIR:\n\tret\nONE:\n\tret\nOLD:\n\tret\n"}};
    std::string table = "# file routine arguments\nMINE.INC PAIR 2\n\nMINE.INC ONE 1\n"
                        "# MINE.INC OLD 3\nOTHER.INC SOLO 1\n";
    std::string top = own_runner(&lib, table);
    std::string dir = make_temp_dir();
    write_file(dir + "/SOLO.INC", "SOLO:\n\tret\n");
    write_file(dir + "/p.bas", "INCLUDE MINE.INC\nINCLUDE SOLO.INC\nPAIR(1)\nPAIR(1,2)\n"
                               "ONE(1,2)\nOLD(1)\nSOLO(1,2)\nASMBEGIN\n\tcall PAIR\n"
                               "\tmov esp,ebp\n\tpop ebp\nASMEND\nONE()\n");
    for (bool nasm : {false, true}) {
        std::vector<std::string> argv = {top + "/bin/corvex-run", "--check", "p.bas"};
        if (nasm) argv.push_back("-fnasm-syntax");
        run_result r = run_program(argv, dir);
        EXPECT_EQ(r.status, 0) << nasm;
        EXPECT_EQ(r.err,
                  "p.bas:3: warning: PAIR of MINE.INC takes 2 arguments, this call passes 1\n"
                  "    3 | PAIR(1)\n"
                  "p.bas:5: warning: ONE of MINE.INC takes 1 argument, this call passes 2\n"
                  "    5 | ONE(1,2)\n"
                  "p.bas:13: warning: ONE of MINE.INC takes 1 argument, this call passes 0\n"
                  "   13 | ONE()\n")
            << nasm;
    }
}

// No output may be a library file the program includes; the file is left as it was.
TEST(BuildMessages, OutputNamesALibraryFile) {
    std::vector<std::pair<std::string, std::string>> none;
    std::string top = own_runner(&none);
    std::string dir = make_temp_dir();
    write_file(dir + "/p.bas", "INCLUDE MATH.INC\nA=MIN(1,2)\n");
    std::string math = top + "/lib/corvex/MATH.INC", before = read_file(math);
    for (const std::string &out : {math, top + "/lib/corvex/../corvex/MATH.INC"}) {
        run_result r = run_program({top + "/bin/corvex-run", "-S", out, "p.bas"}, dir);
        EXPECT_EQ(r.status, 64) << out;
        EXPECT_EQ(r.err,
                  "corvex-run: an output file names MATH.INC, a file the program includes\n");
        EXPECT_EQ(read_file(math), before);
    }
}

// The array that takes a program's data past its memory is named at the line of its DIM,
// however the line writes it; without such a line the message has none.
TEST(BuildMessages, DataTooLargeAtItsDim) {
    const std::string text = "the array HUGE does not fit in memory: a program's code and data may "
                             "take 63 MiB (64 MiB less 1 MiB of stack)\n";
    struct {
        std::string source, err;
    } table[] = {
        {"a=1\ndim small(10) dim huge(20000000)\n",
         "p.bas:2: error: " + text + "    2 | dim small(10) dim huge(20000000)\n"},
        {"REM ADIM HUGE\nDIM HUGEX(1)\nDIM\tHUGE(20000000)\n",
         "p.bas:3: error: " + text + "    3 | DIM HUGE(20000000)\n"},
        {"DIM\nHUGE(20000000)\n", "p.bas: error: " + text},
    };
    std::string dir = make_temp_dir();
    for (const auto &t : table)
        for (bool nasm : {false, true}) {
            write_file(dir + "/p.bas", t.source);
            std::vector<std::string> argv = {RUNNER, "--check", "p.bas"};
            if (nasm) argv.push_back("-fnasm-syntax");
            run_result r = run_program(argv, dir);
            EXPECT_EQ(r.status, 69) << t.source << nasm;
            EXPECT_EQ(r.err, t.err) << nasm;
        }
}

// A DOS program's code and data share one 64 KiB segment: the array that takes them past it is
// named at its DIM, for either assembler, and -o writes nothing; one that just fits runs.
TEST(BuildMessages, DosDataPastItsSegment) {
    const std::string text = "the array B does not fit in a DOS program's 64 KiB segment: its "
                             "code and data share 65536 bytes; make the arrays smaller\n";
    std::string dir = make_temp_dir();
    write_file(dir + "/p.bas", "INCLUDE RUNTIME.INC\nDIM A(10000)\nDIM B(6500)\nDIM C(2)\n"
                               "B[6499]=5\nPRINTNUM(B[6499])\n");
    write_file(dir + "/fits.bas", "INCLUDE RUNTIME.INC\nDIM A(15800)\nA[15799]=5\n"
                                  "PRINTNUM(A[15799])\n");
    for (bool nasm : {false, true}) {
        std::vector<std::string> argv = {RUNNER, "-o", "p.com", "p.bas", "-fdos-app"};
        if (nasm) argv.push_back("-fnasm-syntax");
        run_result r = run_program(argv, dir);
        EXPECT_EQ(r.status, 69) << nasm;
        EXPECT_EQ(r.err, "p.bas:3: error: " + text + "    3 | DIM B(6500)\n") << nasm;
        EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"fits.bas", "p.bas"}));
        std::vector<std::string> fits = {RUNNER, "fits.bas", "-fdos-app"};
        if (nasm) fits.push_back("-fnasm-syntax");
        run_result f = run_program(fits, dir);
        EXPECT_EQ(f.status, 0) << f.err;
        EXPECT_EQ(f.out, "5");
    }
}

// Code and data that fit apart but not together: the array is named at its DIM once the code's
// size is known; an image past a program's memory is refused whole.
TEST(BuildMessages, CodeAndDataTogether) {
    std::string dir = make_temp_dir();
    write_file(dir + "/p.bas", "ASMBEGIN\ntimes 0x400000 db 0\nASMEND\nDIM A(15500000)\n");
    run_result lacking = run_program({RUNNER, "--check", "p.bas", "-fnasm-syntax"}, dir);
    EXPECT_EQ(lacking.status, 69);
    EXPECT_EQ(lacking.err, "p.bas:4: error: the array A does not fit in memory: a program's code "
                           "and data may take 63 MiB (64 MiB less 1 MiB of stack)\n"
                           "    4 | DIM A(15500000)\n");
    write_file(dir + "/p.bas", "ASMBEGIN\ntimes 0x300000 db 0\nASMEND\nDIM A(16000000)\n");
    run_result large = run_program({RUNNER, "-o", "p.img", "p.bas", "-fnasm-syntax"}, dir);
    EXPECT_EQ(large.status, 69);
    EXPECT_EQ(large.err,
              "corvex-run: the assembled program is larger than the 64 MiB a program may have\n");
    EXPECT_EQ(folder_names(dir), std::vector<std::string>{"p.bas"});
}

// The little-endian word at off of an image.
uint32_t word_of(const std::string &image, size_t off) {
    uint32_t v = 0;
    if (image.size() >= off + 4) memcpy(&v, image.data() + off, 4);
    return v;
}

// A program's header stays as the compiler wrote it while its data ends 64 KiB below the stack's
// top; one word more, and its memory, its stack and the stack's set-up move to the page above
// the data's end, plus 1 MiB.
TEST(BuildMessages, StackMovesJustPastTheDataLimit) {
    std::string dir = make_temp_dir();
    // the image of pad bytes of code and an array of n words; its data's end
    bool equ = false; // the pool as one unnamed block
    auto build = [&](bool nasm, unsigned pad, unsigned n, std::string *image) {
        write_file(dir + "/p.bas", "ASMBEGIN\ntimes " + std::to_string(pad) +
                                       " db 0\nASMEND\nDIM A(" + std::to_string(n) + ")\n");
        std::vector<std::string> argv = {RUNNER, "-o", "p.img", "p.bas"};
        if (nasm) argv.push_back("-fnasm-syntax");
        if (equ) argv.push_back("-fequ-vars");
        run_result r = run_program(argv, dir);
        EXPECT_EQ(r.status, 0) << r.err;
        *image = read_file(dir + "/p.img");
        return image->size() + (nasm ? 0 : 4 + 4 * n); // fasm leaves out dummy_variable and A
    };
    for (int run = 0; run < 4; run++) { // both syntaxes without -fequ-vars, then with it
        bool nasm = run % 2 == 1;
        equ = run >= 2;
        std::string image;
        size_t end = build(nasm, 1, 1, &image);
        unsigned pad = 1 + (0x90000 - end) % 4;
        unsigned n = static_cast<unsigned>(1 + (0x90000 - end - (pad - 1)) / 4);
        ASSERT_EQ(build(nasm, pad, n, &image), 0x90000u) << nasm;
        EXPECT_EQ(word_of(image, 20), 0x100000u) << nasm; // the memory
        EXPECT_EQ(word_of(image, 24), 0x9FFFFu) << nasm;  // the stack's top
        EXPECT_EQ(word_of(image, 37), 0x9FFFFu) << nasm;  // mov esp at the entry
        struct {
            unsigned more; // words past the limit
            uint32_t top;
        } moved[] = {{1, 0x191000}, {0x400, 0x191000}, {0x401, 0x192000}};
        for (const auto &m : moved) {
            build(nasm, pad, n + m.more, &image);
            EXPECT_EQ(word_of(image, 20), m.top) << nasm << " " << m.more;
            EXPECT_EQ(word_of(image, 24), m.top) << nasm << " " << m.more;
            EXPECT_EQ(word_of(image, 37), m.top) << nasm << " " << m.more;
            EXPECT_EQ(static_cast<uint8_t>(image[36]), 0xBC) << nasm; // still that mov
        }
    }
}

// A compiler option the compiler does not know is named without a line of the program.
TEST(BuildMessages, UnknownCompilerOption) {
    std::string dir = make_temp_dir();
    write_file(dir + "/p.bas", "A=1\n");
    for (const char *option : {"-fbogus", "bogus"}) {
        run_result r = run_program({RUNNER, "--check", "p.bas", option}, dir);
        EXPECT_EQ(r.status, 69) << option;
        EXPECT_EQ(r.err, "p.bas: error: Unknown option: '" + std::string(option) + "'\n");
    }
}

// Code and data of exactly the 63 MiB a program may take are built, with the whole 64 MiB as
// their memory; one word more and the array is refused at its DIM.
TEST(BuildMessages, DataUpToTheLimit) {
    const size_t limit = 63u << 20;
    std::string dir = make_temp_dir();
    for (bool nasm : {false, true}) {
        auto build = [&](unsigned pad, unsigned n, run_result *r) {
            write_file(dir + "/p.bas", "ASMBEGIN\ntimes " + std::to_string(pad) +
                                           " db 0\nASMEND\nDIM A(" + std::to_string(n) + ")\n");
            std::vector<std::string> argv = {RUNNER, "-o", "p.img", "p.bas"};
            if (nasm) argv.push_back("-fnasm-syntax");
            *r = run_program(argv, dir);
            std::string image = read_file(dir + "/p.img");
            unlink((dir + "/p.img").c_str());
            return image;
        };
        run_result r;
        std::string image = build(1, 1, &r);
        size_t end = image.size() + (nasm ? 0 : 8); // fasm leaves out dummy_variable and A
        unsigned pad = static_cast<unsigned>(1 + (limit - end) % 4);
        unsigned n = static_cast<unsigned>(1 + (limit - end - (pad - 1)) / 4);
        image = build(pad, n, &r);
        EXPECT_EQ(r.status, 0) << nasm << r.err;
        EXPECT_EQ(word_of(image, 20), 64u << 20) << nasm;
        image = build(pad, n + 1, &r);
        EXPECT_EQ(r.status, 69) << nasm;
        EXPECT_EQ(r.err, "p.bas:4: error: the array A does not fit in memory: a program's code "
                         "and data may take 63 MiB (64 MiB less 1 MiB of stack)\n"
                         "    4 | DIM A(" +
                             std::to_string(n + 1) + ")\n")
            << nasm;
        EXPECT_EQ(image, "");
    }
}

// One byte after the zero byte that ends the text is one byte.
TEST(BuildMessages, ZeroByteBeforeTheLastByte) {
    std::string dir = make_temp_dir();
    write_file(dir + "/z.bas", std::string("A=1\n\0B", 6));
    run_result r = run_program({RUNNER, "--check", "z.bas"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "z.bas:2: warning: a zero byte ends the program text here; the 1 byte after "
                     "it is ignored\n    2 | ?B\n");
}

// The kept assembly names itself in its banner as the compiler would, control bytes as "?".
TEST(BuildMessages, KeptAssemblyBannerWithControlBytes) {
    std::string dir = make_temp_dir();
    write_file(dir + "/p.bas", "A=1\n");
    const std::string name = "k \x1b\x7f.asm";
    ASSERT_EQ(run_program({COMPILER, "p.bas", name, "-fsource-lines"}, dir).status, 0);
    std::string by_hand = read_file(dir + "/" + name);
    ASSERT_NE(by_hand.find("; Output file: k ??.asm\n"), std::string::npos);
    unlink((dir + "/" + name).c_str());
    run_result r = run_program({RUNNER, "-o", "p.img", "-S", name, "p.bas"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir + "/" + name), by_hand);
}

// The kept assembly is there when the assembler refuses it, as the compiler wrote it; no image.
TEST(BuildMessages, KeptAssemblyOfARefusedProgram) {
    std::string dir = make_temp_dir();
    write_file(dir + "/p.bas", "A=1\nGOTO nowhere\n");
    for (bool nasm : {false, true}) {
        std::vector<std::string> cc = {COMPILER, "p.bas", "k.asm", "-fsource-lines"};
        if (nasm) cc.insert(cc.begin() + 3, "-fnasm-syntax");
        ASSERT_EQ(run_program(cc, dir).status, 0);
        std::string by_hand = read_file(dir + "/k.asm");
        unlink((dir + "/k.asm").c_str());
        std::vector<std::string> argv = {RUNNER, "-S", "k.asm", "-o", "p.img", "p.bas"};
        if (nasm) argv.push_back("-fnasm-syntax");
        run_result r = run_program(argv, dir);
        EXPECT_EQ(r.status, 69) << nasm;
        EXPECT_EQ(read_file(dir + "/k.asm"), by_hand) << nasm;
        EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"k.asm", "p.bas"})) << nasm;
        unlink((dir + "/k.asm").c_str());
    }
}

// An assembler put first on PATH, as a script.
std::string fake_tool(const std::string &name, const std::string &script) {
    std::string bin = make_temp_dir();
    write_file(bin + "/" + name, "#!/bin/sh\n" + script);
    chmod((bin + "/" + name).c_str(), 0755);
    return "PATH=" + bin + ":" + getenv("PATH");
}

// A script that runs the real tool (the fake's folder taken off PATH) with the arguments it was
// given, but for option and the argument after it.
std::string without(const std::string &tool, const std::string &option) {
    return "skip=\nfor a; do\n  shift\n  if [ -n \"$skip\" ]; then skip=\n  elif [ \"$a\" = " +
           option +
           " ]; then skip=1\n  else set -- \"$@\" \"$a\"\n  fi\ndone\nPATH=${PATH#*:} exec " +
           tool + " \"$@\"\n";
}

// Assemblers that misbehave: one ended by a signal, one whose words are in no form the runner
// knows (shown as they are, with the user's names for the generated file), one that leaves no
// account of its output (the program still runs, its faults shown by address), one that writes
// no program.
TEST(BuildMessages, MisbehavingAssemblers) {
    std::string dir = make_temp_dir();
    write_file(dir + "/p.bas", "B=0\nA=1/B\n");
    const std::string note = "corvex-run: note: the assembler's account of its output could not "
                             "be read; faults are shown by address\n";
    // the real assembler, without the fake's folder first on PATH, and without its account
    const std::string without_symbols = without("fasm", "-s"),
                      without_listing = without("nasm", "-l");
    const std::string odd = "echo 'odd words on program.asm, twice: program.asm'\nexit 3\n";
    struct {
        std::string tool, script;
        std::vector<std::string> args;
        int status;
        std::string err;
    } table[] = {
        {"fasm",
         "kill -USR1 $$\n",
         {},
         69,
         "corvex-run: the assembler fasm was ended by signal 10\n"},
        {"fasm",
         "kill -XCPU $$\n",
         {"--build-time", "7"},
         69,
         "corvex-run: the assembler fasm was stopped after 7 CPU seconds (--build-time)\n"},
        {"nasm",
         "kill -KILL $$\n",
         {},
         69,
         "corvex-run: the assembler nasm was stopped after 60 CPU seconds (--build-time)\n"},
        {"fasm",
         "kill -XFSZ $$\n",
         {},
         69,
         "corvex-run: the assembler fasm was stopped: it wrote more than 68157440 bytes\n"},
        {"fasm",
         odd,
         {},
         69,
         "odd words on p.bas (generated assembly), twice: p.bas (generated "
         "assembly)\n"},
        {"fasm", odd, {"-S", "kept.asm"}, 69, "odd words on kept.asm, twice: kept.asm\n"},
        {"fasm", without_symbols, {}, 66, note + "corvex-run: divide error at eip @\n"},
        {"nasm", without_listing, {}, 66, note + "corvex-run: divide error at eip @\n"},
        {"fasm", "exit 0\n", {}, 69, note + "corvex-run: the assembler wrote no program\n"},
    };
    for (const auto &t : table) {
        std::string path = fake_tool(t.tool, t.script);
        std::vector<std::string> argv = {"env", path, RUNNER};
        argv.insert(argv.end(), t.args.begin(), t.args.end());
        argv.push_back("p.bas");
        if (t.tool == "nasm") argv.push_back("-fnasm-syntax");
        run_result r = run_program(argv, dir);
        EXPECT_EQ(r.status, t.status) << t.script;
        std::string err = r.err;
        size_t eip = err.find("eip 0x");
        if (eip != std::string::npos) err.replace(eip + 4, err.find('\n', eip) - eip - 4, "@");
        EXPECT_EQ(err, t.err) << t.script;
    }
}

// Generated assembly too large to be read for the line map: an assembler that fails on it is
// told in one line, with its last words (blank lines after them left out), or its signal.
TEST(BuildMessages, AssemblerFailsOnVastAssembly) {
    std::string dir = make_temp_dir();
    std::string vast;
    for (int i = 0; i < 800000; i++) vast += "A=B+1\n";
    write_file(dir + "/vast.bas", vast);
    const std::string failed = "corvex-run: the assembler fasm failed on 80 MiB of generated "
                               "assembly: ";
    struct {
        std::string script, err;
    } table[] = {
        {"printf 'first words\\nlast words\\n\\n  \\n'\nexit 2\n", failed + "last words\n"},
        {"exit 2\n", failed + "no message\n"},
        {"kill -USR1 $$\n", "corvex-run: the assembler fasm was ended by signal 10\n"},
    };
    for (const auto &t : table) {
        run_result r = run_program({"env", fake_tool("fasm", t.script), RUNNER, "vast.bas"}, dir);
        EXPECT_EQ(r.status, 69) << t.script;
        EXPECT_EQ(r.err, t.err) << t.script;
    }
}

} // namespace
