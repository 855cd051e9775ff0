// Whole-file comparisons: each program's expected output is written by hand from the intended
// output of each construct, never captured from the compiler.

#include "compile.h"
#include "expect.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {

// Compiles small BASIC programs and compares the assembly file the compiler writes, byte for byte,
// with an expected text. A golden_case holds the parts that differ from program to program;
// whole_file puts the frame that belongs to the case's flags around them, and helpers such as ins,
// pool and counter build the recurring pieces. The list of cases feeds two parameterised tests:
// one compares the text, the other runs both assemblers over it. The remaining tests hold the
// frame against stored files and literal strings, check that source-line comments leave the
// assembled image alone, and try very long output and a long file name.
struct golden_case {
    // Becomes part of the test's name, so it must be unique in the list and consist of letters,
    // digits and underscores, as googletest demands of parameter names.
    std::string name;
    // May contain any byte, a zero included: the case for that passes an explicit length of 8,
    // because a plain literal would be cut at the zero and lose the text behind it that the
    // compiler has to ignore.
    std::string source;
    // Given to the compiler and to whole_file alike, so the frame in the expected text follows
    // from the same list. Assembles takes -fnasm-syntax out of it and decides on that one itself.
    std::vector<std::string> flags;
    std::string body;      // the program body between the frame's opening and closing
    std::string data;      // include lines, literals, pool and arrays
    // Compared exactly, so the empty default also claims that the compiler prints nothing.
    // Initialisers are positional: a case that sets assembles has to write this one out first,
    // even when it is empty.
    std::string out = "";  // what the compiler prints (the THEN notice)
    bool assembles = true; // the text is valid for the assemblers as well
};

// Builds the code of six IF blocks with empty bodies, one for each comparison word in the
// six_comparisons case. The order of the jumps must match the order of the words in that source.
std::string six_comparisons_body() {
    // Each jump is the opposite of its comparison, since it is taken to skip the body. After "cmp
    // ebx,eax" the left operand is in ebx, so EQ is left by jne and BG by jbe. BE is left by jb
    // and LESS by ja, which means that both of these hold when the operands are equal. All the
    // order tests are unsigned.
    const char *jumps[] = {"jne", "je", "jbe", "jnb", "jb", "ja"};
    std::string s;
    for (unsigned i = 0; i < 6; i++) {
        // A block owns two label numbers, the odd one for its end and the even one for a failed
        // test. The third block (i = 2) gets end = 5 and els = 6, hence "jbe L6", "jmp L5", "L6:",
        // "L5:".
        unsigned end = 2 * i + 1, els = 2 * i + 2;
        s += ins({"mov eax,dword [A]", "push eax", "mov eax,1", "pop ebx", "cmp ebx,eax"});
        s += "\t" + std::string(jumps[i]) + " L" + std::to_string(els) + "\n";
        // Without an ELSE both labels land at ENDIF, and the jump over the missing ELSE part is
        // still written, so it goes to the very next instruction.
        s += "\tjmp L" + std::to_string(end) + "\nL" + std::to_string(els) + ":\nL" +
             std::to_string(end) + ":\n";
    }
    return s;
}

// The two lines that count one more run into counter k, with the word that says what it counts.
// The jump skips the high half's increment, 6 bytes long in 32-bit code and 5 in 16-bit.
std::string counter(unsigned k, const std::string &kind, bool dos = false) {
    // A counter is 64 bits wide, low half first, so counter k lies at byte 8*k and its high half
    // at 8*k+4: for k = 1 that is 8 and 12. The high half is stepped when the low one wraps to
    // zero. The jump distance counts from the start of the jump, which is 2 bytes long: 2+6 = 8 in
    // 32-bit code and 2+5 = 7 in 16-bit code. The table in a case's data therefore needs two
    // dwords a counter, 24 for the twelve of profile_counters.
    return "\tinc dword [INTERNAL_run_counts+" + std::to_string(8 * k) + "] ; " + kind +
           (dos ? "\n\tjnz $+7" : "\n\tjnz $+8") + "\n\tinc dword [INTERNAL_run_counts+" +
           std::to_string(8 * k + 4) + "]\n";
}

// The test of a line's debug byte at the start of one-based line n.
std::string stop_test(unsigned n) {
    // The 7 is the 2 bytes of the short jump plus the 5 of the call it skips. DEBUG_ROUTINE
    // depends on the exact length of this sequence, so the two texts have to change together.
    return "\tcmp byte [INTERNAL_debug_lines+" + std::to_string(n) +
           "],0\n\tjz short $+7\n\tcall INTERNAL_debug_stop\n";
}

// The routine finds its line's byte from the return address, which lies at esp+32 above the 32
// bytes of pushad. Before that address come the call (5 bytes), the jump (2) and the compare (7),
// whose last byte is the zero and whose four before it are the address operand: 5+2+1+4 = 12,
// hence eax-12. A byte of 1 stops unless esp is below the floor, that is, deeper in the stack;
// other nonzero values stop regardless. INTERNAL_debug_frame receives the esp that points at the
// saved registers, and popad gives them back to the program.
const std::string DEBUG_ROUTINE = "INTERNAL_debug_stop:\n\tpushad\n"
                                  "\tmov eax,dword [esp+32]\n\tmov eax,dword [eax-12]\n"
                                  "\tcmp byte [eax],1\n\tjne INTERNAL_debug_stop_now\n"
                                  "\tcmp esp,dword [INTERNAL_debug_floor]\n"
                                  "\tjb INTERNAL_debug_stop_done\n"
                                  "INTERNAL_debug_stop_now:\n"
                                  "\tmov dword [INTERNAL_debug_frame],esp\n"
                                  "\tmov eax,56064\n\tint 0x40\n"
                                  "INTERNAL_debug_stop_done:\n\tpopad\n\tret\n"
                                  "INTERNAL_debug_frame dd 0\nINTERNAL_debug_floor dd 0\n";

// Depth 3 gives "A=(((1)))". Parentheses generate nothing themselves, so the expected body stays
// that of "A=1" at whatever depth, and the case tests the parser's nesting alone.
std::string deep_parens(int depth) {
    return "A=" + std::string(depth, '(') + "1" + std::string(depth, ')');
}

// n distinct variables, each read and then stored ("V0=V0"): every name is looked up again
// once it is known, wherever the index put it, and the pool names each once.
golden_case each_name_twice(int n) {
    // The two trailing members keep their defaults, so the case expects no printed text and is
    // assembled as well. Source, body and names are filled in step by one loop, which keeps the
    // three in agreement.
    golden_case c = {"each_name_twice", "", {}, "", ""};
    std::vector<std::string> names;
    for (int i = 0; i < n; i++) {
        std::string v = "V" + std::to_string(i);
        c.source += v + "=" + v + "\n";
        // The load comes before the store because the right side is generated first. The name is
        // therefore entered in the pool by the read, and the store has to find that same entry
        // instead of making a second one.
        c.body += "\tmov eax,dword [" + v + "]\n\tmov dword [" + v + "],eax\n";
        names.push_back(v);
    }
    // The pool lists the names in order of first use, V0, V1 and so on. An order that depended on
    // where the lookup structure placed them would fail the comparison.
    c.data = SIG + pool(names);
    return c;
}

