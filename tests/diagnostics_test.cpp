// Diagnostics: the exact line on standard output, status 1, no output file, and an existing
// output file left as it was.

#include "compile.h"
#include "expect.h"

#include <gtest/gtest.h>

namespace {

// Feeds programs at and past the compiler's limits, and plainly faulty ones, to the compiler and
// compares what each run leaves behind: its text, its exit status and its files. diag_cases builds
// the faulty ones, and both Diagnostic tests run over that list, each case in its own temporary
// folder, once with no output file and once with an old one in place. The Capacity tests approach
// the limits from both sides: a full table and one entry more, then the longest and deepest
// sources that must still compile. For deep nesting, small generators build source and expected
// assembly separately, so the output can be compared whole.
struct diag_case {
    // Becomes part of the test's name, so it has to be unique in the list and hold letters, digits
    // and underscores only, as GoogleTest demands.
    std::string name;
    // Whether the text ends in a line feed matters, since the line number in the message depends
    // on how much was read before the error.
    std::string source;
    std::string out; // the whole of standard output
    // The default lets a case without options leave the field out of its braces.
    std::vector<std::string> flags = {};
};

// Joins n copies with nothing between them, so a statement that needs a blank after it must bring
// its own. An n of 0 gives an empty string.
std::string repeat(const std::string &s, int n) {
    std::string r;
    for (int i = 0; i < n; i++) r += s;
    return r;
}

// n statements, each naming a new thing through make(i), one per line.
template <class F> std::string numbered(int n, F make) {
    // Counting from 0 keeps the names distinct: n=3 gives the suffixes 0, 1 and 2. Each statement
    // ends in a line feed, so the source holds exactly n of them, which the line numbers in the
    // capacity messages rely on.
    std::string r;
    // The conversion accepts a make that returns a C string as well as one that returns
    // std::string.
    for (int i = 0; i < n; i++) r += std::string(make(std::to_string(i))) + "\n";
    return r;
}

// The code of n IF heads in a row, each comparing A with 1 and never closed: the labels are
// handed out in pairs, the end label first.
std::string repeat_if_heads(int n) {
    // Two heads show the order. The first IF takes L1 as its end and L2 as its way past the block,
    // the second takes L3 and L4. The heads jump to L2 and L4, then the tail reads: jmp L3, L4,
    // L3, jmp L1, L2, L1.
    std::string s;
    // The left side waits on the stack while the right side is worked out in eax, then returns in
    // ebx for the comparison. The jump is taken when they differ, to the even label 2i+2.
    for (int i = 0; i < n; i++)
        s += ins({"mov eax,dword [A]", "push eax", "mov eax,1", "pop ebx", "cmp ebx,eax"}) +
             "\tjne L" + std::to_string(2 * i + 2) + "\n";
    // Counts down because blocks close from the inside out: the last IF opened is the first to get
    // its labels placed.
    for (int i = n - 1; i >= 0; i--)
        s += "\tjmp L" + std::to_string(2 * i + 1) + "\nL" + std::to_string(2 * i + 2) + ":\nL" +
             std::to_string(2 * i + 1) + ":\n";
    return s;
}

// A=F(F(...F(1)...)): each call pushes its argument, then the frame; the innermost comes first.
std::string nested_calls(int n) {
    // The innermost argument is loaded once. After that each call finds its argument in eax, where
    // the call before it left its result, so nothing is loaded between calls.
    std::string s = "\tmov eax,1\n";
    // Every round is the same text, so the order of the calls does not show in it. The closing add
    // esp,4 drops the single argument pushed at the start of the round.
    for (int i = 0; i < n; i++)
        s += ins({"push eax", "push ebp", "mov ebp,esp", "call F", "mov esp,ebp", "pop ebp",
                  "add esp,4"});
    return s + "\tmov dword [A],eax\n";
}

// A=B[B[...B[1]...]]: each read indexes with the value of the one inside it.
std::string nested_elements(int n) {
    // The innermost index is the only constant. Each read overwrites eax with the element it
    // fetched, which then serves as the index of the next read outwards; elements are four bytes
    // wide, hence eax*4.
    std::string s = "\tmov eax,1\n";
    for (int i = 0; i < n; i++) s += "\tmov eax,[B+eax*4]\n";
    return s + "\tmov dword [A],eax\n";
}

// Expected texts are exact down to the line feeds: some messages end in one and others in two.
// Names and keywords appear in capitals even where the source has them in lower case, as with
// "while x" and the second declaration of F.
std::vector<diag_case> diag_cases() {
    // Start and end of the message for an unknown comparison; the word that was read goes between
    // them.
    const std::string u = "Unknown if type ";
    const std::string ops = ". (EQ ==, NE !=, BG >, LW <, BE >=, LE <=)";
    return {
        {"operand_missing_line0", "A=)", "Error (Line 0): Digit expected\n"},
        {"else_without_if_lf", "ELSE\n", "Error (Line 1): ELSE without IF\n"},
        {"else_without_if_crlf", "ELSE\r\n", "Error (Line 0): ELSE without IF\n"},
        {"endif_without_if", "IF A EQ 1 ENDIF\nENDIF", "Error (Line 1): ENDIF without IF\n"},
        {"next_without_for", "NEXT x", "Error (Line 0): NEXT without FOR\n"},
        {"to_unsupported", "TO x", "Error (Line 0): Token 'TO' is not yet supported\n\n"},
        {"while_unsupported", "\n\nwhile x",
         "Error (Line 2): Token 'WHILE' is not yet supported\n\n"},
        {"downto_unsupported", "DOWNTO ",
         "Error (Line 0): Token 'DOWNTO' is not yet supported\n\n"},
        {"wend_unsupported", "WEND ", "Error (Line 0): Token 'WEND' is not yet supported\n\n"},
        {"exit_outside_function", "EXIT ", "Error (Line 0): Cannot do EXIT outside function\n\n"},
        {"asmend_alone", "ASMEND ", "Error (Line 0): ASMEND without ASMBEGIN\n"},
        {"ends_in_for", "FOR I=1 TO 2 ENDS",
         "Error (Line 0): ENDS must be declared at the end of file\n"},
        {"ends_in_function", "FUNCTION F(0) ENDS",
         "Error (Line 0): ENDS must be declared at the end of file\n"},
        {"statement_starts_with_digit", "1A=2", "Error (Line 0): Name expected\n"},
        {"blank_before_equals", "A =1", "Error (Line 0): '=' expected\n"},
        {"blank_ends_expression", "A=B +1", "Error (Line 0): Name expected\n"},
        {"lone_name_at_end", "A=1\nB", "Error (Line 1): '=' expected\n"},
        {"paren_not_closed", "A=(B )", "Error (Line 0): ')' expected\n"},
        {"blank_after_sign", "A=- 5", "Error (Line 0): Digit expected\n"},
        {"sign_after_times", "A=2*-3", "Error (Line 0): Digit expected\n"},
        {"two_minus", "A=--5", "Error (Line 0): Digit expected\n"},
        {"minus_plus", "A=-+5", "Error (Line 0): Digit expected\n"},
        {"assign_at_end", "A=", "Error (Line 0): Digit expected\n"},
        {"assign_to_call_form", "FOR I(1)", "Error (Line 0): Name expected\n"},
        {"label_twice", "LABEL x\nLABEL X", "Error (Line 1): Label X declared twice\n"},
        {"goto_number", "GOTO 1", "Error (Line 0): Name expected\n"},
        {"if_unknown_word", "IF A XY B", "Error (Line 0): " + u + "XY" + ops + "\n"},
        {"if_one_letter", "IF A E B", "Error (Line 0): " + u + "E" + ops + "\n"},
        {"if_symbol", "IF A == B", "Error (Line 0): Name expected\n"},
        {"for_parameter", "FUNCTION F(1) FOR $1=1 TO 2 NEXT END",
         "Error (Line 0): Name expected\n"},
        {"function_blank_before_paren", "FUNCTION F (2)", "Error (Line 0): '(' expected\n"},
        {"function_blank_after_count", "FUNCTION F(2 )", "Error (Line 0): ')' expected\n"},
        {"function_no_count", "FUNCTION F()", "Error (Line 0): Digit expected\n"},
        {"function_twice", "FUNCTION F(0) END\nFUNCTION f(1) END",
         "Error (Line 1): Trying to declare function F twice\n"},
        {"function_in_function", "FUNCTION F(0)\nFUNCTION G(0)",
         "Error (Line 1): Cannot declare function inside function\n"},
        {"param_store_outside", "$1=5",
         "Error (Line 0): $n variables can be used only in functions\n"},
        {"param_read_outside", "A=$1", "Error (Line 0): Digit expected\n"},
        {"param_zero_read", "FUNCTION F(1) A=$0",
         "Error (Line 0): You cannot read $0 because it is function return value\n"},
        {"param_blank_before_equals", "FUNCTION F(1) $1 =5", "Error (Line 0): '=' expected\n"},
        {"param_no_digit", "FUNCTION F(1) $A=5", "Error (Line 0): Digit expected\n"},
        {"call_missing_last_argument", "F(1,)", "Error (Line 0): Digit expected\n"},
        {"call_missing_first_argument", "F(,1)", "Error (Line 0): Digit expected\n"},
        {"call_not_closed", "F(1 2)", "Error (Line 0): ')' expected\n"},
        {"call_with_blank_is_assignment", "F (1)", "Error (Line 0): '=' expected\n"},
        {"dim_zero", "DIM Z(0)", "Error (Line 0): Size of array cannot be 0\n"},
        {"dim_name_as_size", "DIM A(N)", "Error (Line 0): Digit expected\n"},
        {"dim_no_name", "DIM (3)", "Error (Line 0): Name expected\n"},
        {"index_not_closed", "A[1 ]=2", "Error (Line 0): ']' expected\n"},
        {"element_store_without_equals", "A[1] 2", "Error (Line 0): '=' expected\n"},
        {"element_with_blank_is_assignment", "A [1]=5", "Error (Line 0): '=' expected\n"},
        {"asm_block_unterminated", "ASMBEGIN\nmov eax,1\n",
         "Error (Line 2): End of file in asm block\n"},
        {"asm_block_lower_case_end", "ASMBEGIN\nasmend",
         "Error (Line 1): End of file in asm block\n"},
        {"string_unterminated", "A=\"abc\nd", "Error (Line 1): End of file in string literal\n"},
        {"string_too_long", "A=\"" + std::string(256, 's') + "\"",
         "Error (Line 0): String literal too long\n"},
        {"name_too_long", std::string(64, 'N') + "=1", "Error (Line 0): Name too long\n"},
        {"number_too_long", "A=" + std::string(64, '0'), "Error (Line 0): Number too long\n"},
        {"number_too_large", "A=4294967296", "Error (Line 0): Number too large\n"},
        {"number_too_large_after_zeros", "A=0005000000000", "Error (Line 0): Number too large\n"},
        // every digit of the largest value, then one more
        {"number_past_the_largest", "A=42949672950", "Error (Line 0): Number too large\n"},
        {"negative_number_too_large", "A=-99999999999", "Error (Line 0): Number too large\n"},
        {"nesting_parentheses", "A=" + std::string(1001, '(') + "1",
         "Error (Line 0): Nesting too deep\n"},
        {"nesting_if", repeat("IF A EQ 1 ", 1001), "Error (Line 0): Nesting too deep\n"},
        {"nesting_calls", "A=" + repeat("F(", 1001) + "1", "Error (Line 0): Nesting too deep\n"},
        {"nesting_index", "A=" + repeat("B[", 1001) + "1", "Error (Line 0): Nesting too deep\n"},
        {"include_two_dots", "INCLUDE x.y.z", "Error (Line 0): Name expected\n"},
        {"include_digit_extension", "INCLUDE x.1", "Error (Line 0): Name expected\n"},
        {"include_blank_before_dot", "INCLUDE x .y", "Error (Line 0): Name expected\n"},
        {"include_name_too_long", "INCLUDE " + std::string(32, 'a') + "." + std::string(31, 'b'),
         "Error (Line 0): Include file name too long\n"},
        {"for_downto", "FOR I = 10 DOWNTO 1", "Error (Line 0): Name expected\n"},
        // a word that needs a name, last in the file: nothing must reach the assembler empty
        {"include_at_end", "A=1\nINCLUDE", "Error (Line 1): Name expected\n"},
        {"include_dot_at_end", "INCLUDE LIB.", "Error (Line 0): Name expected\n"},
        {"goto_at_end", "GOTO\n", "Error (Line 1): Name expected\n"},
        {"gosub_at_end", "GOSUB ", "Error (Line 0): Name expected\n"},
        {"label_at_end", "LABEL", "Error (Line 0): Name expected\n"},
        {"unknown_option_appended",
         "",
         "Error (Line 0): Unknown option: '-fdos-appx'\n\n",
         {"-fclear-pool", "-fdos-appx"}},
        {"unknown_option_case",
         "",
         "Error (Line 0): Unknown option: '-FDOS-APP'\n\n",
         {"-FDOS-APP"}},
        {"notice_then_error", "THEN\nELSE", "THEN without IFError (Line 1): ELSE without IF\n"},
    };
}

// GoogleTest finds this overload by the argument's type and prints the case's name in its reports
// instead of the bytes of the struct.
void PrintTo(const diag_case &c, std::ostream *os) {
    *os << c.name;
}

// Holds no state of its own; it only hands the current case to the tests through GetParam.
class Diagnostic : public testing::TestWithParam<diag_case> {};

// The folder keeps only what was there: no output, and no temporary file beside it.
TEST_P(Diagnostic, ReportsAndWritesNothing) {
    const diag_case &c = GetParam();
    std::string dir = make_temp_dir();
    compile_result r = compile_in(dir, c.source, c.flags);
    EXPECT_EQ(r.run.out, c.out);
    // Diagnostics belong on standard output, so even an extra line on standard error fails the
    // case.
    EXPECT_EQ(r.run.err, "");
    EXPECT_EQ(r.run.status, 1);
    // The listing is compared whole, so a leftover under any name is caught, not just out.asm.
    EXPECT_EQ(folder_names(dir), std::vector<std::string>{"in.bas"});
}

TEST_P(Diagnostic, LeavesExistingOutputAlone) {
    const diag_case &c = GetParam();
    std::string dir = make_temp_dir();
    // Has to be there before the compiler runs, under the name the compiler is told to write.
    write_file(dir + "/out.asm", "old contents\n");
    compile_result r = compile_in(dir, c.source, c.flags);
    // The status is checked here too, because a run that wrongly succeeded would be the simplest
    // reason for the old contents to be gone.
    EXPECT_EQ(r.run.status, 1);
    EXPECT_EQ(r.output, "old contents\n");
    // Both names and no third: a temporary file left beside the untouched output would fail here.
    EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"in.bas", "out.asm"}));
}

