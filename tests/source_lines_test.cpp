// Errors and faults at the BASIC line: the compiler's diagnostics, the assemblers' errors with
// their hints, the faults of a running program (inside a FUNCTION and inside a library routine
// too), and the line trace; for both syntaxes and both targets.

#include "compile.h"

#include <gtest/gtest.h>

namespace {

const std::string RUNNER = CORVEX_RUN_PATH;
const std::string LIB = std::string(CORVEX_SOURCE_DIR) + "/lib/";

struct mapped_case {
    std::string name;
    std::string source;
    int status;
    std::string err; // the whole of standard error, with "@LIB@" for the library's folder
    bool dos_too = true;
    bool nasm_too = true;
    std::string mine_inc = ""; // MINE.INC beside the program, when not empty
    bool fasm_too = true;
};

void PrintTo(const mapped_case &c, std::ostream *os) {
    *os << c.name;
}

std::vector<mapped_case> mapped_cases() {
    const std::string gp = "general protection fault (privileged instruction or bad segment)";
    const std::string x157(157, 'x');
    return {
        {"compile_error_first_line", "A=)\nB=1\n", 69,
         "p.bas:1: error: Digit expected\n    1 | A=)\n"},
        {"compile_error_middle_line", "A=1\nIF A XY 2\nB=1\n", 69,
         "p.bas:2: error: Unknown if type XY. (EQ ==, NE !=, BG >, LW <, BE >=, LE <=)\n"
         "    2 | IF A XY 2\n"},
        // the scanner notices the missing operand at the end of the last line
        {"compile_error_last_line", "A=1\nB=2\nC=", 69,
         "p.bas:3: error: Digit expected\n    3 | C=\n"},
        {"compile_error_control_bytes_shown_safely", "A=1\n\x1b[2J\x7f\x1f B=)", 69,
         "p.bas:2: error: Name expected\n    2 | ?[2J?? B=)\n"},
        // C1 controls (as UTF-8 and as a byte alone) and a right-to-left override, with a
        // warning at the line for the override
        {"compile_error_terminal_controls_shown_safely",
         "A=1\n\xc2\x9b"
         "2J\x9b\xe2\x80\xae B=)",
         69,
         "p.bas:2: warning: a bidirectional control (U+202E) in this line: it may show in an "
         "order other than the one it is compiled in\n    2 | ?2J?? B=)\n"
         "p.bas:2: error: Name expected\n    2 | ?2J?? B=)\n"},
        {"compile_error_crlf_line", "A=1\r\nB=)\r\n", 69,
         "p.bas:2: error: Digit expected\n    2 | B=)\n"},
        // a line is shown whole up to 160 characters, and cut after them
        {"compile_error_line_of_160_characters", "A=)" + x157, 69,
         "p.bas:1: error: Digit expected\n    1 | A=)" + x157 + "\n"},
        {"compile_error_line_of_161_characters", "A=)" + x157 + "y", 69,
         "p.bas:1: error: Digit expected\n    1 | A=)" + x157 + "...\n"},
        {"notices_before_an_error", "THEN THEN A=)", 69,
         "p.bas:1: warning: THEN without IF\n    1 | THEN THEN A=)\n"
         "p.bas:1: warning: THEN without IF\n    1 | THEN THEN A=)\n"
         "p.bas:1: error: Digit expected\n    1 | THEN THEN A=)\n"},
        // a LABEL never declared is told in the program's words, with no name of the compiler's
        {"assembler_undefined_label", "A=1\nGOTO nowhere\n", 69,
         "p.bas:2: error: no LABEL NOWHERE in the program\n    2 | GOTO nowhere\n"},
        {"assembler_misspelt_label", "A=1\nGOSUB FINSHED\nHALT\nLABEL FINISHED\nRETURN\n", 69,
         "p.bas:2: error: no LABEL FINSHED in the program\n    2 | GOSUB FINSHED\n"
         "      = hint: LABEL FINISHED at line 4?\n"},
        {"assembler_array_without_dim", "A=1\nX=V[A]\n", 69,
         "p.bas:2: error: the assembler says: @UNDEF(V)@\n    2 | X=V[A]\n"
         "      = generated: mov eax,[V+eax*4]\n"
         "      = hint: V is used as an array, but no DIM declares it: DIM V(n) before its first "
         "use, n the number of its elements\n"},
        {"assembler_missing_include", "A=1\nPRINTNUM(A)\n", 69,
         "p.bas:2: error: the assembler says: @UNDEF(PRINTNUM)@\n    2 | PRINTNUM(A)\n"
         "      = generated: call PRINTNUM\n"
         "      = hint: PRINTNUM is in RUNTIME.INC: INCLUDE RUNTIME.INC\n"},
        // the library file that has the routine, though another one is included
        {"assembler_routine_of_another_file", "INCLUDE RUNTIME.INC\nPRINTNUM(MIN(1,2))\n", 69,
         "p.bas:2: error: the assembler says: @UNDEF(MIN)@\n    2 | PRINTNUM(MIN(1,2))\n"
         "      = generated: call MIN\n      = hint: MIN is in MATH.INC: INCLUDE MATH.INC\n"},
        {"assembler_misspelt_routine", "INCLUDE RUNTIME.INC\nPRINTNUN(1)\n", 69,
         "p.bas:2: error: the assembler says: @UNDEF(PRINTNUN)@\n    2 | PRINTNUN(1)\n"
         "      = generated: call PRINTNUN\n      = hint: PRINTNUN is no FUNCTION of the program "
         "and no routine of the library: PRINTNUM?\n"},
        {"assembler_misspelt_function",
         "GOTO M\nFUNCTION DOUBLE(1)\n$0=$1*2\nEND\nLABEL M\n"
         "X=DUBLE(3)\n",
         69,
         "p.bas:6: error: the assembler says: @UNDEF(DUBLE)@\n    6 | X=DUBLE(3)\n"
         "      = generated: call DUBLE\n      = hint: DUBLE is no FUNCTION of the program and "
         "no routine of the library: DOUBLE?\n"},
        // nothing guessed where nothing has the name
        {"assembler_name_nobody_defines", "INCLUDE RUNTIME.INC\nX=FOO(1)\n", 69,
         "p.bas:2: error: the assembler says: @UNDEF(FOO)@\n    2 | X=FOO(1)\n"
         "      = generated: call FOO\n      = hint: FOO is no FUNCTION of the program and no "
         "routine of the library\n"},
        // a file no folder has: the INCLUDE makes no code at its line, so the message has none
        {"assembler_include_file_not_found", "INCLUDE NOPE.INC\nA=1\n", 69,
         "p.bas: error: the assembler says: @NOT_FOUND@\n      = generated: @INCLUDE_LINE@\n"},
        {"assembler_register_name", "A=1\nCH=5\n", 69,
         "p.bas:2: error: the assembler says: @REG@\n    2 | CH=5\n"
         "      = generated: mov dword [CH],eax\n"
         "      = hint: CH is the name of an x86 register: rename it in the program\n"},
        // the clash is in the variable pool; the message names the line that uses the name, not
        // the frame's line above it that defines the name first (the Corvex header's entry)
        {"assembler_frame_label", "A=1\nAPP_START=5\n", 69,
         "p.bas:2: error: the assembler says: @REDEF(APP_START)@\n    2 | APP_START=5\n"
         "      = generated: @POOL_LINE@\n"
         "      = hint: APP_START is one of the compiler's own labels: rename it in the program\n",
         false},
        {"assembler_compiler_label", "A=2\nL1=5\nIF L1 EQ 5 ENDIF\n", 69,
         "p.bas:2: error: the assembler says: @REDEF(L1)@\n    2 | L1=5\n"
         "      = generated: @POOL_LINE@\n"
         "      = hint: L1 is one of the compiler's own labels: rename it in the program\n"},
        {"compile_error_tab_shown_as_a_blank", "A=1\n\tB=)\n", 69,
         "p.bas:2: error: Digit expected\n    2 |  B=)\n"},
        // names that clash in the variable pool, named at the line that uses them first
        {"assembler_variable_named_like_a_routine", "INCLUDE RUNTIME.INC\nPRINTNUM=1\n", 69,
         "p.bas:2: error: the assembler says: @REDEF(PRINTNUM)@\n    2 | PRINTNUM=1\n"
         "      = generated: @POOL_LINE@\n"
         "      = hint: PRINTNUM is defined twice: a variable, an array, a FUNCTION or an "
         "INCLUDEd routine share the name\n"},
        {"assembler_variable_named_like_an_array", "DIM A(2)\nA=1\n", 69,
         "p.bas:2: error: the assembler says: @REDEF(A)@\n    2 | A=1\n"
         "      = generated: @POOL_LINE@\n"
         "      = hint: A is defined twice: a variable, an array, a FUNCTION or an INCLUDEd "
         "routine share the name\n"},
        {"assembler_variable_named_like_a_function", "GOTO M\nFUNCTION A(0)\nEND\nLABEL M\nA=1\n",
         69,
         "p.bas:2: error: the assembler says: @REDEF(A)@\n    2 | FUNCTION A(0)\n"
         "      = generated: @POOL_LINE@\n"
         "      = hint: A is defined twice: a variable, an array, a FUNCTION or an INCLUDEd "
         "routine share the name\n"},
        {"assembler_string_label", "_LC0=1\n", 69,
         "p.bas:1: error: the assembler says: @REDEF(_LC0)@\n    1 | _LC0=1\n"
         "      = generated: @POOL_LINE@\n"
         "      = hint: _LC0 is one of the compiler's own labels: rename it in the program\n"},
        {"assembler_register_in_the_pool", "EAX=1\n", 69,
         "p.bas:1: error: the assembler says: @REG@\n    1 | EAX=1\n"
         "      = generated: @POOL_LINE@\n"
         "      = hint: EAX is the name of an x86 register: rename it in the program\n"},
        // fasm's words for an instruction used as a name (nasm takes it as a name)
        {"assembler_reserved_word", "MOV=1\n", 69,
         "p.bas:1: error: the assembler says: reserved word used as symbol\n    1 | MOV=1\n"
         "      = generated: mov dword [MOV],eax\n"
         "      = hint: MOV is a reserved word of the assembler (an instruction or a register): "
         "rename it in the program\n",
         true, false},
        // a fault in a macro's code is at the line that invoked it, through nested macros too
        {"fault_in_a_macro_at_its_invocation",
         "A=1\nASMBEGIN\nmacro boom\n{\n nop\n ud2\n}\nmacro twice\n{\n nop\n boom\n}\n"
         "ASMEND\nB=2\nASMBEGIN\n twice\nASMEND\nC=3\n",
         66, "p.bas:16: error: invalid instruction (eip @EIP@)\n   16 |  twice\n", true, false},
        {"fault_in_a_nasm_macro_at_its_invocation",
         "A=1\nASMBEGIN\n%macro boom 0\n nop\n ud2\n%endmacro\n%macro twice 0\n nop\n boom\n"
         "%endmacro\nASMEND\nB=2\nASMBEGIN\n twice\nASMEND\nC=3\n",
         66, "p.bas:14: error: invalid instruction (eip @EIP@)\n   14 |  twice\n", true, true, "",
         false},
        {"fault_divide", "REM x\nB=0\nA=10/B\n", 66,
         "p.bas:3: error: divide error (eip @EIP@)\n    3 | A=10/B\n"},
        {"fault_memory", "DIM V(1)\nX=V[1000000000]\n", 66,
         "p.bas:2: error: read of 4 bytes at @ADDR@, outside the program's memory (eip @EIP@)\n"
         "    2 | X=V[1000000000]\n",
         false},
        {"fault_privileged", "A=1\nASMBEGIN\n nop\n cli\nASMEND\n", 66,
         "p.bas:4: error: " + gp + " (eip @EIP@)\n    4 |  cli\n", false},
        {"fault_invalid_instruction", "A=1\nASMBEGIN\n ud2\nASMEND\n", 66,
         "p.bas:3: error: invalid instruction (eip @EIP@)\n    3 |  ud2\n"},
        {"fault_unsupported_call", "ASMBEGIN\n int 0x41\nASMEND\n", 67,
         "p.bas:2: error: unsupported interrupt 0x41 (eip @EIP@)\n    2 |  int 0x41\n"},
        {"fault_budget", "LABEL top\nGOTO top\n", 68,
         "p.bas:2: error: instruction budget of 5000 used up (eip @EIP@)\n    2 | GOTO top\n"
         "      = hint: the program did not end within its budget, so it looks like an endless "
         "loop (a GOTO back with no IF that leaves the loop); if it only needs longer, "
         "--max-insns N lets it run N instructions\n"},
        {"fault_in_function", "GOTO main\nFUNCTION F(1)\n  $0=100/$1\nEND\nLABEL main\nX=F(0)\n",
         66,
         "p.bas:3: error: divide error (eip @EIP@)\n    3 |   $0=100/$1\n      = in FUNCTION F\n"},
        // a wild pointer handed to a library routine: the routine, and the line that called it
        {"fault_in_library_routine", "INCLUDE RUNTIME.INC\nP=268435456\nPRINTSTR(P)\n", 66,
         "p.bas:3: error: read of 1 bytes at 0x10000000, outside the program's memory "
         "(eip @EIP@)\n    3 | PRINTSTR(P)\n"
         "      = in PRINTSTR at @LIB@RUNTIME.INC:@N@, called from this line\n",
         false},
        // the call is the last instruction of its line: the line named is the call's, not the
        // one its return address starts
        // a routine of a file in the program's own folder is named as the program names it
        {"fault_in_routine_beside_the_program", "INCLUDE MINE.INC\nA=1\nCRASH()\n", 66,
         "p.bas:3: error: invalid instruction (eip @EIP@)\n    3 | CRASH()\n"
         "      = in CRASH at MINE.INC:2, called from this line\n",
         true, true, "CRASH:\n\tud2\n\tret\n"},
        // the routine is the label the program calls, not an inner label above the fault; one
        // reached from another routine is the nearest label
        {"fault_below_an_inner_label", "INCLUDE MINE.INC\nA=1\nCRASH()\nOUTER()\n", 66,
         "p.bas:3: error: invalid instruction (eip @EIP@)\n    3 | CRASH()\n"
         "      = in CRASH at MINE.INC:4, called from this line\n",
         true, true,
         "CRASH:\n\tnop\nCRASH_INNER:\n\tud2\n\tret\nOUTER:\n\tcall CRASH_INNER\n\tret\n"},
        {"fault_in_a_routine_called_by_a_routine", "INCLUDE MINE.INC\nA=1\nOUTER()\n", 66,
         "p.bas:3: error: invalid instruction (eip @EIP@)\n    3 | OUTER()\n"
         "      = in CRASH_INNER at MINE.INC:4, called from this line\n",
         true, true,
         "CRASH:\n\tnop\nCRASH_INNER:\n\tud2\n\tret\nOUTER:\n\tcall CRASH_INNER\n\tret\n"},
        // a routine with a frame of its own hides its caller: the routine and its line alone
        {"fault_in_a_routine_with_its_own_frame", "INCLUDE MINE.INC\nA=1\nCRASH()\n", 66,
         "p.bas: error: invalid instruction (eip @EIP@)\n      = in CRASH at MINE.INC:5\n", true,
         true, "CRASH:\n\tpush ebp\n\tmov ebp,esp\n\tpush 0\n\tud2\n"},
        // a caller in the included file itself names no line of the program
        {"fault_in_a_routine_called_from_an_included_frame", "INCLUDE MINE.INC\nA=1\nOUTER()\n", 66,
         "p.bas: error: invalid instruction (eip @EIP@)\n      = in CRASH at MINE.INC:2\n", true,
         true,
         "CRASH:\n\tud2\n\tret\nOUTER:\n\tpush ebp\n\tmov ebp,esp\n\tcall CRASH\n\tpop "
         "ebp\n\tret\n"},
        // the second of two included files (nasm's listing marks both at the same depth)
        {"fault_in_the_second_included_file",
         "INCLUDE RUNTIME.INC\nINCLUDE MINE.INC\nA=1\nCRASH()\n", 66,
         "p.bas:4: error: invalid instruction (eip @EIP@)\n    4 | CRASH()\n"
         "      = in CRASH at MINE.INC:2, called from this line\n",
         true, true, "CRASH:\n\tud2\n\tret\n"},
        {"fault_in_routine_called_last_on_its_line",
         "INCLUDE RUNTIME.INC\nP=268435456\nASMBEGIN\n push dword [P]\n push ebp\n"
         " mov ebp,esp\n\tcall PRINTSTR\nASMEND\nA=1\n",
         66,
         "p.bas:7: error: read of 1 bytes at 0x10000000, outside the program's memory "
         "(eip @EIP@)\n    7 |  call PRINTSTR\n"
         "      = in PRINTSTR at @LIB@RUNTIME.INC:@N@, called from this line\n",
         false},
        // code in the last variable of the pool, run by a jump: still a place in the program
        // (fasm's account only: nasm's listing gives no end to the pool's last line)
        {"fault_in_the_last_variable", "C=2831\nASMBEGIN\n jmp C\nASMEND\n", 66,
         "p.bas: error: invalid instruction (eip @EIP@) in the code the compiler puts around the "
         "program\n",
         true, false},
        // the frame's exit stub (its cli), reached by jumping past the exit call: no line of the
        // program is blamed
        {"fault_in_frame_code", "A=1\nASMBEGIN\n jmp INTERNAL_app_exit+7\nASMEND\n", 66,
         "p.bas: error: " + gp + " (eip @EIP@) in the code the compiler puts around the program\n",
         false},
    };
}

// expected with its placeholders filled from what the run says where the text is the
// assembler's own or an address: each placeholder matches a stretch without a line end that
// does not begin with a blank.
bool matches(const std::string &expected, const std::string &got) {
    size_t e = 0, g = 0;
    while (e < expected.size()) {
        if (expected[e] == '@') {
            size_t close = expected.find('@', e + 1);
            size_t next = close + 1;
            char until = next < expected.size() ? expected[next] : '\n';
            if (g < got.size() && got[g] == ' ') return false; // no stray blank before the text
            while (g < got.size() && got[g] != until && got[g] != '\n') g++;
            e = next;
            continue;
        }
        if (g >= got.size() || got[g] != expected[e]) return false;
        e++, g++;
    }
    return g == got.size();
}

class Mapped : public testing::TestWithParam<mapped_case> {};

TEST_P(Mapped, FirstLineNamesTheBasicLine) {
    const mapped_case &c = GetParam();
    for (bool nasm : {false, true}) {
        for (bool dos : {false, true}) {
            if ((dos && !c.dos_too) || (nasm && !c.nasm_too) || (!nasm && !c.fasm_too)) continue;
            std::string dir = make_temp_dir();
            write_file(dir + "/p.bas", c.source);
            if (!c.mine_inc.empty()) write_file(dir + "/MINE.INC", c.mine_inc);
            // unchecked, so that an index far outside its array is the machine's own fault
            std::vector<std::string> argv = {RUNNER, "--max-insns", "5000", "--unchecked", "p.bas"};
            if (nasm) argv.push_back("-fnasm-syntax");
            if (dos) argv.push_back("-fdos-app");
            run_result r = run_program(argv, dir);
            EXPECT_EQ(r.status, c.status) << nasm << dos << r.err;
            EXPECT_TRUE(matches(c.err, r.err)) << "nasm " << nasm << " dos " << dos << ":\n"
                                               << r.err;
            EXPECT_EQ(r.err.find("corvex-run-"), std::string::npos) << "a temporary path";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SourceLines, Mapped, testing::ValuesIn(mapped_cases()),
                         [](const testing::TestParamInfo<mapped_case> &i) { return i.param.name; });

// --trace names each line as the program reaches it, and the program's output is unchanged: a
// loop (INCLUDE makes no code, so line 1 is never reached); a FUNCTION, its lines each time it
// is called, the calling line not again when the call returns into it; an IF's lines only when
// its block runs (the last ENDIF makes no code of its own, so it is never reached).
TEST(SourceLines, TraceNamesEachLineReached) {
    struct {
        std::string source, out, trace;
    } table[] = {
        {"INCLUDE RUNTIME.INC\nS=0\nFOR I = 1 TO 3\n  S=S+I\nNEXT\nPRINTNUM(S)\n", "6",
         "p.bas:2\np.bas:3\np.bas:4\np.bas:5\np.bas:4\np.bas:5\np.bas:4\np.bas:5\np.bas:6\n"},
        {"INCLUDE RUNTIME.INC\nGOTO M\nFUNCTION F(1)\n  $0=$1+1\nEND\nLABEL M\n"
         "X=F(1) PRINTNUM(X)\nIF X EQ 2 THEN\n  X=F(X)\nENDIF\nIF X EQ 0 THEN\n  X=F(X)\nENDIF\n",
         "2",
         "p.bas:2\np.bas:7\np.bas:4\np.bas:5\np.bas:8\np.bas:9\np.bas:4\np.bas:5\np.bas:10\n"
         "p.bas:11\n"},
    };
    for (const auto &c : table) {
        for (bool nasm : {false, true}) {
            for (bool dos : {false, true}) {
                std::string dir = make_temp_dir();
                write_file(dir + "/p.bas", c.source);
                std::vector<std::string> plain = {RUNNER, "p.bas"},
                                         traced = {RUNNER, "--trace", "p.bas"};
                for (std::vector<std::string> *v : {&plain, &traced}) {
                    if (nasm) v->push_back("-fnasm-syntax");
                    if (dos) v->push_back("-fdos-app");
                }
                run_result p = run_program(plain, dir), t = run_program(traced, dir);
                EXPECT_EQ(t.status, 0) << t.err;
                EXPECT_EQ(t.out, p.out);
                EXPECT_EQ(p.out, c.out);
                EXPECT_EQ(t.err, c.trace) << nasm << dos << "\n" << c.source;
            }
        }
    }
}

// An image run directly keeps the plain messages.
TEST(SourceLines, ImageKeepsAddressMessages) {
    std::string dir = make_temp_dir();
    write_file(dir + "/p.bas", "B=0\nA=1/B\n");
    ASSERT_EQ(run_program({RUNNER, "-o", "p.img", "p.bas"}, dir).status, 0);
    run_result r = run_program({RUNNER, "p.img"}, dir);
    EXPECT_EQ(r.status, 66);
    EXPECT_EQ(r.err.rfind("corvex-run: divide error at eip 0x", 0), 0u) << r.err;
}

} // namespace