// Statements "A=B" after a first one whose target's name is as long as it takes for one
// instruction line, without its TAB, to end exactly where the first 256 KiB written to the file
// ends; then as many again. Every line of "A=B" is 19 bytes with its TAB.
golden_case line_at_stream_chunk_edge() {
    // Both constants count the newline too: TAB, 17 characters and newline make 19. The lines stay
    // that long as long as A and B are single letters, and the arithmetic below relies on it.
    const size_t chunk = 256 << 10, line = 19;
    const std::string load = "\tmov eax,dword [B]\n", store = "\tmov dword [A],eax\n";
    // The length of everything before the second statement, leaving out the first target's name:
    // the store line already contains one letter in its place, which the final -1 takes off again.
    // It must stay well below the chunk size, since the subtractions below are unsigned and would
    // wrap.
    size_t start = frame_open(frame_opts(), {}).size() + load.size() + store.size() - 1;
    // Picks a length from 1 to 19 that makes chunk - 18 - start - name_len a multiple of 19, so
    // that some line begins 18 bytes before the edge and its newline is the first byte past it.
    // Were start 500, the remainder would be 261625 % 19 = 14 and the length 15, leaving 262144 -
    // 18 - 500 - 15 = 261611 = 19 * 13769. Computing it here keeps the case on the edge when the
    // frame's length changes.
    size_t name_len = (chunk - (line - 1) - start - 1) % line + 1;
    std::string first(name_len, 'P');
    golden_case c = {"line_at_stream_chunk_edge", first + "=B\n", {}, "", ""};
    c.body = load + "\tmov dword [" + first + "],eax\n";
    // A statement yields 38 bytes, so the quotient is the count that fills twice the distance to
    // the edge, and the 1 makes up for rounding down. With the same start of 500 it is 523258 / 38
    // + 1 = 13770 statements.
    size_t statements = 2 * (chunk - start - name_len) / (2 * line) + 1;
    for (size_t i = 0; i < statements; i++) {
        c.source += "A=B\n";
        c.body += load + store;
    }
    // B is read before the long name is stored, and A first appears in the second statement, which
    // gives this order.
    c.data = SIG + pool({"B", first, "A"});
    return c;
}