// Every case runs through both tests above. The lambda puts the case's name in place of
// GoogleTest's running index, so a single case can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Messages, Diagnostic, testing::ValuesIn(diag_cases()),
                         [](const testing::TestParamInfo<diag_case> &i) { return i.param.name; });

// Each table holds exactly its capacity, and one entry more stops the run with its message.
TEST(Capacity, FullTableThenOneMore) {
    // Each entry uses up one table only. The string case assigns to the same S every time, so no
    // variables pile up, and equal literals still take an entry each. The functions close with
    // END, since one inside another is refused for a different reason.
    struct {
        const char *table;
        // A plain function pointer is enough, as the lambdas capture nothing and convert to it.
        std::string (*entry)(const std::string &i);
        int capacity;
        std::string message; // for capacity + 1 entries, one per line
    } cases[] = {
        {"variables", [](const std::string &i) { return "V" + i + "=1"; }, 1023,
         "Error (Line 1024): Internal error: Grow MAX_VARIABLE in file variable.cpp\n"},
        {"strings", [](const std::string &) { return std::string("S=\"\""); }, 1023,
         "Error (Line 1024): Internal error: Grow MAX_STRINGS in file strings.cpp\n\n"},
        {"labels", [](const std::string &i) { return "LABEL L" + i; }, 1024,
         "Error (Line 1025): Internal error: Increase MAX_LABELS in file label.cpp\n"},
        {"arrays", [](const std::string &i) { return "DIM A" + i + "(1)"; }, 128,
         "Error (Line 129): No more free entries in table arrays[], grow MAX_ARRAYS, file "
         "array.cpp\n"},
        {"functions", [](const std::string &i) { return "FUNCTION F" + i + "(0) END"; }, 128,
         "Error (Line 128): Internal error: Grow MAX_FUNCTIONS in file function.cpp\n"},
        {"includes", [](const std::string &i) { return "INCLUDE I" + i; }, 32,
         "Error (Line 33): Internal error: Grow MAX_INCLUDES in file include.cpp\n"},
    };
    for (const auto &c : cases) {
        // The full table comes first: without it, a limit that struck one entry too early would go
        // unnoticed.
        compile_result full = compile_source(numbered(c.capacity, c.entry));
        EXPECT_EQ(full.run.status, 0) << c.table << ": " << full.run.out;
        compile_result over = compile_source(numbered(c.capacity + 1, c.entry));
        EXPECT_EQ(over.run.out, c.message) << c.table;
        EXPECT_EQ(over.run.status, 1) << c.table;
        // By now 1 to 1024 good statements came before the error, so this also shows that code
        // already generated does not reach the output path.
        EXPECT_FALSE(over.has_output) << c.table;
        // The failing source runs again in a folder of its own, because an old output file must be
        // in place beforehand.
        std::string dir = make_temp_dir();
        write_file(dir + "/out.asm", "old contents\n");
        EXPECT_EQ(compile_in(dir, numbered(c.capacity + 1, c.entry)).output, "old contents\n")
            << c.table;
    }
}

