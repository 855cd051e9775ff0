// End-to-end: real programs compiled, assembled by fasm and by nasm, and run under corvex-run.
// Both syntaxes must give the same image (fasm may leave out reserved zero bytes at the end)
// and the same output.

#include "compile.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// Used as argv[0] in both tests. The path is a macro that the build has to define, as no fallback
// is given here.
const std::string RUNNER = CORVEX_RUN_PATH;
// Parent of the two library directories; build() appends /dos or /corvex according to the case's
// flags.
const std::string LIB = std::string(CORVEX_SOURCE_DIR) + "/lib";

// The table in e2e_cases() fills this by position, so the order of the members matters. The last
// two have defaults, so a case that needs no flags and no input can stop after output.
struct e2e_case {
    // Becomes part of the test's name and of the seed file's name, so it must be unique and hold
    // just letters, digits and underscores, as GoogleTest demands.
    std::string name;
    std::string source; // the runtime library is included in front of it
    // Compared byte for byte with standard output, so trailing spaces count. Cases with -fdos-app
    // expect "\r\n" where the others expect "\n".
    std::string output;
    // Passed to the compiler, but -fdos-app also decides the library directory, the runner's mode
    // and whether DOSBox runs the image.
    std::vector<std::string> flags = {};
    std::string input = "";
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// e2e_case. Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const e2e_case &c, std::ostream *os) {
    *os << c.name;
}

bool is_dos(const std::vector<std::string> &flags) {
    for (const std::string &f : flags)
        if (f == "-fdos-app") return true;
    return false;
}

