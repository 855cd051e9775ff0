// Reading a program as the compiler's statement loop and expression compiler read it: the same
// blanks skipped at the same places, the same block counters, the same first stop. Nothing is
// compiled; the reading only has to agree with the compiler up to its stop, and a hint is given
// only when the compiler's message and line agree with the stop found here.

#include "build/first_mistake.h"

#include "compiler.h" // the compiler's limits: names, nesting
#include "expr.h"     // and string literals
#include "keyword_names.h"

#include <cctype>
#include <cstring>

struct reader {
    const std::string &text;
    size_t p = 0; // the look-ahead
    int if_depth = 0, for_depth = 0, in_function = 0, nesting = 0;
    size_t statement = 0;   // where the running statement begins
    std::string keyword;    // the last keyword read as a statement ...
    size_t keyword_end = 0; // ... and where it ends
    program_reading out;
};

static char cur(const reader &r) {
    return r.p < r.text.size() ? r.text[r.p] : 0;
}

static bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

static bool is_name_start(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

static bool is_name_char(char c) {
    return is_name_start(c) || (c >= '0' && c <= '9');
}

// The zero-based line of the character at, and the compiler's line count with the look-ahead
// at at (a newline look-ahead already counts).
static uint32_t line_of(const std::string &text, size_t at) {
    size_t end = at < text.size() ? at : text.size();
    uint32_t n = 0;
    for (size_t i = 0; i < end; i++) n += text[i] == '\n';
    return n;
}

static uint32_t lookahead_line(const std::string &text, size_t at) {
    return line_of(text, at) + (at < text.size() && text[at] == '\n');
}

// Records the stop; always false, so that callers return it.
static bool stop(reader &r, mistake_kind kind, const std::string &message, size_t at,
                 const std::string &word) {
    mistake &m = r.out.first;
    m.kind = kind;
    m.message = message;
    m.report_line = lookahead_line(r.text, r.p);
    m.line = line_of(r.text, at);
    m.at = at;
    m.word = word;
    m.statement = r.statement;
    size_t gap = r.keyword_end;
    while (gap < at && (r.text[gap] == ' ' || r.text[gap] == '\t')) gap++;
    if (r.keyword_end > 0 && gap == at && r.keyword_end < at) m.previous = r.keyword;
    return false;
}

static bool stop_other(reader &r) {
    return stop(r, mistake_kind::other, "", r.p, "");
}

static void skip_ws(reader &r) {
    while (is_blank(cur(r))) r.p++;
}

// A name at the look-ahead (blanks before it skipped), upper case; empty at end of input.
static bool read_name(reader &r, std::string *name) {
    skip_ws(r);
    name->clear();
    if (cur(r) == 0) return true;
    if (!is_name_start(cur(r))) return stop(r, mistake_kind::no_name, "Name expected", r.p, "");
    while (is_name_char(cur(r)))
        *name += static_cast<char>(toupper(static_cast<unsigned char>(r.text[r.p++])));
    return name->size() < static_cast<size_t>(TOKEN_SIZE) || stop_other(r); // "Name too long"
}

// A decimal or "0x" number at the look-ahead; no blank is skipped.
static bool read_number(reader &r) {
    if (cur(r) == '0' && r.p + 1 < r.text.size() && r.text[r.p + 1] == 'x') {
        r.p += 2;
        while (isxdigit(static_cast<unsigned char>(cur(r)))) r.p++;
        return true;
    }
    if (!isdigit(static_cast<unsigned char>(cur(r))))
        return stop(r, mistake_kind::other, "Digit expected", r.p, "");
    size_t start = r.p;
    uint64_t value = 0;
    for (; isdigit(static_cast<unsigned char>(cur(r))); r.p++)
        if (value <= 0xFFFFFFFFu) value = value * 10 + static_cast<uint64_t>(cur(r) - '0');
    // "Number too long", "Number too large"
    return (r.p - start < static_cast<size_t>(TOKEN_SIZE) && value <= 0xFFFFFFFFu) || stop_other(r);
}

// Whether the number written from start to end ("0x" numbers too) has the value 0.
static bool is_zero(const std::string &text, size_t start, size_t end) {
    if (text.compare(start, 2, "0x") == 0) start += 2;
    return text.find_first_not_of('0', start) >= end;
}

// The required character c, then the blanks after it.
static bool expect(reader &r, char c) {
    if (cur(r) != c) {
        mistake_kind kind = c == ')' || c == ']' ? mistake_kind::char_missing : mistake_kind::other;
        return stop(r, kind, std::string("'") + c + "' expected", r.p, std::string(1, c));
    }
    r.p++;
    skip_ws(r);
    return true;
}

static bool enter(reader &r) {
    return ++r.nesting <= MAX_NESTING || stop_other(r);
}

static bool read_expr(reader &r);
static bool read_block(reader &r, int *closed_by);

// name(args), with the look-ahead on "(".
static bool read_call(reader &r) {
    r.p++;
    skip_ws(r);
    if (!enter(r)) return false;
    if (cur(r) != ')') {
        for (;;) {
            if (!read_expr(r)) return false;
            skip_ws(r);
            if (cur(r) != ',') break;
            r.p++;
            skip_ws(r);
        }
    }
    if (!expect(r, ')')) return false;
    r.nesting--;
    return true;
}

// name[index], with the look-ahead on "["; a store also reads "= value".
static bool read_element(reader &r, bool load) {
    if (!enter(r) || !expect(r, '[') || !read_expr(r) || !expect(r, ']')) return false;
    r.nesting--;
    return load || (expect(r, '=') && read_expr(r));
}

// primary -> string | "$" number | name "[" expr "]" | name "(" args ")" | name
static bool read_primary(reader &r) {
    if (cur(r) == '"') {
        size_t start = ++r.p;
        for (; cur(r) != '"'; r.p++)
            if (cur(r) == 0 || r.p - start == static_cast<size_t>(LITERAL_SIZE - 1))
                return stop_other(r);
        r.p++;
        return true;
    }
    if (cur(r) == '$') {
        size_t digits = ++r.p;
        if (!read_number(r)) return false;
        return !is_zero(r.text, digits, r.p) || stop_other(r); // $0 cannot be read
    }
    std::string name;
    if (!read_name(r, &name)) return false;
    if (cur(r) == '[') return read_element(r, true);
    if (cur(r) == '(') return read_call(r);
    return true;
}

// factor -> "(" expr ")" | primary | number
static bool read_factor(reader &r) {
    if (cur(r) == '(') {
        r.p++;
        skip_ws(r);
        if (!enter(r) || !read_expr(r)) return false;
        if (cur(r) != ')') return expect(r, ')');
        r.nesting--;
        r.p++;
        skip_ws(r);
        return true;
    }
    if (is_name_start(cur(r)) || (cur(r) == '$' && r.in_function) || cur(r) == '"')
        return read_primary(r);
    return read_number(r);
}

// unary -> ["+"] ["-"] factor; no blank is skipped after a sign.
static bool read_unary(reader &r) {
    if (cur(r) == '+') r.p++;
    if (cur(r) != '-') return read_factor(r);
    r.p++;
    if (isdigit(static_cast<unsigned char>(cur(r)))) return read_number(r);
    return read_factor(r);
}

// expr -> term { ("+" | "-") term }, term -> unary { ("*" | "/") factor }
static bool read_term(reader &r) {
    if (!read_unary(r)) return false;
    while (cur(r) == '*' || cur(r) == '/') {
        r.p++;
        skip_ws(r);
        if (!read_factor(r)) return false;
    }
    return true;
}

static bool read_expr(reader &r) {
    if (!read_term(r)) return false;
    while (cur(r) == '+' || cur(r) == '-') {
        r.p++;
        skip_ws(r);
        if (!read_term(r)) return false;
    }
    return true;
}

// name "=" expr, with the look-ahead after the name.
static bool read_assign(reader &r, const std::string &name, size_t at) {
    if (cur(r) != '=') return stop(r, mistake_kind::name_alone, "'=' expected", at, name);
    r.p++;
    skip_ws(r);
    return read_expr(r);
}

static const char *const COMPARISONS[] = {"EQ", "NE", "BG", "LW", "BE", "LE"};

// IF left op right, then the then-part and the else-part.
static bool read_if(reader &r) {
    skip_ws(r);
    if (!read_expr(r)) return false;
    skip_ws(r);
    if (cur(r) != 0 && strchr("=<>!", cur(r))) {
        size_t n = 1;
        if (r.p + 1 < r.text.size() && strchr("=<>", r.text[r.p + 1])) n = 2;
        return stop(r, mistake_kind::symbol_in_if, "Name expected", r.p, r.text.substr(r.p, n));
    }
    size_t at = r.p;
    std::string op;
    if (!read_name(r, &op)) return false;
    bool known = false;
    for (const char *c : COMPARISONS) known = known || op.compare(0, 2, c) == 0;
    if (!known)
        return stop(r, mistake_kind::unknown_if_word,
                    "Unknown if type " + op + ". (EQ ==, NE !=, BG >, LW <, BE >=, LE <=)", at, op);
    skip_ws(r);
    if (!read_expr(r)) return false;
    skip_ws(r);
    int closed_by = 0;
    if (!enter(r) || !read_block(r, &closed_by)) return false;
    if (closed_by == KW_ELSE && !read_block(r, &closed_by)) return false;
    r.nesting--;
    return true;
}

// FOR name = start TO limit, the body, and the blanks after NEXT.
static bool read_for(reader &r) {
    std::string var;
    if (!read_name(r, &var)) return false;
    skip_ws(r);
    if (cur(r) != '=') return stop_other(r);
    r.p++;
    skip_ws(r);
    if (!read_expr(r)) return false;
    skip_ws(r);
    for (int i = 0; i < 2 && cur(r) != 0; i++) r.p++; // any two characters stand for TO
    skip_ws(r);
    int closed_by = 0;
    if (!read_expr(r)) return false;
    skip_ws(r);
    if (!enter(r) || !read_block(r, &closed_by)) return false;
    r.nesting--;
    skip_ws(r);
    return true;
}

// FUNCTION name(count) and its body.
static bool read_function(reader &r) {
    if (r.in_function) return stop_other(r);
    std::string name;
    if (!read_name(r, &name)) return false;
    r.out.functions.push_back(name);
    if (!expect(r, '(') || !read_number(r) || !expect(r, ')')) return false;
    skip_ws(r);
    r.in_function++;
    int closed_by = 0;
    if (!enter(r) || !read_block(r, &closed_by)) return false;
    r.nesting--;
    r.in_function--;
    return true;
}

// INCLUDE name or INCLUDE name.ext.
static bool read_include(reader &r) {
    std::string name, ext;
    if (!read_name(r, &name)) return false;
    if (name.empty()) return stop_other(r);
    if (cur(r) == '.') {
        r.p++;
        if (!read_name(r, &ext)) return false;
        if (ext.empty()) return stop_other(r);
        name += "." + ext;
    }
    r.out.includes.push_back(name);
    return true;
}

// The name after LABEL, GOTO or GOSUB.
static bool read_label_name(reader &r) {
    skip_ws(r);
    if (isdigit(static_cast<unsigned char>(cur(r))))
        return stop(r, mistake_kind::label_number, "Name expected", r.p, "");
    std::string name;
    if (!read_name(r, &name)) return false;
    return !name.empty() || stop_other(r);
}

// The text up to ASMEND, which is looked for one character beyond the look-ahead.
static bool read_asm_block(reader &r) {
    for (;; r.p++) {
        if (cur(r) == 0) return stop_other(r);
        if (r.text.compare(r.p + 1, 6, "ASMEND") != 0) continue;
        // the compiler keeps this character as its look-ahead and reads on after ASMEND; a
        // blank there reads the same as the text after ASMEND
        if (!is_blank(cur(r))) return stop_other(r);
        r.p += 7;
        return true;
    }
}

// DIM name(size).
static bool read_dim(reader &r) {
    std::string name;
    if (!read_name(r, &name)) return false;
    skip_ws(r);
    if (!expect(r, '(')) return false;
    size_t digits = r.p;
    if (!read_number(r)) return false;
    bool zero = is_zero(r.text, digits, r.p);
    skip_ws(r);
    if (!expect(r, ')')) return false;
    return !zero || stop_other(r);
}

// The keyword statement kw; false at a stop, *closes when it ends the running block.
static bool read_keyword(reader &r, int kw, const std::string &word, size_t at, bool *closes) {
    *closes = false;
    switch (kw) {
    case KW_IF: r.if_depth++; return read_if(r);
    case KW_ELSE: *closes = true; return r.if_depth > 0 || stop_other(r);
    case KW_ENDIF: *closes = true; return r.if_depth-- > 0 || stop_other(r);
    case KW_FOR: r.for_depth++; return read_for(r);
    case KW_TO:
    case KW_DOWNTO:
    case KW_WHILE:
    case KW_WEND:
        return stop(r, mistake_kind::unsupported, "Token '" + word + "' is not yet supported", at,
                    word);
    case KW_NEXT: *closes = true; return r.for_depth-- > 0 || stop_other(r);
    case KW_END: *closes = r.in_function > 0; return true;
    case KW_LABEL:
    case KW_GOTO:
    case KW_GOSUB: return read_label_name(r);
    case KW_EXIT: *closes = true; return r.in_function > 0 || stop_other(r);
    case KW_ASMBEGIN: return read_asm_block(r);
    case KW_ASMEND: return stop_other(r);
    case KW_FUNCTION: return read_function(r);
    case KW_ENDS: *closes = true; return (!r.in_function && !r.for_depth) || stop_other(r);
    case KW_INCLUDE: return read_include(r);
    case KW_REM:
        while (cur(r) != '\n' && cur(r) != 0) r.p++;
        skip_ws(r);
        return true;
    case KW_DIM: return read_dim(r);
    }
    return true; // THEN, RETURN, HALT
}

static int keyword_of(const std::string &word) {
    for (int i = 0; i < KEYWORD_COUNT; i++)
        if (word == keywords[i]) return i;
    return -1;
}

// Statements up to a closing keyword (its index in *closed_by) or the end of input (-1).
static bool read_block(reader &r, int *closed_by) {
    for (;;) {
        skip_ws(r);
        r.statement = r.p;
        if (cur(r) == '$') {
            if (!r.in_function) return stop_other(r);
            r.p++;
            if (!read_number(r)) return false;
            if (cur(r) != '=') return stop_other(r);
            r.p++;
            skip_ws(r);
            if (!read_expr(r)) return false;
            continue;
        }
        size_t at = r.p;
        std::string word;
        if (!read_name(r, &word)) return false;
        if (word.empty()) {
            *closed_by = -1;
            return true;
        }
        if (cur(r) == '[') {
            if (!read_element(r, false)) return false;
            continue;
        }
        if (cur(r) == '(') {
            if (!read_call(r)) return false;
            continue;
        }
        int kw = keyword_of(word);
        if (kw < 0) {
            if (!read_assign(r, word, at)) return false;
            continue;
        }
        r.keyword = word;
        r.keyword_end = r.p;
        bool closes = false;
        if (!read_keyword(r, kw, word, at, &closes)) return false;
        if (closes) {
            *closed_by = kw;
            return true;
        }
    }
}

program_reading read_program(const std::string &text) {
    std::string upto = text.substr(0, text.find('\0')); // the compiler's input ends at a zero byte
    reader r = {upto, 0, 0, 0, 0, 0, 0, {}, 0, {}};
    int closed_by = 0;
    read_block(r, &closed_by);
    return r.out;
}