// Entries stand alone and may be in any order. A pool names variables as the generated code first
// touches them, right side before target: A=B+2 gives B, A. The left operand waits on the stack
// while eax takes the right one, so A-1 is computed as 1-A and then negated, and a division swaps
// the two. It also clears edx, because div takes edx:eax as its dividend: the product 70000*70000
// = 4900000000 in the line before leaves 1 in edx, which would spoil 10/2.
std::vector<golden_case> golden_cases() {
    // Shared by the source and the data of long_string_literal, so the two cannot differ. The
    // literal is expected in one piece on one db line.
    const std::string long_text(200, 'x');
    // Blocks take labels in pairs: L1 and L2, then L3 and L4. A failed IF goes to the even label
    // and a finished THEN part to the odd one; FOR tests at the odd label and leaves to the even
    // one. A call pushes its arguments left to right and then ebp, so parameter $i of n lies at
    // ebp+4*(n-i+1): of two, $1 is at ebp+8 and $2 at ebp+4. Beyond them, $3 gives offset 0 and $4
    // gives -4, printed as 4294967292. Assigning $0 leaves the value in eax, where the caller
    // takes it.
    return {
        // a blank after an infix operator is skipped; only a blank after an operand ends
        {"blank_after_infix_operators",
         "A=B+ 1- 2",
         {},
         ins({"mov eax,dword [B]", "push eax", "mov eax,1", "add eax,dword [esp]", "add esp,4",
              "push eax", "mov eax,2", "sub eax,dword [esp]", "neg eax", "add esp,4",
              "mov dword [A],eax"}),
         SIG + pool({"B", "A"})},
        {"empty", "", {}, "", SIG + pool({})},
        {"assign_sum",
         "A=B+2",
         {},
         ins({"mov eax,dword [B]", "push eax", "mov eax,2", "add eax,dword [esp]", "add esp,4",
              "mov dword [A],eax"}),
         SIG + pool({"B", "A"})},
        {"parenthesised_product",
         "X=(A+2)*B\n",
         {},
         ins({"mov eax,dword [A]", "push eax", "mov eax,2", "add eax,dword [esp]", "add esp,4",
              "push eax", "mov eax,dword [B]", "mul dword [esp]", "add esp,4",
              "mov dword [X],eax"}),
         SIG + pool({"A", "B", "X"})},
        {"subtraction",
         "X=A-1\n",
         {},
         ins({"mov eax,dword [A]", "push eax", "mov eax,1", "sub eax,dword [esp]", "neg eax",
              "add esp,4", "mov dword [X],eax"}),
         SIG + pool({"A", "X"})},
        {"division_clears_edx",
         "A=70000*70000\nB=10/2\n",
         {},
         ins({"mov eax,70000", "push eax", "mov eax,70000", "mul dword [esp]", "add esp,4",
              "mov dword [A],eax", "mov eax,10", "push eax", "mov eax,2", "xchg dword [esp],eax",
              "xor edx,edx", "div dword [esp]", "add esp,4", "mov dword [B],eax"}),
         SIG + pool({"A", "B"})},
        {"left_to_right",
         "A=10-3-2 B=100/10/5",
         {},
         ins({"mov eax,10",
              "push eax",
              "mov eax,3",
              "sub eax,dword [esp]",
              "neg eax",
              "add esp,4",
              "push eax",
              "mov eax,2",
              "sub eax,dword [esp]",
              "neg eax",
              "add esp,4",
              "mov dword [A],eax",
              "mov eax,100",
              "push eax",
              "mov eax,10",
              "xchg dword [esp],eax",
              "xor edx,edx",
              "div dword [esp]",
              "add esp,4",
              "push eax",
              "mov eax,5",
              "xchg dword [esp],eax",
              "xor edx,edx",
              "div dword [esp]",
              "add esp,4",
              "mov dword [B],eax"}),
         SIG + pool({"A", "B"})},
        {"signs",
         "A=-5 B=-0x10 C=-D E=+-5 F=2+-3 G=-(1)",
         {},
         ins({"mov eax,-5", "mov dword [A],eax", "mov eax,-16", "mov dword [B],eax",
              "mov eax,dword [D]", "neg eax", "mov dword [C],eax", "mov eax,-5",
              "mov dword [E],eax", "mov eax,2", "push eax", "mov eax,-3", "add eax,dword [esp]",
              "add esp,4", "mov dword [F],eax", "mov eax,1", "neg eax", "mov dword [G],eax"}),
         SIG + pool({"A", "B", "D", "C", "E", "F", "G"})},
        {"numbers",
         "a=0x1F b=007 c=0xffffffff d=0x100000000 e=0x\nf=4294967295 g=0004294967295",
         {},
         ins({"mov eax,31", "mov dword [A],eax", "mov eax,007", "mov dword [B],eax",
              "mov eax,4294967295", "mov dword [C],eax", "mov eax,0", "mov dword [D],eax",
              "mov eax,0", "mov dword [E],eax", "mov eax,4294967295", "mov dword [F],eax",
              "mov eax,0004294967295", "mov dword [G],eax"}),
         SIG + pool({"A", "B", "C", "D", "E", "F", "G"})},
        // every hex digit in either case; past 32 bits only the low ones are kept
        {"hex_digits",
         "a=0x01234567 b=0x89abcdef c=0x89ABCDEF d=0xaBcDeF e=0x123456789",
         {},
         ins({"mov eax,19088743", "mov dword [A],eax", "mov eax,2309737967", "mov dword [B],eax",
              "mov eax,2309737967", "mov dword [C],eax", "mov eax,11259375", "mov dword [D],eax",
              "mov eax,591751049", "mov dword [E],eax"}),
         SIG + pool({"A", "B", "C", "D", "E"})},
        {"names",
         "abc_1=_x2",
         {},
         ins({"mov eax,dword [_X2]", "mov dword [ABC_1],eax"}),
         SIG + pool({"_X2", "ABC_1"})},
        {"named_labels",
         "LABEL loop\nGOSUB loop\ngoto Loop\nRETURN\nEND\nHALT\nREM A=) anything\nB=1\n",
         {},
         "____LOOP:\n" + ins({"call ____LOOP", "jmp ____LOOP", "ret", "jmp INTERNAL_app_exit",
                              "jmp INTERNAL_app_exit", "mov eax,1", "mov dword [B],eax"}),
         SIG + pool({"B"})},
        {"then_without_if",
         "THEN A=1",
         {},
         ins({"mov eax,1", "mov dword [A],eax"}),
         SIG + pool({"A"}),
         "THEN without IF"},
        {"if_else",
         "IF A EQ B THEN X=1 ELSE X=2 ENDIF",
         {},
         ins({"mov eax,dword [A]", "push eax", "mov eax,dword [B]", "pop ebx", "cmp ebx,eax",
              "jne L2", "mov eax,1", "mov dword [X],eax", "jmp L1"}) +
             "L2:\n" + ins({"mov eax,2", "mov dword [X],eax"}) + "L1:\n",
         SIG + pool({"A", "B", "X"})},
        {"six_comparisons",
         "IF A EQ 1 ENDIF IF A ne 1 ENDIF IF A BG 1 ENDIF IF A LW 1 ENDIF IF A BE 1 ENDIF "
         "IF A LESS 1 ENDIF",
         {},
         six_comparisons_body(),
         SIG + pool({"A"})},
        {"nested_if_labels",
         "IF A NE 1 THEN IF A BELOW 2 X=1 ENDIF THEN ENDIF",
         {},
         ins({"mov eax,dword [A]", "push eax", "mov eax,1", "pop ebx", "cmp ebx,eax", "je L2",
              "mov eax,dword [A]", "push eax", "mov eax,2", "pop ebx", "cmp ebx,eax", "jb L4",
              "mov eax,1", "mov dword [X],eax", "jmp L3"}) +
             "L4:\nL3:\n" + ins({"jmp L1"}) + "L2:\nL1:\n",
         SIG + pool({"A", "X"})},
        {"for_loop",
         "FOR I = 1 TO 10\nS=S+I\nNEXT\nFOR J=1 xx 2 NEXT",
         {},
         ins({"mov eax,1", "mov dword [I],eax"}) + "L1:\n" +
             ins({"mov eax,10", "cmp eax,dword [I]", "jb L2", "mov eax,dword [S]", "push eax",
                  "mov eax,dword [I]", "add eax,dword [esp]", "add esp,4", "mov dword [S],eax",
                  "inc dword [I]", "jmp L1"}) +
             "L2:\n" + ins({"mov eax,1", "mov dword [J],eax"}) + "L3:\n" +
             ins({"mov eax,2", "cmp eax,dword [J]", "jb L4", "inc dword [J]", "jmp L3"}) + "L4:\n",
         SIG + pool({"I", "S", "J"})},
        {"function_add2",
         "FUNCTION ADD2(2)\n$0=$1+$2\nEND\nS=ADD2(3,4)\n",
         {},
         "ADD2:\n" + ins({"mov eax,dword [ebp+8]", "push eax", "mov eax,dword [ebp+4]",
                          "add eax,dword [esp]", "add esp,4", "ret", "mov eax,3", "push eax",
                          "mov eax,4", "push eax", "push ebp", "mov ebp,esp", "call ADD2",
                          "mov esp,ebp", "pop ebp", "add esp,8", "mov dword [S],eax"}),
         SIG + pool({"S"})},
        {"function_forms",
         "FUNCTION F(0) END F() FUNCTION G( 0x2) $1=5 $0=5 A=$3+$4 END G( 1 , 2 ,3 )",
         {},
         "F:\n" + ins({"ret", "push ebp", "mov ebp,esp", "call F", "mov esp,ebp", "pop ebp"}) +
             "G:\n" +
             ins({"mov eax,5",
                  "mov dword [ebp+8],eax",
                  "mov eax,5",
                  "mov eax,dword [ebp+0]",
                  "push eax",
                  "mov eax,dword [ebp+4294967292]",
                  "add eax,dword [esp]",
                  "add esp,4",
                  "mov dword [A],eax",
                  "ret",
                  "mov eax,1",
                  "push eax",
                  "mov eax,2",
                  "push eax",
                  "mov eax,3",
                  "push eax",
                  "push ebp",
                  "mov ebp,esp",
                  "call G",
                  "mov esp,ebp",
                  "pop ebp",
                  "add esp,12"}),
         SIG + pool({"A"})},
        // Blocks end by counters, not a stack: each closing word ends the innermost running
        // block, whatever it is.
        {"ends_inside_if_at_top",
         "IF A EQ 1 ENDS B=1 ENDIF C=2",
         {},
         ins({"mov eax,dword [A]", "push eax", "mov eax,1", "pop ebx", "cmp ebx,eax", "jne L2",
              "jmp L1"}) +
             "L2:\nL1:\n" + ins({"mov eax,1", "mov dword [B],eax"}),
         SIG + pool({"A", "B"})},
        {"second_else",
         "IF A EQ 1 X=1 ELSE X=2 ELSE X=3 ENDIF X=4",
         {},
         ins({"mov eax,dword [A]", "push eax", "mov eax,1", "pop ebx", "cmp ebx,eax", "jne L2",
              "mov eax,1", "mov dword [X],eax", "jmp L1"}) +
             "L2:\n" + ins({"mov eax,2", "mov dword [X],eax"}) + "L1:\n" +
             ins({"mov eax,3", "mov dword [X],eax"}),
         SIG + pool({"A", "X"})},
        {"next_inside_if_in_for",
         "FOR I=1 TO 2 IF I EQ 1 NEXT ENDIF A=1",
         {},
         ins({"mov eax,1", "mov dword [I],eax"}) + "L1:\n" +
             ins({"mov eax,2", "cmp eax,dword [I]", "jb L2", "mov eax,dword [I]", "push eax",
                  "mov eax,1", "pop ebx", "cmp ebx,eax", "jne L4", "jmp L3"}) +
             "L4:\nL3:\n" + ins({"inc dword [I]", "jmp L1"}) + "L2:\n" +
             ins({"mov eax,1", "mov dword [A],eax"}),
         SIG + pool({"I", "A"})},
        {"end_inside_if_in_function",
         "FUNCTION F(0) IF A EQ 1 END B=1 ENDIF C=2",
         {},
         "F:\n" +
             ins({"mov eax,dword [A]", "push eax", "mov eax,1", "pop ebx", "cmp ebx,eax", "jne L2",
                  "jmp L1"}) +
             "L2:\nL1:\n" +
             ins({"mov eax,1", "mov dword [B],eax", "ret", "mov eax,2", "mov dword [C],eax"}),
         SIG + pool({"A", "B", "C"})},
        {"keyword_before_paren_is_a_call",
         "IF(1) IF (A) EQ 1 ENDIF",
         {},
         ins({"mov eax,1", "push eax", "push ebp", "mov ebp,esp", "call IF", "mov esp,ebp",
              "pop ebp", "add esp,4", "mov eax,dword [A]", "push eax", "mov eax,1", "pop ebx",
              "cmp ebx,eax", "jne L2", "jmp L1"}) +
             "L2:\nL1:\n",
         SIG + pool({"A"}),
         "",
         false},
        {"call_in_argument",
         "FUNCTION F(1) $0=$1 END A=F(F(1))",
         {},
         "F:\n" + ins({"mov eax,dword [ebp+4]", "ret", "mov eax,1", "push eax", "push ebp",
                       "mov ebp,esp", "call F", "mov esp,ebp", "pop ebp", "add esp,4", "push eax",
                       "push ebp", "mov ebp,esp", "call F", "mov esp,ebp", "pop ebp", "add esp,4",
                       "mov dword [A],eax"}),
         SIG + pool({"A"})},
        {"exit_in_function",
         "FUNCTION F(1)\nEXIT\nEND\n",
         {},
         "F:\n" + ins({"ret", "ret", "jmp INTERNAL_app_exit"}),
         SIG + pool({})},
        {"exit_inside_if_ends_function",
         "FUNCTION F(1) IF $1 EQ 0 EXIT ENDIF A=1 END",
         {},
         "F:\n" +
             ins({"mov eax,dword [ebp+4]", "push eax", "mov eax,0", "pop ebx", "cmp ebx,eax",
                  "jne L2", "ret", "jmp L1"}) +
             "L2:\nL1:\n" + ins({"ret", "mov eax,1", "mov dword [A],eax", "jmp INTERNAL_app_exit"}),
         SIG + pool({"A"})},
        {"strings",
         "A=\"HI\" A=\"HI\" B=\"\" C=\"50% it's\"",
         {},
         ins({"mov eax,_LC1", "mov dword [A],eax", "mov eax,_LC2", "mov dword [A],eax",
              "mov eax,_LC3", "mov dword [B],eax", "mov eax,_LC4", "mov dword [C],eax"}),
         SIG + "_LC1:\n\tdb \"HI\",0\n_LC2:\n\tdb \"HI\",0\n_LC3:\n\tdb \"\",0\n" +
             "_LC4:\n\tdb \"50% it's\",0\n" + pool({"A", "B", "C"})},
        {"string_control_bytes",
         "A=\"A\nB\" A=\"\n\" A=\"x\ty\xc8\" A=\"\r\nZ\n\"",
         {},
         ins({"mov eax,_LC1", "mov dword [A],eax", "mov eax,_LC2", "mov dword [A],eax",
              "mov eax,_LC3", "mov dword [A],eax", "mov eax,_LC4", "mov dword [A],eax"}),
         SIG + "_LC1:\n\tdb \"A\",10,\"B\",0\n_LC2:\n\tdb 10,0\n_LC3:\n\tdb \"x\ty\xc8\",0\n" +
             "_LC4:\n\tdb 13,10,\"Z\",10,0\n" + pool({"A"})},
        // 31 is the last byte written as a number, the blank the first kept in quotes
        {"string_bytes_around_the_control_range",
         "A=\"\x1f \x7f\"",
         {},
         ins({"mov eax,_LC1", "mov dword [A],eax"}),
         SIG + "_LC1:\n\tdb 31,\" \x7f\",0\n" + pool({"A"})},
        {"long_string_literal",
         "A=\"" + long_text + "\"",
         {},
         ins({"mov eax,_LC1", "mov dword [A],eax"}),
         SIG + "_LC1:\n\tdb \"" + long_text + "\",0\n" + pool({"A"})},
        {"arrays",
         "DIM A(10)\nDIM B(0x10)\nDIM C (  3 )\nX=A[I]+1\nA[I+1]=A[I]\nA[ B[2] ]=1\n",
         {},
         ins({"mov eax,dword [I]",
              "mov eax,[A+eax*4]",
              "push eax",
              "mov eax,1",
              "add eax,dword [esp]",
              "add esp,4",
              "mov dword [X],eax",
              "mov eax,dword [I]",
              "push eax",
              "mov eax,1",
              "add eax,dword [esp]",
              "add esp,4",
              "push eax",
              "mov eax,dword [I]",
              "mov eax,[A+eax*4]",
              "pop ebx",
              "mov [A+ebx*4],eax",
              "mov eax,2",
              "mov eax,[B+eax*4]",
              "push eax",
              "mov eax,1",
              "pop ebx",
              "mov [A+ebx*4],eax"}),
         SIG + pool({"I", "X"}) + "A: rd 10\nB: rd 16\nC: rd 3\n"},
        {"array_sizes_unsigned",
         "DIM H(0xFFFFFFFF) DIM G(2147483648)",
         {},
         "",
         SIG + pool({}) + "H: rd 4294967295\nG: rd 2147483648\n",
         "",
         false},
        {"arrays_nasm",
         "DIM A(10) A[0]=1",
         {"-fnasm-syntax"},
         ins({"mov eax,0", "push eax", "mov eax,1", "pop ebx", "mov [A+ebx*4],eax"}),
         SIG + "VAR_POOL_BEGIN:\ndummy_variable: resd 1\nVAR_POOL_END:\nA: resd 10\n"},
        // each index is checked before it is used, against bounds that follow the DIM, which
        // may come later; a name without DIM is not checked (its bounds are the whole range)
        {"bounds_check",
         "B=5\nX=A[I]\nA[1]=B[2]\nDIM A(10)\n",
         {"-fbounds-check"},
         ins({"mov eax,5", "mov dword [B],eax", "mov eax,dword [I]",
              "bound eax,[INTERNAL_bounds_A]", "mov eax,[A+eax*4]", "mov dword [X],eax",
              "mov eax,1", "bound eax,[INTERNAL_bounds_A]", "push eax", "mov eax,2",
              "bound eax,[INTERNAL_bounds_B]", "mov eax,[B+eax*4]", "pop ebx",
              "mov [A+ebx*4],eax"}),
         SIG + "INTERNAL_bounds_A dd 0,9\nINTERNAL_bounds_B dd 0x80000000,0x7FFFFFFF\n" +
             pool({"B", "I", "X"}) + "A: rd 10\n"},
        {"bounds_check_nasm_dos",
         "DIM V(0x10) V[J]=V[J]",
         {"-fnasm-syntax", "-fdos-app", "-fbounds-check"},
         ins({"mov eax,dword [J]", "bound eax,[INTERNAL_bounds_V]", "push eax", "mov eax,dword [J]",
              "bound eax,[INTERNAL_bounds_V]", "mov eax,[V+eax*4]", "pop ebx",
              "mov [V+ebx*4],eax"}),
         SIG + "INTERNAL_bounds_V dd 0,15\nVAR_POOL_BEGIN:\ndummy_variable dd 0\nJ dd 0\n" +
             "VAR_POOL_END:\nV: resd 16\n"},
        // a sum or a product with a carry stops at once, a difference whose right operand is
        // above its left stops before it is made; 0-N, the way to write a value below zero,
        // and a sign are left to wrap
        {"overflow_check",
         "A=B+1*C\nD=E-F\nG=0-H\nI=-J",
         {"-foverflow-check"},
         ins({"mov eax,dword [B]",
              "push eax",
              "mov eax,1",
              "push eax",
              "mov eax,dword [C]",
              "mul dword [esp]",
              "jnc short $+4",
              "ud2 ; overflow of *",
              "add esp,4",
              "add eax,dword [esp]",
              "jnc short $+4",
              "ud2 ; overflow of +",
              "add esp,4",
              "mov dword [A],eax",
              "mov eax,dword [E]",
              "push eax",
              "mov eax,dword [F]",
              "cmp eax,dword [esp]",
              "jna short $+4",
              "ud2 ; overflow of -",
              "sub eax,dword [esp]",
              "neg eax",
              "add esp,4",
              "mov dword [D],eax",
              "mov eax,0",
              "push eax",
              "mov eax,dword [H]",
              "sub eax,dword [esp]",
              "neg eax",
              "add esp,4",
              "mov dword [G],eax",
              "mov eax,dword [J]",
              "neg eax",
              "mov dword [I],eax"}),
         SIG + pool({"B", "C", "A", "E", "F", "D", "H", "G", "J", "I"})},
        // the bounds are signed: past 2^31 elements the last index is the largest signed one
        {"bounds_check_huge_array",
         "DIM H(0xFFFFFFFF) X=H[1]",
         {"-fbounds-check"},
         ins({"mov eax,1", "bound eax,[INTERNAL_bounds_H]", "mov eax,[H+eax*4]",
              "mov dword [X],eax"}),
         SIG + "INTERNAL_bounds_H dd 0,2147483647\n" + pool({"X"}) + "H: rd 4294967295\n",
         "",
         false},
        // a counter for each line with code, after the label where a line begins with one (a
        // jump or call arrives there), after each numbered label, and before each call; ELSE,
        // ENDIF, REM and INCLUDE count nothing of their own
        {"profile_counters",
         "FUNCTION F(1)\n$0=$1\nEND\nIF A EQ 1 THEN\nGOSUB X\nELSE\nA=F(2) REM\nENDIF\n"
         "LABEL X\nRETURN\nREM\nINCLUDE LIB.INC\n",
         {"-fprofile"},
         "F:\n" + counter(0, "runs") + counter(1, "runs") + "\tmov eax,dword [ebp+4]\n" +
             counter(2, "runs") + "\tret\n" + counter(3, "runs") +
             ins({"mov eax,dword [A]", "push eax", "mov eax,1", "pop ebx", "cmp ebx,eax",
                  "jne L2"}) +
             counter(4, "runs") + counter(5, "calls") + "\tcall ____X\n\tjmp L1\nL2:\n" +
             counter(6, "enters") + counter(7, "runs") +
             ins({"mov eax,2", "push eax", "push ebp", "mov ebp,esp"}) + counter(8, "calls") +
             ins({"call F", "mov esp,ebp", "pop ebp", "add esp,4", "mov dword [A],eax"}) + "L1:\n" +
             counter(9, "enters") + "____X:\n" + counter(10, "runs") + counter(11, "runs") +
             "\tret\n",
         "INTERNAL_run_counts:\n\ttimes 24 dd 0\ninclude \"LIB.INC\"\n" + SIG + pool({"A"})},
        // the same increments in 16-bit code, and the table after the DOS stack; a program
        // without a line of code still has a table to name
        {"profile_nasm_dos",
         "FOR I=1 TO 2\nNEXT",
         {"-fnasm-syntax", "-fdos-app", "-fprofile"},
         counter(0, "runs", true) + ins({"mov eax,1", "mov dword [I],eax"}) + "L1:\n" +
             counter(1, "enters", true) + ins({"mov eax,2", "cmp eax,dword [I]", "jb L2"}) +
             counter(2, "runs", true) + ins({"inc dword [I]", "jmp L1"}) + "L2:\n" +
             counter(3, "enters", true),
         "INTERNAL_run_counts:\n\ttimes 8 dd 0\n" + SIG +
             "VAR_POOL_BEGIN:\ndummy_variable dd 0\nI dd 0\nVAR_POOL_END:\n"},
        {"profile_empty",
         "REM nothing\n",
         {"-fprofile"},
         "",
         "INTERNAL_run_counts:\n\ttimes 2 dd 0\n" + SIG + pool({})},
        // each line with statements starts with the test of its byte (one-based, as editors
        // count; a line of two statements has one test), the stop routine follows the frame and
        // the table of one byte a line, in whole dwords, ends the data
        {"debug_stops",
         "A=1\n\n  B=2 C=3\nDIM D(2)\n",
         {"-fdebug-stops"},
         stop_test(1) + ins({"mov eax,1", "mov dword [A],eax"}) + stop_test(3) +
             ins({"mov eax,2", "mov dword [B],eax", "mov eax,3", "mov dword [C],eax"}) +
             stop_test(4),
         DEBUG_ROUTINE + SIG + pool({"A", "B", "C"}) + "D: rd 2\nINTERNAL_debug_lines: rd 2\n"},
        // a DOS program and library code have no call to stop through: no tests
        {"debug_stops_dos",
         "A=1\n",
         {"-fnasm-syntax", "-fdos-app", "-fdebug-stops"},
         ins({"mov eax,1", "mov dword [A],eax"}),
         SIG + "VAR_POOL_BEGIN:\ndummy_variable dd 0\nA dd 0\nVAR_POOL_END:\n"},
        {"asm_block",
         "ASMBEGIN\n  mov eax,1\nASMEND\nASMBEGIN ASMEND\nASMBEGIN\r\n nop\r\nASMEND",
         {},
         "; Begin of user asm block\n\n  mov eax,1\n; End of user asm block\n"
         "; Begin of user asm block\n\n; End of user asm block\n"
         "; Begin of user asm block\n\r\n nop\r\n; End of user asm block\n",
         SIG + pool({})},
        {"asm_glued_text",
         "ASMBEGIN\n nopASMEND=1 ASMBEGIN asmend ASMEND",
         {},
         "; Begin of user asm block\n\n no\n; End of user asm block\n" +
             ins({"mov eax,1", "mov dword [P],eax"}) +
             "; Begin of user asm block\n asmend\n; End of user asm block\n",
         SIG + pool({"P"}),
         "",
         false},
        {"include",
         "INCLUDE lib.inc\nA=1\nINCLUDE LIB.INC\nINCLUDE lib\ninclude lib.\n inc",
         {},
         ins({"mov eax,1", "mov dword [A],eax"}),
         "include \"LIB.INC\"\ninclude \"LIB\"\n" + SIG + pool({"A"})},
        {"include_nasm",
         "INCLUDE lib.inc INCLUDE lib",
         {"-fnasm-syntax"},
         "",
         "%include \"LIB.INC\"\n%include \"LIB\"\n" + SIG +
             "VAR_POOL_BEGIN:\ndummy_variable: resd 1\nVAR_POOL_END:\n"},
        {"last_word_without_newline",
         "A=1\nRETURN",
         {},
         ins({"mov eax,1", "mov dword [A],eax", "ret"}),
         SIG + pool({"A"})},
        {"halt_without_newline", "HALT", {}, ins({"jmp INTERNAL_app_exit"}), SIG + pool({})},
        {"rem_without_newline",
         "A=1 REM the end",
         {},
         ins({"mov eax,1", "mov dword [A],eax"}),
         SIG + pool({"A"})},
        {"ends_stops_reading",
         "A=1\nENDS\n) not read (",
         {},
         ins({"mov eax,1", "mov dword [A],eax"}),
         SIG + pool({"A"})},
        {"zero_byte_ends_input",
         std::string("A=1\n\0B=)", 8),
         {},
         ins({"mov eax,1", "mov dword [A],eax"}),
         SIG + pool({"A"})},
        {"equ_vars_fasm",
         "X=Y+1 Z=X",
         {"-fequ-vars"},
         ins({"mov eax,dword [Y]", "push eax", "mov eax,1", "add eax,dword [esp]", "add esp,4",
              "mov dword [X],eax", "mov eax,dword [X]", "mov dword [Z],eax"}),
         SIG + "VAR_POOL_BEGIN:\ndummy_variable = VAR_POOL_BEGIN+0\nY = VAR_POOL_BEGIN+4\n" +
             "X = VAR_POOL_BEGIN+8\nZ = VAR_POOL_BEGIN+12\nrd 4\nVAR_POOL_END:\n"},
        {"equ_vars_nasm_arrays",
         "DIM A(2) A[1]=X",
         {"-fnasm-syntax", "-fequ-vars"},
         ins({"mov eax,1", "push eax", "mov eax,dword [X]", "pop ebx", "mov [A+ebx*4],eax"}),
         SIG + "VAR_POOL_BEGIN:\ndummy_variable equ VAR_POOL_BEGIN+0\n" +
             "X equ VAR_POOL_BEGIN+4\nresd 2\nVAR_POOL_END:\nA: resd 2\n"},
        {"dos_pool",
         "X=1",
         {"-fdos-app", "-fequ-vars"},
         ins({"mov eax,1", "mov dword [X],eax"}),
         SIG + "VAR_POOL_BEGIN:\ndummy_variable dd 0\nX dd 0\nVAR_POOL_END:\n"},
        {"library",
         "A=1",
         {"-flibrary", "-fclear-pool"},
         ins({"mov eax,1", "mov dword [A],eax"}),
         SIG + pool({"A"})},
        {"nesting_at_the_bound",
         deep_parens(1000),
         {},
         ins({"mov eax,1", "mov dword [A],eax"}),
         SIG + pool({"A"})},
        each_name_twice(1000),
        line_at_stream_chunk_edge(),
    };
}

