// -faccount: the compiler's account of what it read on standard error, one line to an event,
// with the output file and standard output those of the compile without it.

#include "compile.h"

#include <gtest/gtest.h>

namespace {

struct account_case {
    const char *name;
    std::string source;
    std::string err; // the whole account
};

// Every kind of event in one program that compiles: the names a statement begins with, those an
// expression reads, the blocks and their closers (ELSE among them), an ASM block and an INCLUDE
// of a name with an extension; names at a line's end stand on their own line.
account_case whole_program() {
    return {
        "whole_program",
        "INCLUDE math.inc\nFUNCTION Sq(1)\n $0=$1*$1\nEND\nDIM A(3)\nFOR I=1 TO 3\n"
        " A[I]=SQ(I)\nNEXT\nIF I EQ 4 THEN\n GOSUB L\nELSE\n GOTO L\nENDIF\nHALT\n"
        "LABEL L\nASMBEGIN\n nop\nASMEND\nRETURN\n",
        "statement 1:1\nkeyword 1:1 INCLUDE\ninclude 1:9 MATH.INC\n"
        "statement 2:1\nkeyword 2:1 FUNCTION\nopen 2:1 FUNCTION\ndefine 2:10 function SQ\n"
        "warning 2 the main program runs into FUNCTION SQ here: put END or HALT before the "
        "functions\n"
        "statement 3:2\nstatement 4:1\nkeyword 4:1 END\nclose 4:1 END\n"
        "statement 5:1\nkeyword 5:1 DIM\ndefine 5:5 array A\n"
        "statement 6:1\nkeyword 6:1 FOR\nopen 6:1 FOR\ndefine 6:5 variable I\n"
        "statement 7:2\nuse 7:2 array A\nuse 7:4 variable I\nuse 7:7 call SQ\n"
        "use 7:10 variable I\narguments 7:7 SQ 1\nstatement 8:1\nkeyword 8:1 NEXT\nclose 8:1 NEXT\n"
        "statement 9:1\nkeyword 9:1 IF\nopen 9:1 IF\nuse 9:4 variable I\n"
        "statement 9:11\nkeyword 9:11 THEN\nstatement 10:2\nkeyword 10:2 GOSUB\n"
        "use 10:8 label L\nstatement 11:1\nkeyword 11:1 ELSE\nclose 11:1 ELSE\n"
        "statement 12:2\nkeyword 12:2 GOTO\nuse 12:7 label L\n"
        "statement 13:1\nkeyword 13:1 ENDIF\nclose 13:1 ENDIF\n"
        "statement 14:1\nkeyword 14:1 HALT\nstatement 15:1\nkeyword 15:1 LABEL\n"
        "define 15:7 label L\nstatement 16:1\nkeyword 16:1 ASMBEGIN\nopen 16:1 ASMBEGIN\n"
        "close 18:1 ASMEND\nstatement 19:1\nkeyword 19:1 RETURN\n"};
}

const account_case cases[] = {
    whole_program(),
    // the stop stands at the look-ahead: the blank after the name, not the next line
    {"stop_at_lookahead", "A=1\nB \n",
     "statement 1:1\ndefine 1:1 variable A\n"
     "statement 2:1\ndefine 2:1 variable B\n"
     "stop 2:2 '=' expected\n"},
    // a message with its own line end, and a stop at the end of the text
    {"stop_with_line_end", "WHILE",
     "statement 1:1\nkeyword 1:1 WHILE\n"
     "stop 1:6 Token 'WHILE' is not yet supported\n"},
    // a warning names its line only, and comes where the compiler found it
    {"warnings_and_a_stop_in_include", "FUNCTION F(0)\nEND\nX=F(1)\nINCLUDE A.\x01",
     "statement 1:1\nkeyword 1:1 FUNCTION\nopen 1:1 FUNCTION\ndefine 1:10 function F\n"
     "warning 1 the main program runs into FUNCTION F here: put END or HALT before the "
     "functions\n"
     "statement 2:1\nkeyword 2:1 END\nclose 2:1 END\nstatement 3:1\ndefine 3:1 variable X\n"
     "use 3:3 call F\nwarning 3 FUNCTION F takes 0 arguments, this call passes 1\n"
     "arguments 3:3 F 1\n"
     "statement 4:1\nkeyword 4:1 INCLUDE\nstop 4:11 Name expected\n"},
};

class Account : public ::testing::TestWithParam<account_case> {};

TEST_P(Account, IsWrittenToStandardErrorAlone) {
    const account_case &c = GetParam();
    std::string dir = make_temp_dir();
    compile_result with = compile_in(dir, c.source, {"-fwarnings", "-faccount"});
    EXPECT_EQ(with.run.err, c.err);
    compile_result without = compile_in(make_temp_dir(), c.source, {"-fwarnings"});
    EXPECT_EQ(with.run.out, without.run.out);
    EXPECT_EQ(with.run.status, without.run.status);
    EXPECT_EQ(with.has_output, without.has_output);
    EXPECT_EQ(with.output, without.output); // the banner does not list it either
}

INSTANTIATE_TEST_SUITE_P(Cases, Account, ::testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