std::vector<e2e_case> e2e_cases() {
    return {
        {"arithmetic_precedence",
         "PRINTNUM(2+3*4) NEWLINE() PRINTNUM((2+3)*4) NEWLINE() PRINTNUM(10-3-2) NEWLINE()\n"
         "PRINTNUM(100/10/5) NEWLINE() PRINTNUM(7/2) NEWLINE() PRINTNUM(-(2-5)) NEWLINE()\n"
         "PRINTNUM(2+-3+5) NEWLINE() PRINTNUM(2*(3+(4*(5-1)))) NEWLINE()\n",
         "14\n20\n5\n2\n3\n3\n4\n38\n"},
        {"unsigned_wrap",
         "A=0-1 PRINTNUM(A) NEWLINE() PRINTNUM(A+2) NEWLINE() PRINTNUM(65536*65536) NEWLINE()\n"
         "PRINTNUM(-1/2) NEWLINE() PRINTNUM(0xFFFFFFFF) NEWLINE() PRINTNUM(-0x10+17) NEWLINE()\n",
         "4294967295\n1\n0\n2147483647\n4294967295\n1\n"},
        {"division_after_multiplication",
         "A=70000*70000\nB=10/2\nPRINTNUM(A) NEWLINE() PRINTNUM(B) NEWLINE()\n", "605032704\n5\n"},
        // names that meet at one place of the compiler's hashed index of 2048 places: four
        // variables (V...), three at the last place, whose probe runs on from the first (W...),
        // three labels and three functions; each is found, and found as itself
        {"names_meeting_in_the_index",
         "V87=1 V489=2 V580=3 V856=4 W784=5 W1435=6 W1927=7\n"
         "PRINTNUM(V87*1000000+V489*100000+V580*10000+V856*1000+W784*100+W1435*10+W1927)\n"
         "NEWLINE() GOTO V580\nLABEL V87 PRINTCHAR(65) GOTO E\nLABEL V489 PRINTCHAR(66) GOTO V87\n"
         "LABEL V580 PRINTCHAR(67) GOTO V489\nLABEL E NEWLINE()\n"
         "PRINTNUM(F437(1)+F558(10)+F640(100)) NEWLINE()\nHALT\nFUNCTION F437(1) $0=$1*2 END\n"
         "FUNCTION F558(1) $0=$1*3 END\nFUNCTION F640(1) $0=$1*4 END\n",
         "1234567\nCBA\n432\n"},
        {"six_comparisons_unsigned",
         "A=0xFFFFFFFF B=1\n"
         "IF A BG B THEN PRINTCHAR(49) ELSE PRINTCHAR(48) ENDIF\n"
         "IF A LW B THEN PRINTCHAR(49) ELSE PRINTCHAR(48) ENDIF\n"
         "IF A BE A THEN PRINTCHAR(49) ELSE PRINTCHAR(48) ENDIF\n"
         "IF B LE A THEN PRINTCHAR(49) ELSE PRINTCHAR(48) ENDIF\n"
         "IF A EQ B THEN PRINTCHAR(49) ELSE PRINTCHAR(48) ENDIF\n"
         "IF A NE B THEN PRINTCHAR(49) ELSE PRINTCHAR(48) ENDIF\n"
         "IF B BG A THEN PRINTCHAR(49) ELSE PRINTCHAR(48) ENDIF\n"
         "IF B LW A THEN PRINTCHAR(49) ELSE PRINTCHAR(48) ENDIF\n"
         "IF B BE A THEN PRINTCHAR(49) ELSE PRINTCHAR(48) ENDIF\n"
         "IF A LE B THEN PRINTCHAR(49) ELSE PRINTCHAR(48) ENDIF\n"
         "IF B EQ B THEN PRINTCHAR(49) ELSE PRINTCHAR(48) ENDIF\n"
         "IF B NE B THEN PRINTCHAR(49) ELSE PRINTCHAR(48) ENDIF\n"
         "IF B LE B THEN PRINTCHAR(49) ELSE PRINTCHAR(48) ENDIF\n"
         "IF B BE B THEN PRINTCHAR(49) ELSE PRINTCHAR(48) ENDIF\n"
         "NEWLINE()\n",
         "10110101001011\n"},
        {"else_and_nesting",
         "FOR I = 1 TO 4\n"
         "  IF I LW 3 THEN\n"
         "    IF I EQ 1 THEN PRINTCHAR(97) ELSE PRINTCHAR(98) ENDIF\n"
         "  ELSE\n"
         "    IF I EQ 3 THEN PRINTCHAR(99) ELSE PRINTCHAR(100) ENDIF\n"
         "  ENDIF\n"
         "NEXT\n"
         "NEWLINE()\n",
         "abcd\n"},
        {"call_in_right_operand_of_if",
         "A=7 IF A EQ F(0) THEN PRINTCHAR(49) ELSE PRINTCHAR(48) ENDIF\n"
         "IF 9 EQ F(1) THEN PRINTCHAR(49) ELSE PRINTCHAR(48) ENDIF NEWLINE() END\n"
         "FUNCTION F(1) IF $1 EQ 0 THEN $0=7 ELSE $0=9 ENDIF END\n",
         "11\n"},
        {"for_loops",
         "FOR I = 5 TO 1 PRINTCHAR(120) NEXT PRINTNUM(I) NEWLINE()\n"
         "FOR I = 1 TO 3 NEXT PRINTNUM(I) NEWLINE()\n"
         "FOR I = 1 TO 3 FOR J = 1 TO I PRINTNUM(J) NEXT PRINTCHAR(32) NEXT NEWLINE()\n"
         "L=3 FOR I = 1 TO L PRINTNUM(I) L=5 NEXT NEWLINE()\n"
         "FOR I = 0 TO 9 I=I+1 PRINTNUM(I) NEXT NEWLINE()\n"
         "FOR I = 1 to 2 PRINTNUM(I) NEXT NEWLINE()\n",
         "5\n4\n1 12 123 \n12345\n13579\n12\n"},
        {"recursive_functions",
         "FOR N = 0 TO 15 PRINTNUM(FIB(N)) PRINTCHAR(32) NEXT NEWLINE()\n"
         "PRINTNUM(FACT(10)) NEWLINE()\n"
         "END\n"
         "FUNCTION FIB(1)\n"
         "  IF $1 LW 2 THEN $0=$1 ELSE $0=FIB($1-1)+FIB($1-2) ENDIF\n"
         "END\n"
         "FUNCTION FACT(1)\n"
         "  IF $1 LE 1 THEN $0=1 ELSE $0=$1*FACT($1-1) ENDIF\n"
         "END\n",
         "0 1 1 2 3 5 8 13 21 34 55 89 144 233 377 610 \n3628800\n"},
        {"parameters_and_result",
         "PRINTNUM(SUMTO(10)) NEWLINE() PRINTNUM(ADD3(1,2,3)) NEWLINE() PRINTNUM(K())\n"
         "NEWLINE() PRINTNUM(SWAPSUB(3,10)) NEWLINE()\n"
         "HALT\n"
         "FUNCTION SUMTO(1)\n"
         "  S=0\n"
         "  LABEL again\n"
         "  IF $1 EQ 0 THEN GOTO done ENDIF\n"
         "  S=S+$1\n"
         "  $1=$1-1\n"
         "  GOTO again\n"
         "  LABEL done\n"
         "  $0=S\n"
         "END\n"
         "FUNCTION ADD3(3) $0=$1+$2*$3 END\n"
         "FUNCTION K(0) $0=42 END\n"
         "FUNCTION SWAPSUB(2) T=$1 $1=$2 $2=T $0=$1-$2 END\n",
         "55\n7\n42\n7\n"},
        {"array_sieve",
         "DIM SIEVE(50)\n"
         "FOR I = 2 TO 49\n"
         "  IF SIEVE[I] EQ 0 THEN\n"
         "    PRINTNUM(I) PRINTCHAR(32)\n"
         "    FOR J = I*I TO 49 SIEVE[J]=1 J=J+I-1 NEXT\n"
         "  ENDIF\n"
         "NEXT\n"
         "NEWLINE()\n",
         "2 3 5 7 11 13 17 19 23 29 31 37 41 43 47 \n"},
        {"array_sort",
         "DIM V(8)\n"
         "V[0]=5 V[1]=3 V[2]=8 V[3]=1 V[4]=9 V[5]=2 V[6]=7 V[7]=4\n"
         "FOR I = 0 TO 6\n"
         "  FOR J = 0 TO 6-I\n"
         "    IF V[J] BG V[J+1] THEN T=V[J] V[J]=V[J+1] V[J+1]=T ENDIF\n"
         "  NEXT\n"
         "NEXT\n"
         "FOR I = 0 TO 7 PRINTNUM(V[I]) PRINTCHAR(32) NEXT NEWLINE()\n"
         "DIM W(3) W[V[0]]=V[7]*2 PRINTNUM(W[1]) NEWLINE()\n",
         "1 2 3 4 5 7 8 9 \n18\n"},
        {"strings",
         "PRINTSTR(\"Hello\") NEWLINE() A=\"50% it's\" PRINTSTR(A) NEWLINE()\n"
         "PRINTSTR(\"two\nlines\") NEWLINE() PRINTSTR(\"\") PRINTSTR(\"tab\there\") NEWLINE()\n",
         "Hello\n50% it's\ntwo\nlines\ntab\there\n"},
        {"gosub_return",
         "GOSUB greet GOSUB greet HALT\nLABEL greet PRINTSTR(\"hi\") NEWLINE() RETURN\n",
         "hi\nhi\n"},
        {"goto_loop", "N=5 LABEL top PRINTNUM(N) N=N-1 IF N NE 0 THEN GOTO top ENDIF NEWLINE()\n",
         "54321\n"},
        {"inline_assembly",
         "ASMBEGIN\n\tmov eax,6\n\timul eax,eax,7\n\tmov dword [X],eax\nASMEND\n"
         "PRINTNUM(X) NEWLINE()\n",
         "42\n"},
        {"reads_standard_input",
         "LABEL next\n"
         "C=READCHAR()\n"
         "IF C EQ 0xFFFFFFFF THEN GOTO done ENDIF\n"
         "N=N+1\n"
         "IF C BE 97 THEN IF C LE 122 THEN C=C-32 ENDIF ENDIF\n"
         "PRINTCHAR(C)\n"
         "GOTO next\n"
         "LABEL done PRINTNUM(N) NEWLINE()\n",
         "HELLO, WORLD\n13\n",
         {},
         "Hello, World\n"},
        {"equ_vars_with_arrays",
         "DIM A(4) X=1 Y=2 A[0]=10 A[1]=20 A[2]=30 A[3]=40\n"
         "PRINTNUM(X) PRINTNUM(Y) PRINTNUM(A[0]+A[3]) NEWLINE()\n",
         "1250\n",
         {"-fequ-vars"}},
        {"clear_pool",
         "A=5 B=6 ASMBEGIN\n\tcall INTERNAL_clear_pool\nASMEND\n"
         "PRINTNUM(A) PRINTNUM(B) NEWLINE()\n",
         "00\n",
         {"-fclear-pool"}},
        {"clear_pool_with_equ_vars",
         "A=5 ASMBEGIN\n\tcall INTERNAL_clear_pool\nASMEND\nPRINTNUM(A) NEWLINE()\n",
         "0\n",
         {"-fclear-pool", "-fequ-vars"}},
        {"dos_hello", "PRINTSTR(\"Hello, DOS\") NEWLINE()\n", "Hello, DOS\r\n", {"-fdos-app"}},
        {"dos_arithmetic",
         "A=70000*70000 B=10/2 PRINTNUM(A) PRINTCHAR(32) PRINTNUM(B) NEWLINE()\n"
         "DIM V(3) V[2]=7 PRINTNUM(V[2]*6) NEWLINE()\n",
         "605032704 5\r\n42\r\n",
         {"-fdos-app"}},
        {"dos_recursion",
         "PRINTNUM(FACT(12)) NEWLINE() END\n"
         "FUNCTION FACT(1) IF $1 LE 1 THEN $0=1 ELSE $0=$1*FACT($1-1) ENDIF END\n",
         "479001600\r\n",
         {"-fdos-app", "-fclear-pool"}},
        {"dos_reads_input",
         "LABEL next C=READCHAR() IF C EQ 0xFFFFFFFF THEN GOTO done ENDIF\n"
         "PRINTCHAR(C+1) GOTO next LABEL done NEWLINE()\n",
         "IBM\r\n",
         {"-fdos-app"},
         "HAL"},
    };
}