// Found by googletest through the argument's namespace, so it has to stay in the same one as
// golden_case. Without it a failure would describe the parameter by dumping its raw bytes.
void PrintTo(const golden_case &c, std::ostream *os) {
    *os << c.name;
}

// Carries no state: the parameter is the whole input, and both tests below run once for each entry
// of golden_cases.
class Golden : public testing::TestWithParam<golden_case> {};

// Compiles the case once and checks every result of the run: status, both output streams and the
// file. The first three checks do not stop the test, so one failing run shows all that differs.
TEST_P(Golden, WholeFile) {
    const golden_case &c = GetParam();
    compile_result r = compile_source(c.source, c.flags);
    // The compiler's messages are attached because they say why it refused the program. A notice
    // such as "THEN without IF" still goes with status 0.
    EXPECT_EQ(r.run.status, 0) << r.run.out;
    EXPECT_EQ(r.run.out, c.out);
    EXPECT_EQ(r.run.err, "");
    // Stops here when no file was written, since a comparison with nothing would only add a
    // difference the length of the whole file.
    ASSERT_TRUE(r.has_output);
    // The case's flags go in again because banner, header and pool-clearing code depend on them.
    // The body and data are compared together with the frame, so stray text between the parts is
    // caught too.
    EXPECT_EQ(r.output, whole_file(c.flags, c.body, c.data));
}

