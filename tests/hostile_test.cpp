// Hostile input: whatever the bytes, the compiler ends with status 0 and a complete file, or with
// one diagnostic, status 1 and no file; it never crashes or hangs.

#include "compile.h"
#include "expect.h"

#include <gtest/gtest.h>
#include <regex>
#include <unistd.h>

namespace {

// A run that ended well or with exactly one diagnostic line (after any THEN notices).
void expect_orderly(const compile_result &r, const std::string &what) {
    if (r.run.status == 0) {
        EXPECT_TRUE(r.has_output) << what;
        return;
    }
    ASSERT_EQ(r.run.status, 1) << what << "\n" << r.run.out << r.run.err;
    EXPECT_FALSE(r.has_output) << what;
    static const std::regex one_line("(THEN without IF)*Error \\(Line [0-9]+\\): [^\\n]*\\n\\n?");
    EXPECT_TRUE(std::regex_match(r.run.out, one_line)) << what << ": " << r.run.out;
}

// Every byte value in every position of a small program that touches most of the scanner; one
// test per position, so that they run in parallel.
const std::string BYTE_BASE = "IF A EQ 1 B=\"x\"C[2]=F($1)";

class EveryByte : public testing::TestWithParam<size_t> {};

TEST_P(EveryByte, InThisPosition) {
    size_t pos = GetParam();
    std::string dir = make_temp_dir();
    for (int b = 0; b < 256; b++) {
        std::string src = BYTE_BASE;
        src[pos] = static_cast<char>(b);
        compile_result r = compile_in(dir, src);
        expect_orderly(r, "byte " + std::to_string(b) + " at " + std::to_string(pos));
        if (r.has_output) std::remove((dir + "/out.asm").c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(Hostile, EveryByte, testing::Range(size_t(0), BYTE_BASE.size()));

struct pathological {
    std::string name, source, out;
};

void PrintTo(const pathological &c, std::ostream *os) {
    *os << c.name;
}

std::string repeat(const std::string &s, size_t n) {
    std::string r;
    r.reserve(s.size() * n);
    for (size_t i = 0; i < n; i++) r += s;
    return r;
}

class Pathological : public testing::TestWithParam<pathological> {};

TEST_P(Pathological, OneDiagnostic) {
    const pathological &c = GetParam();
    compile_result r = compile_source(c.source);
    EXPECT_EQ(r.run.out, c.out);
    EXPECT_EQ(r.run.status, 1);
    EXPECT_FALSE(r.has_output);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, Pathological,
    testing::Values(
        pathological{"parentheses_100000", "A=" + std::string(100000, '('),
                     "Error (Line 0): Nesting too deep\n"},
        pathological{"if_blocks_100000", repeat("IF A EQ 1\n", 100000),
                     "Error (Line 1001): Nesting too deep\n"},
        pathological{"name_10MB", std::string(10 << 20, 'N'), "Error (Line 0): Name too long\n"},
        pathological{"number_10MB", "A=" + std::string(10 << 20, '7'),
                     "Error (Line 0): Number too long\n"},
        pathological{"string_literal_10MB", "A=\"" + std::string(10 << 20, 's') + "\"",
                     "Error (Line 0): String literal too long\n"},
        pathological{"cr_only_line_ends", "A=1\rB=2\rC=)\r", "Error (Line 0): Digit expected\n"},
        pathological{"unterminated_asm_block", "ASMBEGIN\r\n mov eax,1",
                     "Error (Line 1): End of file in asm block\n"},
        pathological{"zero_byte_in_string", std::string("A=\"ab\0cd\"", 9),
                     "Error (Line 0): End of file in string literal\n"}),
    [](const testing::TestParamInfo<pathological> &i) { return i.param.name; });

// Long but valid inputs come out whole.
TEST(Hostile, MillionStatementsOnOneLine) {
    compile_result r = compile_source(repeat("A=1 ", 1000000));
    ASSERT_EQ(r.run.status, 0) << r.run.out;
    EXPECT_EQ(r.output, whole_file({}, repeat("\tmov eax,1\n\tmov dword [A],eax\n", 1000000),
                                   SIG + pool({"A"})));
}

TEST(Hostile, SmallAndEmptyInputs) {
    for (const std::string &src : {std::string(), std::string(1, '\0'), std::string("REM"),
                                   std::string("   \r\n\t "), std::string("REM x\0A=)", 9)}) {
        compile_result r = compile_source(src);
        EXPECT_EQ(r.run.status, 0) << r.run.out;
        EXPECT_EQ(r.output, whole_file({}, "", SIG + pool({})));
    }
}

// Under a small address-space limit a large program ends with an allocation diagnostic (for the
// output, when it goes to a device and so is held whole).
TEST(Hostile, SmallAddressSpace) {
    if (CORVEX_SANITIZED) GTEST_SKIP() << "the sanitizers need a large address space";
    std::string dir = make_temp_dir();
    write_file(dir + "/big.bas", std::string(200 << 20, ' '));
    write_file(dir + "/long.bas", repeat("A=1\n", 8 << 20));
    // the output runs out somewhere in the middle, where depends on the memory map
    struct {
        const char *file;
        std::regex out;
    } table[] = {
        {"big.bas", std::regex("Error \\(Line 0\\): Unable to allocate memory for input file\n")},
        {"long.bas", std::regex("Error \\(Line [0-9]+\\): Unable to allocate memory for output\n")},
    };
    for (const auto &t : table) {
        // a device keeps the whole output in memory; a regular file would be streamed
        run_result r = run_compiler_to_device({t.file, "/dev/null"}, dir,
                                              "ulimit -v 150000; exec \"$0\" \"$1\" \"$2\"");
        EXPECT_TRUE(std::regex_match(r.out, t.out)) << t.file << ": " << r.out;
        EXPECT_EQ(r.status, 1) << t.file;
        EXPECT_FALSE(file_exists(dir + "/out.asm"));
    }
}

// Input beyond the size limit is refused: a regular file before it is read (a sparse file costs
// no disk), an endless device as soon as the limit is passed. Nothing is written. A file of
// exactly the limit is read (its zero bytes end the program).
TEST(Hostile, InputTooLarge) {
    std::string dir = make_temp_dir();
    std::string big = dir + "/big.bas";
    write_file(big, "A=1\n");
    ASSERT_EQ(truncate(big.c_str(), 1ll << 30), 0);
    run_result at_limit = run_compiler_to_device({big, "/dev/null"}, dir);
    EXPECT_EQ(at_limit.status, 0) << at_limit.out;
    ASSERT_EQ(truncate(big.c_str(), (1ll << 30) + 1), 0);
    for (const std::string &in : {big, std::string("/dev/zero")}) {
        run_result r = run_program({COMPILER, in, "out.asm"}, dir);
        EXPECT_EQ(r.out, "Error (Line 0): Input file too large\n") << in;
        EXPECT_EQ(r.status, 1) << in;
        EXPECT_FALSE(file_exists(dir + "/out.asm")) << in;
    }
}

// A file name holding a line end cannot end the banner's comment and add assembler lines; other
// control bytes and DEL are shown as "?" too, and ordinary names (blanks, UTF-8) as they are.
TEST(Hostile, ControlBytesInBannerPaths) {
    std::string dir = make_temp_dir();
    std::string in = "a\nfile \"secret.txt\"\x01\x7f \xc3\xa9.bas";
    write_file(dir + "/" + in, "A=1");
    run_result r = run_program({COMPILER, in, "o\rut.asm"}, dir);
    ASSERT_EQ(r.status, 0) << r.out;
    std::string expected =
        whole_file({}, ins({"mov eax,1", "mov dword [A],eax"}), SIG + pool({"A"}));
    expected.replace(expected.find("in.bas"), 6, "a?file \"secret.txt\"?? \xc3\xa9.bas");
    expected.replace(expected.find("out.asm"), 7, "o?ut.asm");
    EXPECT_EQ(read_file(dir + "/o\rut.asm"), expected);
}

// Output to a regular file is streamed: a program whose output is many times the memory the
// compiler may take still compiles, whole.
TEST(Hostile, StreamedOutputNeedsLittleMemory) {
    if (CORVEX_SANITIZED) GTEST_SKIP() << "the sanitizers need a large address space";
    std::string dir = make_temp_dir();
    const int statements = 2000000; // about 60 MB of output
    write_file(dir + "/long.bas", repeat("A=1\n", statements));
    run_result r =
        run_program({"sh", "-c", "ulimit -v 40000; exec \"$0\" long.bas out.asm", COMPILER}, dir);
    ASSERT_EQ(r.status, 0) << r.out;
    std::string expected =
        whole_file({}, repeat("\tmov eax,1\n\tmov dword [A],eax\n", statements), SIG + pool({"A"}));
    expected.replace(expected.find("in.bas"), 6, "long.bas");
    EXPECT_TRUE(read_file(dir + "/out.asm") == expected);
}

} // namespace