// Outcome of build(). On failure ok is false, log starts with the name of the failing stage and
// image is empty; on success log is empty.
struct built {
    bool ok;
    std::string log;
    std::string image;
};

// Compiles the case in one syntax and assembles it with the matching assembler.
built build(const std::string &dir, const e2e_case &c, bool nasm) {
    // A copy, because the same case is built once for each assembler and the syntax flag must not
    // carry over to the fasm build.
    std::vector<std::string> flags = c.flags;
    if (nasm) flags.push_back("-fnasm-syntax");
    compile_result cr = compile_in(dir, "INCLUDE RUNTIME.INC\n" + c.source, flags);
    // Stop here, since without a successful compile there is no fresh out.asm for the assembler to
    // read.
    if (cr.run.status != 0) return {false, "compiler: " + cr.run.out, ""};
    // The library must match the target the program was compiled for, so the same flag picks both.
    std::string lib = LIB + (is_dos(c.flags) ? "/dos" : "/corvex");
    // Both commands read out.asm and write out.bin in dir, but take the library path differently:
    // nasm through -I, where the closing slash matters to versions that simply put the text in
    // front of the file name, and fasm through the INCLUDE environment variable, which env sets
    // for that one process. -w-zeroing silences nasm's warning about reserved space being written
    // out as zeros, which a flat binary with reserved data brings up.
    run_result a = nasm ? run_program({"nasm", "-f", "bin", "-w-zeroing", "-I" + lib + "/",
                                       "out.asm", "-o", "out.bin"},
                                      dir)
                        : run_program({"env", "INCLUDE=" + lib, "fasm", "out.asm", "out.bin"}, dir);
    // Both streams go into the log, so the message is kept whichever one the assembler writes it
    // to.
    if (a.status != 0) return {false, (nasm ? "nasm: " : "fasm: ") + a.out + a.err, ""};
    std::string image = read_file(dir + "/out.bin");
    // Does nothing unless the variable is set. Each seed is the image with one byte in front that
    // tells DOS images from the others. That byte is built with std::string(1, ...) because a "\0"
    // literal would become an empty string and the prefix would be lost.
    if (const char *seeds = getenv("CORVEX_RUNNER_SEED_DIR")) // images for the runner's fuzz target
        write_file(std::string(seeds) + "/" + c.name + (nasm ? "-nasm" : "-fasm"),
                   std::string(1, is_dos(c.flags) ? '\3' : '\0') + image);
    return {true, "", image};
}