// Both assemblers take what the compiler wrote, in their own syntax.
TEST_P(Golden, Assembles) {
    // Shows that the expected text is also valid input for an assembler, which equality with an
    // expected string cannot tell. What the assembled program does is not examined.
    const golden_case &c = GetParam();
    // Cases opt out when the compiler's text is as intended but cannot be assembled, for instance
    // a call to IF where no such label exists, or an array of 4294967295 dwords.
    if (!c.assembles) GTEST_SKIP() << "not meant for an assembler";
    for (bool nasm : {false, true}) {
        // A new directory for each assembler keeps the files of the first round out of the second.
        std::string dir = make_temp_dir();
        // The include cases name these two files, and the compiler writes the names in capitals,
        // so they must be spelled this way where file names are case-sensitive. They hold a
        // comment alone and add nothing to the program. The assembler runs in this directory and
        // finds them there.
        write_file(dir + "/LIB.INC", "; nothing\n");
        write_file(dir + "/LIB", "; nothing\n");
        std::vector<std::string> flags;
        // The case's own choice of syntax is dropped and then set by the loop, so a case written
        // for one assembler is compiled for the other as well. The remaining flags keep their
        // order.
        for (const std::string &f : c.flags)
            if (f != "-fnasm-syntax") flags.push_back(f);
        if (nasm) flags.push_back("-fnasm-syntax");
        compile_result r = compile_in(dir, c.source, flags);
        // Without a compiled file there is nothing to assemble, so this check ends the test,
        // whereas the assembler's status below does not: a failure in fasm still lets nasm have
        // its turn.
        ASSERT_EQ(r.run.status, 0) << r.run.out;
        // nasm is told to write a flat binary and where to put it; fasm takes the output name as
        // its second argument. The include syntax and the reservations differ between the two,
        // which is why each gets its own compiled text.
        run_result a = nasm ? run_program({"nasm", "-f", "bin", "out.asm", "-o", "out.bin"}, dir)
                            : run_program({"fasm", "out.asm", "out.bin"}, dir);
        EXPECT_EQ(a.status, 0) << (nasm ? "nasm: " : "fasm: ") << a.out << a.err;
    }
}

