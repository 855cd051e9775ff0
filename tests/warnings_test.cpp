// -fwarnings: each likely mistake gets its warning line at its zero-based line, and the output
// file is the one the compiler writes without the option, byte for byte.

#include "compile.h"

#include <gtest/gtest.h>

namespace {

struct warning_case {
    const char *name;
    std::string source;
    std::string out; // the whole of standard output
};

const std::string RUNS_INTO = "the main program runs into FUNCTION F here: put END or HALT before "
                              "the functions\n";
const std::string ADDRESSES = "a string's value is the address of its text, so this IF compares "
                              "addresses, not text: STRCOMP(A,B) EQ 0 (INCLUDE MEMORY.INC) tells "
                              "whether two texts are the same\n";
const std::string SIGNED = "PRINTINT(n) (INCLUDE FORMAT.INC) prints a number with its sign\n";
const std::string NEVER_BELOW = "this comparison never holds: numbers are unsigned here, so none "
                                "is below 0; " +
                                SIGNED;
const std::string ALWAYS_ABOVE = "this comparison always holds: numbers are unsigned here, so "
                                 "every one is 0 or above; " +
                                 SIGNED;
const std::string COUNT_DOWN = "FOR only counts up; to count down, set the variable and use "
                               "LABEL, IF and GOTO\n";
const std::string GOSUB_LABEL = "which GOSUB calls: put END before it, so that only GOSUB "
                                "reaches it and its RETURN has a GOSUB to return to\n";
const std::string END_IF = "END IF is written ENDIF here, one word: this reads as END, then the "
                           "start of another IF\n";
const std::string ARRAY_CALL = "V is an array: its elements are V[0] to V[2], in brackets; "
                               "V(...) calls a FUNCTION\n";
const std::string RESULT_CHANGED = "this statement changes the result that $0= set: FUNCTION F "
                                   "returns what eax holds at its end, so make $0= its last "
                                   "statement\n";

// Calls of F with no argument and of G with its two, alternating on lines of their own, all
// before the two definitions: more calls than the first room kept for them, each F call warned
// of at its line, in order, and none of G's.
warning_case many_calls_before_definitions() {
    warning_case c = {"many_calls_before_definitions", "", ""};
    for (int i = 0; i < 100; i++) {
        c.source += i % 2 ? "Y=G(1,2)\n" : "X=F()\n";
        if (i % 2 == 0)
            c.out += "Warning (Line " + std::to_string(i) +
                     "): FUNCTION F takes 1 argument, this call passes 0\n";
    }
    c.source += "HALT\nFUNCTION F(1)\nEND\nFUNCTION G(2)\nEND\n";
    return c;
}

// IF and FOR in turn, a line each, as deep as blocks may nest and none closed: every one is warned
// of at its own line with its own kind, the innermost first.
warning_case deepest_blocks_open_at_end() {
    warning_case c = {"deepest_blocks_open_at_end", "", ""};
    for (int i = 0; i < 1000; i++) c.source += i % 2 ? "FOR I=1 TO 2\n" : "IF A EQ 1\n";
    for (int i = 999; i >= 0; i--)
        c.out += "Warning (Line " + std::to_string(i) +
                 "): " + (i % 2 ? "FOR without NEXT: its loop" : "IF without ENDIF: its block") +
                 " runs to the end of the file\n";
    return c;
}

std::vector<warning_case> warning_cases() {
    return {
        many_calls_before_definitions(),
        deepest_blocks_open_at_end(),
        {"none", "A=1\nHALT\nFUNCTION F(1)\n$0=$1\nEND\nB=F(2)\n", ""},
        {"if_open_at_end", "A=1\nIF A EQ 1 THEN\nB=2\n",
         "Warning (Line 1): IF without ENDIF: its block runs to the end of the file\n"},
        {"else_part_open_at_end", "IF A EQ 1 THEN B=1\nELSE\nB=2\n",
         "Warning (Line 0): IF without ENDIF: its block runs to the end of the file\n"},
        {"nested_blocks_open_inside_out", "FOR I=1 TO 3\n  IF I EQ 2\n",
         "Warning (Line 1): IF without ENDIF: its block runs to the end of the file\n"
         "Warning (Line 0): FOR without NEXT: its loop runs to the end of the file\n"},
        {"function_open_at_end", "HALT\nFUNCTION F(0)\n$0=1\n",
         "Warning (Line 1): FUNCTION F without END: its body runs to the end of the file\n"},
        {"function_first_in_program", "FUNCTION F(0)\nEND\nHALT\n",
         "Warning (Line 0): " + RUNS_INTO},
        {"function_after_main_code", "A=1\n\nFUNCTION F(0)\nEND\n",
         "Warning (Line 2): " + RUNS_INTO},
        {"function_after_label", "HALT\nLABEL X\nFUNCTION F(0)\nEND\n",
         "Warning (Line 2): " + RUNS_INTO},
        {"function_after_if_that_halts_on_one_path", "IF A EQ 1 THEN HALT ENDIF FUNCTION F(0) END",
         "Warning (Line 0): " + RUNS_INTO},
        // an ELSE part with no statement of its own runs on, though the THEN part jumps away
        {"function_after_else_that_runs_on",
         "IF A EQ 1 THEN\nGOTO M\nELSE\nREM carry on\nENDIF\nFUNCTION F(0)\nEND\nLABEL M\n",
         "Warning (Line 5): " + RUNS_INTO},
        // a GOTO that skips statements leaves them to run on into the function when reached
        {"function_after_statements_a_goto_skips", "GOTO M\nA=1\nFUNCTION F(0)\nEND\nLABEL M\n",
         "Warning (Line 2): " + RUNS_INTO},
        {"function_after_goto_and_block_on_one_line",
         "A=1 GOTO M B=1 IF A EQ 1 THEN B=2 ENDIF FUNCTION F(0) END LABEL M\n",
         "Warning (Line 0): " + RUNS_INTO},
        // nothing runs into these: each stands after a jump, the end or another function
        {"functions_after_end_goto_and_halting_if",
         "GOTO M\nFUNCTION F(0)\nEND\nFUNCTION G(0)\nEND\nLABEL M\nIF A EQ 1 THEN HALT ELSE END "
         "ENDIF\nFUNCTION H(0)\nEND\n",
         ""},
        {"call_after_definition", "HALT\nFUNCTION F(2)\nEND\nA=F(1)\nF(1,2,3)\nB=F(4,5)\n",
         "Warning (Line 3): FUNCTION F takes 2 arguments, this call passes 1\n"
         "Warning (Line 4): FUNCTION F takes 2 arguments, this call passes 3\n"},
        {"call_before_definition", "A=F()\nB=F(1)\nHALT\nFUNCTION F(1)\nEND\n",
         "Warning (Line 0): FUNCTION F takes 1 argument, this call passes 0\n"},
        {"call_of_undefined_name", "INCLUDE RUNTIME.INC\nPRINTNUM(1,2)\n", ""},
        {"exit_inside_if", "HALT\nFUNCTION F(1)\nIF $1 EQ 0 THEN\n  EXIT\nENDIF\nEND\n",
         "Warning (Line 3): EXIT inside an IF ends the IF's part, not FUNCTION F: the IF's ENDIF "
         "then ends the function, and what follows it is main-program code\n"},
        {"exit_inside_for", "HALT\nFUNCTION F(0)\nFOR I=1 TO 3 EXIT NEXT\nEND\n",
         "Warning (Line 2): EXIT inside a FOR ends the loop's body, not FUNCTION F: the loop's "
         "NEXT then ends the function, and what follows it is main-program code\n"},
        {"exit_in_body", "HALT\nFUNCTION F(0)\n$0=1\nEXIT\n", ""},
        {"result_changed_after", "HALT\nFUNCTION F(1)\n$0=$1*2\nX=77\nEND\n",
         "Warning (Line 3): " + RESULT_CHANGED},
        {"result_changed_by_a_call", "HALT\nFUNCTION F(1)\n$0=$1\nPRINTNUM($1)\nEND\n",
         "Warning (Line 3): " + RESULT_CHANGED},
        // the comparison runs on the path where the IF's $0= does not
        {"result_changed_by_a_parameter_store", "HALT\nFUNCTION F(1)\n$0=$1\n$1=0\nEND\n",
         "Warning (Line 3): " + RESULT_CHANGED},
        {"result_changed_by_an_if", "HALT\nFUNCTION F(1)\n$0=1\nIF $1 EQ 2 THEN $0=2 ENDIF\nEND\n",
         "Warning (Line 3): " + RESULT_CHANGED},
        {"result_changed_on_one_path",
         "HALT\nFUNCTION F(1)\nIF $1 EQ 2 THEN\n$0=2\nX=1\nELSE\n$0=3\nENDIF\nEND\n",
         "Warning (Line 4): " + RESULT_CHANGED},
        {"result_changed_by_loop_test", "HALT\nFUNCTION F(0)\nFOR I=1 TO 3\n$0=I\nNEXT\nEND\n",
         "Warning (Line 2): " + RESULT_CHANGED},
        {"result_set_last", "HALT\nFUNCTION F(1)\nX=$1 IF X EQ 1 THEN X=2 ENDIF $1=X $0=X\nEND\n",
         ""},
        {"result_set_on_every_path",
         "HALT\nFUNCTION F(1)\n$0=0\nIF $1 EQ 2 THEN\nX=1 $0=2\nELSE\n$0=3\nENDIF\nEND\n", ""},
        // a string compared as a number: a literal, or a variable whose last assignment (in the
        // text) gave it one, directly or through another variable; 0 asks whether it has one
        {"string_compared",
         "A=\"YES\"\nIF A EQ \"YES\" THEN X=1 ENDIF\nB=A\nIF 5 LW B THEN X=1 ENDIF\n"
         "IF B NE 0 THEN X=1 ENDIF\nB=7\nIF B EQ 7 THEN X=1 ENDIF\nIF \"N\" NE A THEN X=1 ENDIF\n",
         "Warning (Line 1): " + ADDRESSES + "Warning (Line 3): " + ADDRESSES +
             "Warning (Line 7): " + ADDRESSES},
        {"string_address_used_otherwise",
         "S=\"AB\"\nIF PEEKB(S) EQ 65 THEN X=1 ENDIF\nIF S+1 EQ T ENDIF\n", ""},
        // comparisons the unsigned numbers decide, on either side; a negative constant in an
        // ordering comparison is a huge number; equality with one is fine
        {"unsigned_comparisons",
         "IF X LW 0 ENDIF\nIF X BE 0 ENDIF\nIF 0 BG X ENDIF\nIF 0 LE X ENDIF\nIF X BG -1 ENDIF\n"
         "IF -5 LE X ENDIF\nIF X EQ -1 ENDIF\nIF X LW 1 ENDIF\nIF X LE 0 ENDIF\nIF 0 LW X ENDIF\n",
         "Warning (Line 0): " + NEVER_BELOW + "Warning (Line 1): " + ALWAYS_ABOVE +
             "Warning (Line 2): " + NEVER_BELOW + "Warning (Line 3): " + ALWAYS_ABOVE +
             "Warning (Line 4): numbers are unsigned here: -1 stands for 4294967295, above every "
             "positive number, so this comparison does not test the sign; " +
             SIGNED +
             "Warning (Line 5): numbers are unsigned here: -5 stands for 4294967291, above every "
             "positive number, so this comparison does not test the sign; " +
             SIGNED},
        {"for_never_runs",
         "FOR I=10 TO 1\nNEXT\nFOR I=-1 TO 5 NEXT\nFOR I=0x10 TO 15 NEXT\nFOR I=1 TO 1 NEXT\n"
         "FOR I=10 TO N NEXT\nFOR I=(3) TO 2 NEXT\nFOR I=3+0 TO 2 NEXT\nFOR I=2*3 TO 2 NEXT\n",
         "Warning (Line 0): this loop never runs: its start 10 is above its limit 1, and " +
             COUNT_DOWN +
             "Warning (Line 2): this loop never runs: its start -1 is 4294967295 here (numbers "
             "are unsigned), above its limit 5, and " +
             COUNT_DOWN +
             "Warning (Line 3): this loop never runs: its start 16 is above its limit 15, and " +
             COUNT_DOWN +
             "Warning (Line 6): this loop never runs: its start 3 is above its limit 2, and " +
             COUNT_DOWN},
        // the warning names the line of the call, not of the statement it stands in
        {"print_routine_swapped",
         "PRINTNUM(\"HI\")\nS=\"A\"\nX=1+\nPRINTNUM(S)\nPRINTSTR(65)\nPRINTSTR(S) PRINTNUM(7) "
         "PRINTSTR(S+1) PRINTNUM(PRINTSTR(S))\n",
         "Warning (Line 0): PRINTNUM prints a number, and a string's value is its address: "
         "PRINTSTR prints its text\n"
         "Warning (Line 3): PRINTNUM prints a number, and a string's value is its address: "
         "PRINTSTR prints its text\n"
         "Warning (Line 4): PRINTSTR prints the text at an address, and 65 is a number: "
         "PRINTNUM(65) prints it\n"},
        // the main program runs into a GOSUB's LABEL, the GOSUB before it or after it
        {"main_program_runs_into_gosub_label",
         "LABEL R\nX=2\nRETURN\nGOSUB P\nX=1\nLABEL P\nRETURN\nGOSUB R\n",
         "Warning (Line 5): the main program runs into LABEL P here, " + GOSUB_LABEL +
             "Warning (Line 0): the main program runs into LABEL R here, " + GOSUB_LABEL},
        {"gosub_labels_after_end_or_goto",
         "GOSUB P\nGOTO M\nLABEL Q\nRETURN\nLABEL M\nGOSUB Q\nEND\nLABEL P\nRETURN\n"
         "FUNCTION F(0)\nGOSUB S\nLABEL S\nEND\n",
         ""},
        // END IF on one line, in the main program and in a FUNCTION; END IFFY is left alone
        {"end_if_of_another_basic", "IF A EQ 1 THEN\nB=1\nEND  IF\n",
         "Warning (Line 2): " + END_IF + "Error (Line 3): Digit expected\n"},
        {"end_if_in_a_function", "HALT\nFUNCTION F(0)\nEND\tif A EQ 0 ENDIF\nEND IFFY=1\nEND\n",
         "Warning (Line 2): " + END_IF},
        // a DIMmed name called as a FUNCTION, in a statement and in an expression; a call
        // before the DIM is not known to be one
        {"array_called", "X=V(1)\nDIM V(3)\nV(0)\nY=1+V(2)\nV[1]=2\n",
         "Warning (Line 2): " + ARRAY_CALL + "Warning (Line 3): " + ARRAY_CALL},
        {"then_without_if", "A=1\nTHEN\n", "Warning (Line 1): THEN without IF\n"},
        // warnings come before the error that ends the run
        {"warning_then_error", "A=1 THEN\nB=)\n",
         "Warning (Line 0): THEN without IF\nError (Line 1): Digit expected\n"},
    };
}

class Warnings : public testing::TestWithParam<warning_case> {};

// The whole of standard output with the option; without it the same file and no warning.
TEST_P(Warnings, WholeOutputAndSameFile) {
    const warning_case &c = GetParam();
    compile_result with = compile_source(c.source, {"-fwarnings"});
    compile_result without = compile_source(c.source);
    EXPECT_EQ(with.run.out, c.out);
    EXPECT_EQ(with.run.err, "");
    EXPECT_EQ(with.run.status, without.run.status);
    EXPECT_EQ(with.output, without.output);
    EXPECT_EQ(without.run.out.find("Warning"), std::string::npos) << without.run.out;
}

INSTANTIATE_TEST_SUITE_P(Programs, Warnings, testing::ValuesIn(warning_cases()),
                         [](const testing::TestParamInfo<warning_case> &i) {
                             return i.param.name;
                         });

// With every other option too, the file is the one without -fwarnings (or its abbreviation),
// whose banner does not list it.
TEST(Warnings, FileUnchangedWithEveryOption) {
    const std::string source = "FUNCTION F(1)\n$0=$1 X=1\nA=F(1,2)\nIF A EQ 1\nDIM V(3) V[1]=2\n";
    for (std::string other :
         {"-fnasm-syntax", "-fequ-vars", "-fclear-pool", "-fdos-app", "-flibrary", "-fsource-lines",
          "-fbounds-check", "-foverflow-check"}) {
        for (std::string warnings : {"-fwarnings", "-fw"}) {
            compile_result with = compile_source(source, {warnings, other});
            compile_result without = compile_source(source, {other});
            ASSERT_EQ(with.run.status, 0) << with.run.out;
            EXPECT_NE(with.run.out, "");
            EXPECT_EQ(with.output, without.output) << warnings << " " << other;
        }
    }
    EXPECT_EQ(compile_source(source, {"-fwarnings"}).output, compile_source(source).output);
}

} // namespace