// In 16-bit code fasm writes the address-size prefix before the operand-size prefix and nasm
// the other way round; the two orders are the same instruction.
std::string same_prefix_order(std::string image) {
    // Turns fasm's order into nasm's: 67 66 8B becomes 66 67 8B. The length stays the same, so
    // later size checks still hold, and the search resumes after the swapped pair. It matches
    // bytes without decoding instructions, so the caller puts both images through it to have equal
    // data bytes treated alike.
    for (size_t i = image.find("\x67\x66"); i != std::string::npos;
         i = image.find("\x67\x66", i + 2))
        image.replace(i, 2, "\x66\x67");
    return image;
}

// Holds no state of its own; it is there to give the test its e2e_case parameter.
class EndToEnd : public testing::TestWithParam<e2e_case> {};

TEST_P(EndToEnd, BothSyntaxesRunAlike) {
    const e2e_case &c = GetParam();
    // Separate directories, because the two builds use the same file names and the second would
    // overwrite the first one's out.bin before it is run.
    std::string fdir = make_temp_dir(), ndir = make_temp_dir();
    built f = build(fdir, c, false), n = build(ndir, c, true);
    // ASSERT leaves the test at once, so the empty image of a failed build is neither compared nor
    // run.
    ASSERT_TRUE(f.ok) << f.log;
    ASSERT_TRUE(n.ok) << n.log;
    if (is_dos(c.flags)) {
        f.image = same_prefix_order(f.image);
        n.image = same_prefix_order(n.image);
    }
    // Has to come before the two checks below. If fasm's image were the longer one, the search for
    // a nonzero byte would start past the end of nasm's and find nothing, whatever the bytes were.
    // With 100 bytes from fasm and 164 from nasm, the first 100 must be equal and the last 64 all
    // zero.
    ASSERT_LE(f.image.size(), n.image.size());
    EXPECT_EQ(n.image.substr(0, f.image.size()), f.image) << "the two images differ";
    EXPECT_EQ(n.image.find_first_not_of('\0', f.image.size()), std::string::npos)
        << "nasm's image has more than reserved zeros past fasm's";
    // Both images are run even when they match, since fasm's may lack the trailing zeros and must
    // still behave the same. The checks inside are EXPECTs, so a failure with one image does not
    // keep the other from running.
    for (const std::string &dir : {fdir, ndir}) {
        std::vector<std::string> argv = {RUNNER};
        if (is_dos(c.flags)) argv.push_back("--dos");
        argv.push_back("out.bin");
        run_result r = run_program(argv, dir, c.input);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.output) << (dir == fdir ? "fasm" : "nasm") << " image";
        // Anything on standard error fails the case, even with the right output and a zero status.
        EXPECT_EQ(r.err, "");
    }
    if (is_dos(c.flags)) { // a DOS we did not write agrees with the emulation
        // One image is enough here: when the checks above hold, nasm's differs at most in prefix
        // order and trailing zeros. A DOSBox that does not run fails the test and does not skip
        // it.
        dosbox_result d = run_in_dosbox(read_file(fdir + "/out.bin"), c.input);
        ASSERT_TRUE(d.ok) << "DOSBox did not run";
        EXPECT_EQ(d.out, c.output) << "under DOSBox";
    }
}

