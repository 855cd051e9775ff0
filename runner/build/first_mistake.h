// The compiler's first stop on a program, found again by reading the program the way the
// compiler's statement loop reads it, so that a hint can name the word or symbol that caused the
// stop and the line where it stands (the compiler reports the line of its look-ahead, which after
// a word at a line's end is already the next one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class mistake_kind {
    none,            // no stop, or one the reading does not tell apart
    name_alone,      // a statement's first word is no keyword, and no '=', '(' or '[' follows
    symbol_in_if,    // an IF compares with a symbol ("=", "<", ...) where a word belongs
    unknown_if_word, // an IF compares with a word that begins no comparison
    no_name,         // a statement begins with a character that begins no name
    label_number,    // GOTO, GOSUB or LABEL followed by a number
    char_missing,    // a required ')' or ']' is not the look-ahead
    unsupported,     // WHILE, WEND, TO or DOWNTO as a statement
    other,           // any other stop: the reading ends there, without a hint
};

struct mistake {
    mistake_kind kind = mistake_kind::none;
    std::string message;        // the compiler's message for it, without its line
    uint32_t report_line = 0;   // the zero-based line the compiler names (its look-ahead's)
    uint32_t line = 0;          // the zero-based line where the culprit stands
    size_t at = 0;              // the culprit's offset in the text
    std::string word;           // the culprit: a word (upper case) or the symbol
    std::string previous;       // a keyword just before the culprit on its line (NEXT of NEXT I)
    size_t statement = 0;       // where the statement with the culprit begins
    std::string first_variable; // the first name the statement read, when a variable's (NOT of
                                // IF NOT A EQ 1), upper case
};

// Where the compiler began a statement: its zero-based line and its offset in the text.
struct text_place {
    uint32_t line = 0;
    size_t at = 0;
};

// A statement's first word that the compiler read as a keyword.
struct read_keyword {
    int keyword = 0; // its index in the keyword table
    text_place place;
    size_t len = 0;
};

// A LABEL the compiler declared.
struct read_label {
    std::string name; // upper case
    uint32_t line = 0;
};

// What the reading learnt: the first stop, and the program's INCLUDEs, FUNCTIONs, statements,
// keywords and LABELs up to it, in the order the compiler read them.
struct program_reading {
    mistake first;
    std::vector<std::string> includes;  // upper case, as the compiler records them
    std::vector<std::string> functions; // upper case
    std::vector<text_place> statements;
    std::vector<read_keyword> keywords;
    std::vector<read_label> labels;
};

// Reads text (the program's bytes) as the compiler does, up to its first stop.
program_reading read_program(const std::string &text);
