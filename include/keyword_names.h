// The compiler's keywords, shared with corvex-run so that its hints know the same words.
#pragma once

// The keyword table's indexes; FOR steps over KW_TO by its length.
enum keyword_index {
    KW_IF,
    KW_THEN,
    KW_ELSE,
    KW_ENDIF,
    KW_FOR,
    KW_TO,
    KW_DOWNTO,
    KW_NEXT,
    KW_WHILE,
    KW_WEND,
    KW_END,
    KW_LABEL,
    KW_EXIT,
    KW_ASMBEGIN,
    KW_ASMEND,
    KW_GOTO,
    KW_GOSUB,
    KW_RETURN,
    KW_FUNCTION,
    KW_ENDS,
    KW_HALT,
    KW_INCLUDE,
    KW_REM,
    KW_DIM,
    KEYWORD_COUNT
};

// In the order of keyword_index: an index is the keyword's identity.
inline constexpr const char *keywords[KEYWORD_COUNT] = {
    "IF",    "THEN",   "ELSE",     "ENDIF", "FOR",  "TO",       "DOWNTO", "NEXT",
    "WHILE", "WEND",   "END",      "LABEL", "EXIT", "ASMBEGIN", "ASMEND", "GOTO",
    "GOSUB", "RETURN", "FUNCTION", "ENDS",  "HALT", "INCLUDE",  "REM",    "DIM",
};