// The lambda makes the case name the test's suffix, as in
// Programs/EndToEnd.BothSyntaxesRunAlike/dos_hello, where the default would be a bare index.
INSTANTIATE_TEST_SUITE_P(Programs, EndToEnd, testing::ValuesIn(e2e_cases()),
                         [](const testing::TestParamInfo<e2e_case> &i) { return i.param.name; });

// The examples of the demo, through the runner's one-command path.
TEST(Examples, RunThroughConvenience) {
    // The same hello.bas runs three ways, and just the DOS build changes the line ending. The
    // factorial table ends at 12! = 479001600 because 13! = 6227020800 no longer fits in 32 bits.
    struct {
        const char *file;
        std::vector<std::string> flags;
        std::string out;
    } table[] = {
        {"hello.bas", {}, "Hello, world!\n"},
        {"hello.bas", {"-fnasm-syntax"}, "Hello, world!\n"},
        {"hello.bas", {"-fdos-app"}, "Hello, world!\r\n"},
        {"primes.bas",
         {},
         "2 3 5 7 11 13 17 19 23 29 31 37 41 43 47 53 59 61 67 71 73 79 83 89 97 \n"},
        {"factorial.bas",
         {"-fnasm-syntax"},
         "0! = 1\n1! = 1\n2! = 2\n3! = 6\n4! = 24\n5! = 120\n6! = 720\n7! = 5040\n8! = 40320\n"
         "9! = 362880\n10! = 3628800\n11! = 39916800\n12! = 479001600\n"},
    };
    for (const auto &t : table) {
        // The runner gets the .bas source itself, not an assembled image, and the compiler flags
        // follow the file name. No --dos is passed, so -fdos-app alone has to bring about the DOS
        // run.
        std::vector<std::string> argv = {RUNNER,
                                         std::string(CORVEX_SOURCE_DIR) + "/examples/" + t.file};
        argv.insert(argv.end(), t.flags.begin(), t.flags.end());
        run_result r = run_program(argv);
        // EXPECT lets the remaining rows run after a failure; the file name in the message tells
        // which example it was.
        EXPECT_EQ(r.status, 0) << t.file << ": " << r.err;
        EXPECT_EQ(r.out, t.out) << t.file;
    }
}

} // namespace