// The last argument names each test after its case instead of its position, so one case can be
// picked with a filter and keeps its name when others are inserted before it.
INSTANTIATE_TEST_SUITE_P(Programs, Golden, testing::ValuesIn(golden_cases()),
                         [](const testing::TestParamInfo<golden_case> &i) { return i.param.name; });

// Each option alone, and a few together, on a one-line program: whole files written by hand
// from the intended output, named for their options ("nasm-syntax_equ-vars.asm").
TEST(Frame, ExpectedFiles) {
    const std::string dir = std::string(CORVEX_SOURCE_DIR) + "/tests/expected/";
    // The order of options within a name is the order in which they are passed. "default" is the
    // one entry that stands for no option; a new entry needs a file of the same name with ".asm"
    // in the expected directory.
    const char *files[] = {
        "default",
        "nasm-syntax",
        "equ-vars",
        "clear-pool",
        "dos-app",
        "library",
        "nasm-syntax_equ-vars",
        "nasm-syntax_dos-app_equ-vars",
        "library_nasm-syntax_clear-pool",
    };
    for (std::string name : files) {
        std::vector<std::string> flags;
        // Splits the name at its underscores. For "nasm-syntax_equ-vars" the first turn takes
        // positions 0 to 11 and gives "-fnasm-syntax"; the second starts at 12, finds no further
        // underscore and gives "-fequ-vars"; pos is then 21, past the size of 20, and the loop
        // ends. The hyphens inside an option are left alone.
        for (size_t pos = 0; name != "default" && pos <= name.size();) {
            size_t end = name.find('_', pos);
            // Needed for the loop to end: npos + 1 wraps to 0, and the splitting would start again
            // from the first option.
            if (end == std::string::npos) end = name.size();
            flags.push_back("-f" + name.substr(pos, end - pos));
            pos = end + 1;
        }
        std::string expected = read_file(dir + name + ".asm");
        // An empty text can match no compiled file, which has at least its banner. Stopping here
        // names the entry instead of printing a whole file as the difference.
        ASSERT_FALSE(expected.empty()) << name;
        compile_result r = compile_source("A=1\n", flags);
        ASSERT_EQ(r.run.status, 0) << name << ": " << r.run.out;
        EXPECT_EQ(r.output, expected) << name;
    }
}