// The other limits, just inside: names and numbers of 63 characters, 255-character literals,
// 1000 levels of nesting.
TEST(Capacity, LongestAndDeepestAccepted) {
    // Zeros make the number long without making it large, so the length limit is tested apart from
    // the limit on the value. The expected code repeats all 63 as typed.
    const std::string name(63, 'N'), number(63, '0');
    // Each row has the source, then the code and the data expected for it. The last three rows
    // repeat 1001 shallow statements: a nesting count that was not lowered after each would reach
    // the limit of 1000 and refuse them.
    struct {
        std::string source, body, data;
    } table[] = {
        {name + "=" + number,
         ins({("mov eax," + number).c_str(), ("mov dword [" + name + "],eax").c_str()}),
         SIG + pool({name})},
        {"A=\"" + std::string(255, 's') + "\"", ins({"mov eax,_LC1", "mov dword [A],eax"}),
         SIG + "_LC1:\n\tdb \"" + std::string(255, 's') + "\",0\n" + pool({"A"})},
        {repeat("IF A EQ 1 ", 1000), repeat_if_heads(1000), SIG + pool({"A"})},
        {"A=" + repeat("F(", 1000) + "1" + std::string(1000, ')'), nested_calls(1000),
         SIG + pool({"A"})},
        {"A=" + repeat("B[", 1000) + "1" + std::string(1000, ']'), nested_elements(1000),
         SIG + pool({"A"})},
        // a name, its dot and its extension of 63 characters in all
        {"INCLUDE " + std::string(31, 'A') + "." + std::string(31, 'B'), "",
         "include \"" + std::string(31, 'A') + "." + std::string(31, 'B') + "\"\n" + SIG +
             pool({})},
        // the nesting count goes back down: a thousand and one levels, one after another
        {repeat("A=(1) ", 1001), repeat("\tmov eax,1\n\tmov dword [A],eax\n", 1001),
         SIG + pool({"A"})},
        {repeat("A=B[1] ", 1001),
         repeat("\tmov eax,1\n\tmov eax,[B+eax*4]\n\tmov dword [A],eax\n", 1001),
         SIG + pool({"A"})},
        {repeat("F(1) ", 1001),
         repeat(ins({"mov eax,1", "push eax", "push ebp", "mov ebp,esp", "call F", "mov esp,ebp",
                     "pop ebp", "add esp,4"}),
                1001),
         SIG + pool({})},
    };
    for (const auto &t : table) {
        compile_result r = compile_source(t.source);
        // Stops at the first refused source, since comparing its output would add nothing. Only 40
        // characters are shown because the nested sources run to thousands.
        ASSERT_EQ(r.run.status, 0) << t.source.substr(0, 40) << ": " << r.run.out;
        // Compares the whole file, so a wrong label number or a missing stack adjustment at any
        // depth fails, not just a refusal to compile.
        EXPECT_EQ(r.output, whole_file({}, t.body, t.data)) << t.source.substr(0, 40);
    }
}

} // namespace
