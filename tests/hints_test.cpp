// The mistakes beginners make most, each with the whole of what corvex-run says: the compiler's
// message, at the line where the mistake stands, and the hint that names the fix.

#include "run.h"

#include <gtest/gtest.h>

namespace {

// CORVEX_RUN_PATH is not defined in this code, so the build has to pass it in as a string literal,
// or the file does not compile. The test starts this program with a temporary folder as its
// working folder, so the path has to be one that still works from there.
const std::string RUNNER = CORVEX_RUN_PATH;

// One row of the table: a program and what the runner must say about it. The rows are filled by
// position as name, source, err. Since all three are strings, two values in the wrong order still
// compile and show up only as a failing test. The expected exit status has no field of its own:
// the test works it out from whether err is empty.
struct mistake_case {
    // Becomes the last part of the GoogleTest name, as in
    // Mistakes/Hints.NameTheFixAtTheMistakesLine/if_less. It therefore has to be unique in the
    // table, not empty, and made of letters, digits and underscores only; GoogleTest stops the
    // whole test program when a generated name breaks these rules.
    std::string name;
    // The program text byte for byte, line ends included, because they are part of some cases:
    // misspelt_endif_crlf ends its lines with \r\n, and misspelt_last_word stops right after NXT
    // with no line end at all. Tidying such a source would take away what its row tests.
    std::string source;
    // An empty string means that the program is accepted without a word. Otherwise any warning
    // comes first, then the error. The quoted line is not always the raw source: a carriage return
    // is dropped, the tab of tab_before_divide appears as a blank, and a very long line is cut and
    // ends in "...". A blank at the end of a line stays, as in the rows that quote "B ".
    std::string err; // the whole of standard error
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the same
// namespace as mistake_case. Without it a failure report would show the struct as raw bytes. The
// name alone is enough to find the row, and it keeps the several lines of source and err out of
// the test listing.
void PrintTo(const mistake_case &c, std::ostream *os) {
    *os << c.name;
}

std::vector<mistake_case> mistake_cases() {
    // Shared by the WHILE, WEND, DO and REPEAT rows. The compiler's own message differs between
    // them: WHILE and WEND are tokens "not yet supported", while DO and REPEAT fail with "'='
    // expected", as an unknown name does. The hint has to come out the same either way. It carries
    // its own line end, so rows append it last.
    const std::string loop = "      = hint: a loop with a condition is LABEL, IF and GOTO here: "
                             "LABEL AGAIN ... IF N LW 10 THEN GOTO AGAIN ENDIF\n";
    // Has no line end, unlike the other shared texts, because rows finish it in two ways. PRINT in
    // a program without the library file expects " (INCLUDE RUNTIME.INC)" after it; PRINT in a
    // program that already includes the file expects the line to end here. The "?" row also
    // expects the plain ending, although its source has no INCLUDE.
    const std::string print = "      = hint: PRINT is no statement here: PRINTSTR(\"text\") and "
                              "PRINTNUM(n) write, NEWLINE() ends the line";
    // Holds only the words after "warning: ", so that each row can put its own line number in
    // front, 4 in one and 1 in the other. The row then adds the quoted source line itself. No hint
    // follows the warning; it comes once, after the error.
    const std::string end_if_warning = "END IF is written ENDIF here, one word: this reads as "
                                       "END, then the start of another IF\n";
    // The same hint must follow two different errors. In end_if_on_its_own_line the second IF
    // takes PRINTNUM(2) from a later line as its left side and then finds no comparison word,
    // hence "Unknown if type ." with nothing before the full stop. In end_if_after_statements the
    // program ends right after the IF, hence "Digit expected". Both are reported at the line of
    // END IF.
    const std::string end_if =
        "      = hint: write ENDIF, one word: END IF reads as END, then another IF\n";
    const std::string too_large =
        "      = hint: a number here is at most 4294967295, the largest that 32 bits hold\n";
    // Two rows go past the 255 characters. One string has 200 characters, a line end and 100 more,
    // so it crosses the limit on its second line but must be reported at the line where it opened.
    // The other has 300 characters on one line, after a remark with a lone quote that must not
    // count as the opening. Both quote the line cut to 160 characters, the three of B=" and 157 of
    // the x's, followed by "...".
    const std::string too_long = "      = hint: a string literal holds at most 255 characters: "
                                 "split the text over two PRINTSTR calls\n";
    // The order of the rows carries no meaning, but many stand as pairs that mark a border, so
    // change them together. EDN is one swap from END and gets a suggestion; GOAL is two changes
    // from GOTO and, with four letters, gets none. ASMBGN has six letters and lacks two of
    // ASMBEGIN, still close enough; FNKTON needs three edits to become FUNCTION (add U, K to C,
    // add I) and counts as a name. In no_hint_after_ends, "A = 5" brings no error because it
    // stands after ENDS.
    return {
        {"blank_before_equals", "INCLUDE RUNTIME.INC\nA = 5\n",
         "p.bas:2: error: '=' expected\n    2 | A = 5\n"
         "      = hint: no blank may stand before '=': A=5\n"},
        {"blanks_in_the_value_too", "X = X + 1 REM count\n",
         "p.bas:1: error: '=' expected\n    1 | X = X + 1 REM count\n"
         "      = hint: no blank may stand before '=': X=X+1\n"},
        // a string goes into the fix whole, or up to its line's end when it runs over lines
        {"blank_before_equals_and_a_string", "A = \"x y\" B=1\n",
         "p.bas:1: error: '=' expected\n    1 | A = \"x y\" B=1\n"
         "      = hint: no blank may stand before '=': A=\"x y\"\n"},
        {"blank_before_equals_and_a_string_over_lines", "A = \"ab\ncd\" B=1\n",
         "p.bas:1: error: '=' expected\n    1 | A = \"ab\n"
         "      = hint: no blank may stand before '=': A=\"ab\n"},
        {"blank_before_equals_and_an_open_string", "A = \"open\r\n",
         "p.bas:1: error: '=' expected\n    1 | A = \"open\n"
         "      = hint: no blank may stand before '=': A=\"open\n"},
        {"blanks_in_brackets_and_calls", "A = F( 1 , 2 )*( B + 1 ) C=1\n",
         "p.bas:1: error: '=' expected\n    1 | A = F( 1 , 2 )*( B + 1 ) C=1\n"
         "      = hint: no blank may stand before '=': A=F(1,2)*(B+1)\n"},
        {"blank_before_operator", "B=1\nA=B + 2\n",
         "p.bas:2: error: Name expected\n    2 | A=B + 2\n"
         "      = hint: no blank may stand before '+': A=B+2\n"},
        {"blank_before_operator_in_brackets", "B=1\nA=(B * 3)\n",
         "p.bas:2: error: ')' expected\n    2 | A=(B * 3)\n"
         "      = hint: no blank may stand before '*': A=(B*3)\n"},
        {"blank_before_closing_bracket", "B=1\nA=( B+ 1 )*2\n",
         "p.bas:2: error: ')' expected\n    2 | A=( B+ 1 )*2\n"
         "      = hint: no blank may stand before ')'\n"},
        {"blank_before_call_bracket", "PRINTNUM (3)\n",
         "p.bas:1: error: '=' expected\n    1 | PRINTNUM (3)\n"
         "      = hint: no blank may stand before '(': PRINTNUM(3)\n"},
        // every symbol of other languages, with the word it is written as
        {"if_equals_with_blanks", "X=5\nIF X = 5 THEN\nENDIF\n",
         "p.bas:2: error: Name expected\n    2 | IF X = 5 THEN\n"
         "      = hint: an IF compares with a word, not '=': IF X EQ 5\n"},
        {"if_equals_without_blanks", "X=5\nIF X=5 THEN\nENDIF\n",
         "p.bas:2: error: Name expected\n    2 | IF X=5 THEN\n"
         "      = hint: an IF compares with a word, not '=': IF X EQ 5\n"},
        {"if_double_equals", "X=5\nIF X == Y+1\nENDIF\n",
         "p.bas:2: error: Name expected\n    2 | IF X == Y+1\n"
         "      = hint: an IF compares with a word, not '==': IF X EQ Y+1\n"},
        {"if_less", "IF X < 5 ENDIF\n",
         "p.bas:1: error: Name expected\n    1 | IF X < 5 ENDIF\n"
         "      = hint: an IF compares with a word, not '<': IF X LW 5\n"},
        {"if_greater", "IF X>5 ENDIF\n",
         "p.bas:1: error: Name expected\n    1 | IF X>5 ENDIF\n"
         "      = hint: an IF compares with a word, not '>': IF X BG 5\n"},
        {"if_less_or_equal", "IF X <= 5 ENDIF\n",
         "p.bas:1: error: Name expected\n    1 | IF X <= 5 ENDIF\n"
         "      = hint: an IF compares with a word, not '<=': IF X LE 5\n"},
        {"if_greater_or_equal", "IF X >= 5 ENDIF\n",
         "p.bas:1: error: Name expected\n    1 | IF X >= 5 ENDIF\n"
         "      = hint: an IF compares with a word, not '>=': IF X BE 5\n"},
        {"if_not_equal", "IF X <> 5 ENDIF\n",
         "p.bas:1: error: Name expected\n    1 | IF X <> 5 ENDIF\n"
         "      = hint: an IF compares with a word, not '<>': IF X NE 5\n"},
        {"if_not_equal_c", "IF X != 5 ENDIF\n",
         "p.bas:1: error: Name expected\n    1 | IF X != 5 ENDIF\n"
         "      = hint: an IF compares with a word, not '!=': IF X NE 5\n"},
        {"if_word_of_another_language", "IF X GT 0 THEN\nENDIF\n",
         "p.bas:1: error: Unknown if type GT. (EQ ==, NE !=, BG >, LW <, BE >=, LE <=)\n"
         "    1 | IF X GT 0 THEN\n      = hint: GT is written BG here: IF X BG 0\n"},
        // the compiler names the next line, where its look-ahead stands: the hint the word's own
        {"misspelt_next", "FOR I=1 TO 3\nNXET\nEND\n",
         "p.bas:2: error: '=' expected\n    2 | NXET\n      = hint: NXET is no keyword: NEXT?\n"},
        {"misspelt_endif_crlf", "IF X EQ 1\r\nEDNIF\r\nEND\r\n",
         "p.bas:2: error: '=' expected\n    2 | EDNIF\n"
         "      = hint: EDNIF is no keyword: ENDIF?\n"},
        {"misspelt_last_word", "FOR I=1 TO 3\nNXT",
         "p.bas:2: error: '=' expected\n    2 | NXT\n      = hint: NXT is no keyword: NEXT?\n"},
        // a short name of the program's own, one letter from FOR, is no misspelt keyword
        {"word_alone", "FOO\nA=1\n",
         "p.bas:1: error: '=' expected\n    1 | FOO\n"
         "      = hint: FOO begins no statement: assign it (FOO=1) or call it (FOO())\n"},
        {"next_with_its_variable", "FOR I=1 TO 3\nNEXT I\nEND\n",
         "p.bas:2: error: '=' expected\n    2 | NEXT I\n"
         "      = hint: NEXT takes no name here: write NEXT alone\n"},
        // words of other BASICs; the library file is named only where the program lacks it
        {"print", "PRINT \"Hello\"\n",
         "p.bas:1: error: '=' expected\n    1 | PRINT \"Hello\"\n" + print +
             " (INCLUDE RUNTIME.INC)\n"},
        {"print_with_the_runtime", "INCLUDE RUNTIME.INC\nPRINT\n",
         "p.bas:2: error: '=' expected\n    2 | PRINT\n" + print + "\n"},
        {"question_mark", "? 1\n", "p.bas:1: error: Name expected\n    1 | ? 1\n" + print + "\n"},
        {"input", "INPUT X\n",
         "p.bas:1: error: '=' expected\n    1 | INPUT X\n"
         "      = hint: INPUT is no statement here: N=READNUM() reads a number "
         "(INCLUDE INPUT.INC)\n"},
        {"let", "LET X = 1\n",
         "p.bas:1: error: '=' expected\n    1 | LET X = 1\n"
         "      = hint: LET is not written here: X=1\n"},
        {"call", "CALL F(1)\n",
         "p.bas:1: error: '=' expected\n    1 | CALL F(1)\n"
         "      = hint: CALL is not written here: F(1)\n"},
        {"while", "WHILE X\nWEND\n",
         "p.bas:1: error: Token 'WHILE' is not yet supported\n    1 | WHILE X\n" + loop},
        {"wend_at_a_line_end", "X=1\nWEND\nEND\n",
         "p.bas:2: error: Token 'WEND' is not yet supported\n    2 | WEND\n" + loop},
        {"do_loop", "DO\nX=1\nLOOP\n", "p.bas:1: error: '=' expected\n    1 | DO\n" + loop},
        {"step", "FOR I=1 TO 9 STEP 2\nNEXT\n",
         "p.bas:1: error: '=' expected\n    1 | FOR I=1 TO 9 STEP 2\n"
         "      = hint: FOR has no STEP: it counts up by 1; other loops are LABEL, IF and GOTO\n"},
        {"mod", "A=7 MOD 2\n",
         "p.bas:1: error: '=' expected\n    1 | A=7 MOD 2\n"
         "      = hint: MOD is no operator here: MODULO(a,b) is the remainder "
         "(INCLUDE MATH.INC)\n"},
        {"and_in_an_if", "INCLUDE MATH.INC\nIF X EQ 0 AND Y EQ 1\nENDIF\n",
         "p.bas:2: error: '=' expected\n    2 | IF X EQ 0 AND Y EQ 1\n"
         "      = hint: AND is no operator here: put one IF inside another, or BAND(a,b) for "
         "bits\n"},
        {"goto_line_number", "GOTO 10\n",
         "p.bas:1: error: Name expected\n    1 | GOTO 10\n"
         "      = hint: GOTO names a LABEL, not a line number: LABEL L10 ... GOTO L10\n"},
        {"line_number", "10 A=1\n",
         "p.bas:1: error: Name expected\n    1 | 10 A=1\n"
         "      = hint: lines have no numbers here: LABEL gives a place a name for GOTO\n"},
        {"quote_comment", "' a comment\n",
         "p.bas:1: error: Name expected\n    1 | ' a comment\n"
         "      = hint: a comment begins with REM: REM ...\n"},
        {"colon", "A=1 : B=2\n",
         "p.bas:1: error: Name expected\n    1 | A=1 : B=2\n"
         "      = hint: statements are separated by blanks or line ends here, not by ':'\n"},
        // the reading follows blocks, strings and assembly to the compiler's stop
        {"after_blocks_strings_and_assembly",
         "REM A = 1 is no mistake here\nGOTO M\nFUNCTION F(1)\n  IF $1 BG 0 $0=\"a = b\" ENDIF\n"
         "END\nLABEL M\nDIM V(2)\nV[1]=F(1)\nASMBEGIN\n A = 5\nASMEND\nFOR I=0 TO 1\n"
         "  V[I]=V[I]+1\nNEXT\nB = 2\n",
         "p.bas:15: error: '=' expected\n   15 | B = 2\n"
         "      = hint: no blank may stand before '=': B=2\n"},
        // misspelt keywords: one edit, two for a word of six letters or more; a short word two
        // edits away, or one letter changed in a word of three, is a name of the program's own
        {"swapped_letters_in_a_short_keyword", "EDN\n",
         "p.bas:1: error: '=' expected\n    1 | EDN\n      = hint: EDN is no keyword: END?\n"},
        {"changed_letter_in_a_keyword_of_four", "GOTA X\n",
         "p.bas:1: error: '=' expected\n    1 | GOTA X\n"
         "      = hint: GOTA is no keyword: GOTO?\n"},
        {"swapped_letters_in_a_long_keyword", "FUNCTOIN F(1)\n",
         "p.bas:1: error: '=' expected\n    1 | FUNCTOIN F(1)\n"
         "      = hint: FUNCTOIN is no keyword: FUNCTION?\n"},
        {"two_edits_in_a_long_keyword", "ASMBGN\n",
         "p.bas:1: error: '=' expected\n    1 | ASMBGN\n"
         "      = hint: ASMBGN is no keyword: ASMBEGIN?\n"},
        {"three_edits_in_a_long_keyword", "FNKTON F(1)\n",
         "p.bas:1: error: '=' expected\n    1 | FNKTON F(1)\n"
         "      = hint: FNKTON begins no statement: assign it (FNKTON=1) or call it (FNKTON())\n"},
        {"two_edits_in_a_short_word", "GOAL\nA=1\n",
         "p.bas:1: error: '=' expected\n    1 | GOAL\n"
         "      = hint: GOAL begins no statement: assign it (GOAL=1) or call it (GOAL())\n"},
        {"blank_before_index_bracket", "V [1]=2\n",
         "p.bas:1: error: '=' expected\n    1 | V [1]=2\n"
         "      = hint: no blank may stand before '[': V[1]=2\n"},
        {"blank_before_minus", "A=B -2\n",
         "p.bas:1: error: Name expected\n    1 | A=B -2\n"
         "      = hint: no blank may stand before '-': A=B-2\n"},
        {"tab_before_divide", "A=B\t/2\n",
         "p.bas:1: error: Name expected\n    1 | A=B /2\n"
         "      = hint: no blank may stand before '/': A=B/2\n"},
        // the rest of the comparisons other languages write
        {"if_less_or_equal_reversed", "IF X =< 5 ENDIF\n",
         "p.bas:1: error: Name expected\n    1 | IF X =< 5 ENDIF\n"
         "      = hint: an IF compares with a word, not '=<': IF X LE 5\n"},
        {"if_greater_or_equal_reversed", "IF X => 5 ENDIF\n",
         "p.bas:1: error: Name expected\n    1 | IF X => 5 ENDIF\n"
         "      = hint: an IF compares with a word, not '=>': IF X BE 5\n"},
        {"if_words_of_other_languages", "IF X GE 5 ENDIF\n",
         "p.bas:1: error: Unknown if type GE. (EQ ==, NE !=, BG >, LW <, BE >=, LE <=)\n"
         "    1 | IF X GE 5 ENDIF\n      = hint: GE is written BE here: IF X BE 5\n"},
        {"if_lt", "IF X LT 5 ENDIF\n",
         "p.bas:1: error: Unknown if type LT. (EQ ==, NE !=, BG >, LW <, BE >=, LE <=)\n"
         "    1 | IF X LT 5 ENDIF\n      = hint: LT is written LW here: IF X LW 5\n"},
        {"if_gte", "IF X GTE 5 ENDIF\n",
         "p.bas:1: error: Unknown if type GTE. (EQ ==, NE !=, BG >, LW <, BE >=, LE <=)\n"
         "    1 | IF X GTE 5 ENDIF\n      = hint: GTE is written BE here: IF X BE 5\n"},
        {"if_lte", "IF X LTE 5 ENDIF\n",
         "p.bas:1: error: Unknown if type LTE. (EQ ==, NE !=, BG >, LW <, BE >=, LE <=)\n"
         "    1 | IF X LTE 5 ENDIF\n      = hint: LTE is written LE here: IF X LE 5\n"},
        // AND or OR where the comparison belongs: one IF inside another
        {"if_and", "X=1\nIF X AND 2 THEN\nENDIF\n",
         "p.bas:2: error: Unknown if type AND. (EQ ==, NE !=, BG >, LW <, BE >=, LE <=)\n"
         "    2 | IF X AND 2 THEN\n"
         "      = hint: an IF makes one comparison: put one IF inside another\n"},
        {"if_or", "X=1\nIF X OR 2 THEN\nENDIF\n",
         "p.bas:2: error: Unknown if type OR. (EQ ==, NE !=, BG >, LW <, BE >=, LE <=)\n"
         "    2 | IF X OR 2 THEN\n"
         "      = hint: an IF makes one comparison: put one IF inside another\n"},
        {"if_unknown_word", "IF X FOO 5 ENDIF\n",
         "p.bas:1: error: Unknown if type FOO. (EQ ==, NE !=, BG >, LW <, BE >=, LE <=)\n"
         "    1 | IF X FOO 5 ENDIF\n"},
        // more words of other BASICs, with the library file where the program lacks it
        {"or_in_an_assignment", "A=1 OR 2\n",
         "p.bas:1: error: '=' expected\n    1 | A=1 OR 2\n"
         "      = hint: OR is no operator here: BOR(a,b) for bits (INCLUDE MATH.INC)\n"},
        {"mod_with_its_file", "INCLUDE MATH.INC\nA=7 MOD 2\n",
         "p.bas:2: error: '=' expected\n    2 | A=7 MOD 2\n"
         "      = hint: MOD is no operator here: MODULO(a,b) is the remainder\n"},
        {"randomize_with_another_file", "INCLUDE RUNTIME.INC\nRANDOMIZE 1\n",
         "p.bas:2: error: '=' expected\n    2 | RANDOMIZE 1\n"
         "      = hint: RANDOMIZE is SEED(n) here (INCLUDE MATH.INC)\n"},
        {"elseif", "ELSEIF X\n",
         "p.bas:1: error: '=' expected\n    1 | ELSEIF X\n"
         "      = hint: ELSEIF is no keyword: write ELSE IF ... ENDIF ENDIF\n"},
        {"sub", "SUB F\n",
         "p.bas:1: error: '=' expected\n    1 | SUB F\n"
         "      = hint: SUB is FUNCTION NAME(n) ... END here, n the number of parameters\n"},
        {"stop", "STOP\n",
         "p.bas:1: error: '=' expected\n    1 | STOP\n      = hint: STOP is END here\n"},
        {"repeat", "REPEAT\nUNTIL X\n", "p.bas:1: error: '=' expected\n    1 | REPEAT\n" + loop},
        {"downto_as_a_statement", "DOWNTO\n",
         "p.bas:1: error: Token 'DOWNTO' is not yet supported\n    1 | DOWNTO\n"
         "      = hint: FOR counts up by 1 only: count down with LABEL, IF and GOTO\n"},
        {"to_as_a_statement", "TO\n",
         "p.bas:1: error: Token 'TO' is not yet supported\n    1 | TO\n"},
        {"gosub_line_number", "GOSUB 100\n",
         "p.bas:1: error: Name expected\n    1 | GOSUB 100\n"
         "      = hint: GOSUB names a LABEL, not a line number: LABEL L100 ... GOTO L100\n"},
        {"label_number", "LABEL 5\n",
         "p.bas:1: error: Name expected\n    1 | LABEL 5\n"
         "      = hint: LABEL names a LABEL, not a line number: LABEL L5 ... GOTO L5\n"},
        // the mistake's own line where the compiler stops at the first word of a later one
        {"end_if_on_its_own_line",
         "INCLUDE RUNTIME.INC\nIF A EQ 1 THEN\n  PRINTNUM(A)\nEND IF\n\nPRINTNUM(2)\n",
         "p.bas:4: warning: " + end_if_warning + "    4 | END IF\n" +
             "p.bas:4: error: Unknown if type . (EQ ==, NE !=, BG >, LW <, BE >=, LE <=)\n"
             "    4 | END IF\n" +
             end_if},
        {"end_if_after_statements", "IF A EQ 1 THEN B=2 END IF\n",
         "p.bas:1: warning: " + end_if_warning + "    1 | IF A EQ 1 THEN B=2 END IF\n" +
             "p.bas:1: error: Digit expected\n    1 | IF A EQ 1 THEN B=2 END IF\n" + end_if},
        {"bracket_missing_at_a_line_end", "INCLUDE RUNTIME.INC\nPRINTNUM((1+2)\n\nA=1\n",
         "p.bas:2: error: ')' expected\n    2 | PRINTNUM((1+2)\n"
         "      = hint: this line opens more '(' than it closes: add the missing ')'\n"},
        {"index_bracket_missing_at_a_line_end", "DIM V(3)\nA=V[1\nB=2\n",
         "p.bas:2: error: ']' expected\n    2 | A=V[1\n"
         "      = hint: this line opens more '[' than it closes: add the missing ']'\n"},
        {"number_too_large_at_a_line_end", "A=4294967296\nB=1\n",
         "p.bas:1: error: Number too large\n    1 | A=4294967296\n" + too_large},
        {"number_too_large_inside_a_line", "A=99999999999+1\n",
         "p.bas:1: error: Number too large\n    1 | A=99999999999+1\n" + too_large},
        {"label_declared_twice", "LABEL AGAIN\nB=1\nLABEL AGAIN\nHALT\n",
         "p.bas:3: error: Label AGAIN declared twice\n    3 | LABEL AGAIN\n"
         "      = hint: LABEL AGAIN is declared at line 1 already: give one of them another "
         "name\n"},
        // a string is shown where it opened, whether it runs to the end or past its limit
        {"string_never_closed", "A=1\nB=\"abc\nC=2\nD=3\n",
         "p.bas:2: error: End of file in string literal\n    2 | B=\"abc\n"
         "      = hint: this string has no closing '\"': a string runs to the next '\"', over "
         "line ends too\n"},
        {"string_too_long_over_lines",
         "A=\"ok\"\nB=\"" + std::string(200, 'x') + "\n" + std::string(100, 'y') + "\"\n",
         "p.bas:2: error: String literal too long\n    2 | B=\"" + std::string(157, 'x') + "...\n" +
             too_long},
        // words of the dialect used as another language uses them
        {"keyword_as_a_variable", "FOR=1\n",
         "p.bas:1: error: Name expected\n    1 | FOR=1\n"
         "      = hint: FOR is a keyword, so it cannot name a variable: give the variable another "
         "name\n"},
        {"closing_keyword_as_a_variable", "X=1\nNEXT=1\n",
         "p.bas:2: error: NEXT without FOR\n    2 | NEXT=1\n"
         "      = hint: NEXT is a keyword, so it cannot name a variable: give the variable "
         "another name\n"},
        {"decimal_number", "A=1.5\n",
         "p.bas:1: error: Name expected\n    1 | A=1.5\n"
         "      = hint: numbers are whole here, so 1.5 cannot be written: count in tenths "
         "instead (15)\n"},
        {"decimal_number_below_one", "A=B*0.25\n",
         "p.bas:1: error: Name expected\n    1 | A=B*0.25\n"
         "      = hint: numbers are whole here, so 0.25 cannot be written: count in hundredths "
         "instead (25)\n"},
        {"sign_after_times", "A=2*-3\n",
         "p.bas:1: error: Digit expected\n    1 | A=2*-3\n"
         "      = hint: a sign cannot follow '*': write the negative value as 0 minus it, in "
         "brackets: 2*(0-3)\n"},
        {"not_in_an_if", "IF NOT A LW B+1 THEN\nENDIF\n",
         "p.bas:1: error: Unknown if type A. (EQ ==, NE !=, BG >, LW <, BE >=, LE <=)\n"
         "    1 | IF NOT A LW B+1 THEN\n"
         "      = hint: NOT is no operator here: write the opposite comparison, IF A BE B+1\n"},
        {"dollar_in_a_name", "NAME$=\"BOB\"\n",
         "p.bas:1: error: '=' expected\n    1 | NAME$=\"BOB\"\n"
         "      = hint: $ is no part of a name here: a variable holds a number or a string's "
         "address alike, so write NAME=\"BOB\"\n"},
        {"dollar_in_a_name_read", "N=1\nX=F(NAME$)\n",
         "p.bas:2: error: ')' expected\n    2 | X=F(NAME$)\n"
         "      = hint: $ is no part of a name here: write NAME\n"},
        // an element stored with a call's brackets: the compiler warns of the call, the hint
        // names the store in square ones
        {"array_store_with_parentheses", "DIM A(5)\nA(I+(1))=B*2 C=1\n",
         "p.bas:2: warning: A is an array: its elements are A[0] to A[4], in brackets; A(...) "
         "calls a FUNCTION\n    2 | A(I+(1))=B*2 C=1\n"
         "p.bas:2: error: Name expected\n    2 | A(I+(1))=B*2 C=1\n"
         "      = hint: an array's element is written in square brackets: A[I+(1)]=B*2\n"},
        // words in a remark or an ASM block and quotes in a remark are no statements and no
        // strings: the hints follow what the compiler read
        {"label_in_an_asm_block", "ASMBEGIN\n; LABEL X\nASMEND\nLABEL X\nB=1\nLABEL X\nHALT\n",
         "p.bas:6: error: Label X declared twice\n    6 | LABEL X\n"
         "      = hint: LABEL X is declared at line 4 already: give one of them another name\n"},
        {"keyword_and_equals_in_a_remark", "X=1 REM so NEXT=1 here\nB \n",
         "p.bas:2: error: '=' expected\n    2 | B \n"
         "      = hint: B begins no statement: assign it (B=1) or call it (B())\n"},
        {"end_if_in_a_remark", "A=1 REM END IF\nB \n",
         "p.bas:2: error: '=' expected\n    2 | B \n"
         "      = hint: B begins no statement: assign it (B=1) or call it (B())\n"},
        {"end_if_in_an_asm_comment", "ASMBEGIN\n ; END IF\nASMEND\nB \n",
         "p.bas:4: error: '=' expected\n    4 | B \n"
         "      = hint: B begins no statement: assign it (B=1) or call it (B())\n"},
        {"string_never_closed_after_a_quote_in_a_remark", "REM say \"hi\nA=1\nB=\"abc\nC=2\n",
         "p.bas:3: error: End of file in string literal\n    3 | B=\"abc\n"
         "      = hint: this string has no closing '\"': a string runs to the next '\"', over "
         "line ends too\n"},
        {"string_too_long_after_a_quote_in_a_remark",
         "A=1 REM \"quote\nB=\"" + std::string(300, 'x') + "\"\n",
         "p.bas:2: error: String literal too long\n    2 | B=\"" + std::string(157, 'x') + "...\n" +
             too_long},
        // no hint where the reading cannot tell the cause
        {"no_hint_for_a_missing_digit", "A=)\n", "p.bas:1: error: Digit expected\n    1 | A=)\n"},
        {"no_hint_after_ends", "A=1\nENDS\nA = 5\n", ""},
        {"no_hint_for_an_operator_at_a_line_start", "A=1\n*2\n",
         "p.bas:2: error: Name expected\n    2 | *2\n"},
    };
}

// Holds no state of its own; it exists to give the test body GetParam(). GoogleTest makes a new
// object for each row, so nothing can pass from one case to the next. TEST_P and the instantiation
// below both refer to the class by this name and have to be changed with it.
class Hints : public testing::TestWithParam<mistake_case> {};

// Runs once for each row: writes the source to a file, has the runner check it, and compares exit
// status and standard error with the row. Both comparisons are EXPECT, so a wrong status does not
// hide the text, and one failing run shows both differences. Standard output is not compared.
TEST_P(Hints, NameTheFixAtTheMistakesLine) {
    // A reference is enough here, because GoogleTest keeps the parameter alive until the test has
    // ended.
    const mistake_case &c = GetParam();
    // All cases use the same file name, so each asks for its own folder; in a shared one, cases
    // run side by side could overwrite each other's program.
    std::string dir = make_temp_dir();
    // The file name is part of the expected texts, which begin with "p.bas:", so it cannot be
    // changed here alone. Only the program is written: rows with an INCLUDE line rely on the
    // runner finding the library files by itself.
    write_file(dir + "/p.bas", c.source);
    // The program is named by its bare file name and the runner is started inside dir. With a full
    // path the messages could not be compared with fixed texts, since the folder differs from run
    // to run.
    run_result r = run_program({RUNNER, "--check", "p.bas"}, dir);
    // The status follows from the row: no expected text means 0, any expected text means 69. For
    // example, no_hint_after_ends expects 0 and blank_before_equals expects 69. A row that
    // expected nothing but a warning would be held to 69 too, so such a case would need a status
    // field in mistake_case. The runner's text is added to the report because the number alone
    // does not tell what went wrong.
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 69) << r.err;
    // The whole text is compared, not searched for a part, and that is what gives the rows without
    // a hint their force: if_unknown_word and to_as_a_statement fail as soon as a hint line
    // appears after the error. It also catches a doubled message, a missing line end or a warning
    // in the wrong place.
    EXPECT_EQ(r.err, c.err);
}

// TEST_P alone only declares the pattern; this line makes the actual tests from it, under the
// prefix Mistakes. ValuesIn copies the rows out of the vector, so it does no harm that
// mistake_cases() returns a temporary.
INSTANTIATE_TEST_SUITE_P(Mistakes, Hints, testing::ValuesIn(mistake_cases()),
                         [](const testing::TestParamInfo<mistake_case> &i) {
                             return i.param.name;
                         });

} // namespace