// -fsource-lines adds comment lines and nothing else: the annotated file is the expected one,
// without its comments it is the plain file, and both assemble into the same image, for either
// assembler and either target.
TEST(Frame, SourceLinesAddOnlyComments) {
    const std::string dir = std::string(CORVEX_SOURCE_DIR) + "/tests/expected/";
    const std::string source = read_file(dir + "source-lines.bas");
    // This compile checks the exact wording and placement of the comments against a stored file.
    // The loops below check, for four combinations of assembler and target, that nothing else
    // changed.
    compile_result marked = compile_source(source, {"-fsource-lines"});
    ASSERT_EQ(marked.run.status, 0) << marked.run.out;
    EXPECT_EQ(marked.output, read_file(dir + "source-lines.asm"));
    for (bool nasm : {false, true}) {
        for (bool dos : {false, true}) {
            std::vector<std::string> flags;
            if (nasm) flags.push_back("-fnasm-syntax");
            if (dos) flags.push_back("-fdos-app");
            std::string work = make_temp_dir();
            // Both compiles run in the same directory with the same file names, so the names in
            // the banner cannot cause a difference.
            compile_result plain = compile_in(work, source, flags);
            // Has to be read before the second compile, which writes its own out.asm over this
            // one.
            std::string plain_asm = read_file(work + "/out.asm");
            // Added last on purpose: the banner repeats the flags in order, and the loop below
            // cuts this one off the end of that line.
            flags.push_back("-fsource-lines");
            compile_result with = compile_in(work, source, flags);
            ASSERT_EQ(plain.run.status + with.run.status, 0);
            std::string stripped, line;
            std::istringstream in(with.output);
            while (std::getline(in, line)) {
                // rfind with position 0 looks for a match at the very start, so it serves as a
                // prefix test. The two closing comments are fixed and are compared whole. Other
                // comments, such as the banner's, are kept and have to match.
                bool mark = line.rfind("; line ", 0) == 0 || line.rfind("; function ", 0) == 0 ||
                            line == "; end function" || line == "; end of program lines";
                // The 15 characters cut include the blank that the banner writes after each flag,
                // so "-fnasm-syntax -fsource-lines " becomes "-fnasm-syntax " again, as in the
                // plain file.
                if (line.rfind("; Additional flags: ", 0) == 0)
                    line = line.substr(0, line.size() - std::string("-fsource-lines ").size());
                if (!mark) stripped += line + "\n";
            }
            // With no other flag the line is now down to its label, and the plain file has no such
            // line at all. The 21 is the 20 characters of the label with its blank plus the
            // newline. If the text were not found, erase would throw and the test would fail.
            if (flags.size() == 1) // no flags line without the option
                stripped.erase(stripped.find("; Additional flags: \n"), 21);
            EXPECT_EQ(stripped, plain_asm) << nasm << dos;
            // The plain text goes back to disk under its own name, because out.asm now holds the
            // annotated one. The pair can then be assembled side by side.
            write_file(work + "/plain.asm", plain_asm);
            std::string images[2];
            // Round 0 assembles the plain file and round 1 the annotated one, into different
            // images. The check inside stops the test on a failed run, so the comparison below
            // gets two images that were really produced.
            for (int i = 0; i < 2; i++) {
                std::string src = i ? "out.asm" : "plain.asm", bin = i ? "b.bin" : "a.bin";
                run_result a = nasm ? run_program({"nasm", "-f", "bin", src, "-o", bin}, work)
                                    : run_program({"fasm", src, bin}, work);
                ASSERT_EQ(a.status, 0) << a.out << a.err;
                images[i] = read_file(work + "/" + bin);
            }
            // Equal images mean that the comments moved no instruction and changed no address,
            // which a comparison of the text alone leaves to the assembler.
            EXPECT_EQ(images[0], images[1]) << nasm << dos;
        }
    }
}

// Two frames written out line by line, as a check on the composed expectations themselves.
TEST(Frame, HandWrittenFiles) {
    // The banner repeats the flags as they were typed, so the short "-fc" appears here and not a
    // longer form. All segment registers are set to cs, so code, data and stack share one segment.
    // app_stack stands after its 1024 bytes because the stack grows downwards. The pool is cleared
    // before the program's first line would run, which is here the exit at once. Its size is a
    // difference of two labels, left to the assembler, and counts bytes to suit stosb.
    const std::string dos_clear =
        "; This file was generated by CorvexBASIC Compiler\n"
        "; Author: CorvexBASIC developers\n"
        "; E-mail: corvexbasic@example.org\n"
        "; \n"
        "; Input file: in.bas\n"
        "; Output file: out.asm\n"
        "; Additional flags: -fdos-app -fc \n"
        "org 0x100\n"
        "App_Header:\n"
        "\tmov ax,cs\n\tmov ds,ax\n\tmov es,ax\n\tmov ss,ax\n\tmov esp,app_stack\n"
        "\tcall INTERNAL_clear_pool\n"
        "INTERNAL_app_exit:\n"
        "\tmov eax,0x4C00 ; Dos exit \n"
        "\tint 0x21\n"
        "VAR_POOL_SIZE dd VAR_POOL_END-VAR_POOL_BEGIN\n"
        "INTERNAL_clear_pool:\n"
        "\tpush ecx\n\tpush eax\n\tpush edi\n\txor eax,eax\n\tmov ecx,dword [VAR_POOL_SIZE]\n"
        "\tmov edi,VAR_POOL_BEGIN\n\tcld\n\trep stosb\n\tpop edi\n\tpop eax\n\tpop ecx\n\tret\n"
        "I_END:\n"
        "times 1024 db 0\n"
        "app_stack:\n"
        "_LC0:\n"
        "\tdb \"Compiled with CorvexBASIC Compiler\",0\n"
        "VAR_POOL_BEGIN:\n"
        "dummy_variable dd 0\n"
        "VAR_POOL_END:\n";
    EXPECT_EQ(compile_source("", {"-fdos-app", "-fc"}).output, dos_clear);

    // The same empty program for the other target and syntax. No clearing routine or call appears
    // without the flag for it, while VAR_POOL_SIZE is written all the same. The pool is reserved
    // with resd here, where the DOS frame above stores a zero with dd. The lines between APP_START
    // and the exit label show where a program's body would go: right after the stack is set.
    const std::string nasm_default =
        "; This file was generated by CorvexBASIC Compiler\n"
        "; Author: CorvexBASIC developers\n"
        "; E-mail: corvexbasic@example.org\n"
        "; \n"
        "; Input file: in.bas\n"
        "; Output file: out.asm\n"
        "; Additional flags: -fn \n"
        "[ORG 0]\n"
        "[BITS 32]\n"
        "App_Header:\n"
        "\tdb 'CORVEX01'\n\tdd 1\n\tdd APP_START\n\tdd I_END\n\tdd 0x100000\n\tdd 0x09FFFF\n"
        "\tdd 0\n\tdd 0\n"
        "APP_START:\n"
        "mov esp,0x9FFFF\n"
        "INTERNAL_app_exit:\n"
        "\tmov eax,-1\n"
        "\tint 0x40\n"
        "\tcli ; It MUST fail if exit didn't work (assasination :)\n"
        "VAR_POOL_SIZE dd VAR_POOL_END-VAR_POOL_BEGIN\n"
        "I_END:\n"
        "_LC0:\n"
        "\tdb \"Compiled with CorvexBASIC Compiler\",0\n"
        "VAR_POOL_BEGIN:\n"
        "dummy_variable: resd 1\n"
        "VAR_POOL_END:\n";
    EXPECT_EQ(compile_source("", {"-fn"}).output, nasm_default);
}

// Output well past the first 1 MiB block comes out whole and in order.
TEST(Output, GrowsPastFirstBlock) {
    std::string source, body;
    // A statement yields 10 bytes plus the digits for the load and 19 for the store, about 31.9 on
    // average, so 50000 of them make roughly 1.59 million bytes against the 1048576 of one block.
    for (int i = 0; i < 50000; i++) {
        std::string n = std::to_string(i % 1000);
        source += "A=" + n + "\n";
        body += "\tmov eax," + n + "\n\tmov dword [A],eax\n";
    }
    compile_result r = compile_source(source);
    ASSERT_EQ(r.run.status, 0);
    // Guards the purpose of the test: if the generated code became shorter, the comparison could
    // pass without the output ever reaching the second block.
    ASSERT_GT(r.output.size(), size_t(1) << 20);
    EXPECT_EQ(r.output, whole_file({}, body, SIG + pool({"A"})));
}

// A banner line longer than any fixed line buffer is written whole.
TEST(Output, LongPathInBanner) {
    std::string dir = make_temp_dir();
    std::string name(200, 'p');
    // An empty source is enough, as it is the name that is being tested.
    write_file(dir + "/" + name, "");
    // Runs the compiler directly, because the file has to go by this name, while the expected
    // banner from whole_file says in.bas.
    run_result r = run_program({COMPILER, name, "out.asm"}, dir);
    ASSERT_EQ(r.status, 0) << r.out;
    std::string expected = whole_file({}, "", SIG + pool({}));
    // Swaps the 6 characters of "in.bas" in the banner for the long name, at the first place they
    // occur. The rest of the file must be the frame of an empty program, untouched by the longer
    // line before it.
    expected.replace(expected.find("in.bas"), 6, name);
    EXPECT_EQ(read_file(dir + "/out.asm"), expected);
}

} // namespace
