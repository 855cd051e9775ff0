// The texts of the hints: what to write instead, worked out from the program's own text, the
// compiler's keywords and the library's files.

#include "build/hints.h"

#include "build/build.h"
#include "build/first_mistake.h"
#include "build/inputs.h"
#include "build/late_hints.h"
#include "build/library_index.h"
#include "keyword_names.h"

#include <algorithm>
#include <cstring>

// A word of another BASIC, what this dialect writes instead, and the library routine that
// does it (whose file the hint names when the program does not include it).
struct foreign_word {
    const char *word;
    const char *hint;
    const char *routine;
};

static const char LOOP_HINT[] = "a loop with a condition is LABEL, IF and GOTO here: "
                                "LABEL AGAIN ... IF N LW 10 THEN GOTO AGAIN ENDIF";

static const foreign_word FOREIGN_WORDS[] = {
    {"PRINT",
     "PRINT is no statement here: PRINTSTR(\"text\") and PRINTNUM(n) write, NEWLINE() ends "
     "the line",
     "PRINTSTR"},
    {"INPUT", "INPUT is no statement here: N=READNUM() reads a number", "READNUM"},
    {"DO", LOOP_HINT, nullptr},
    {"LOOP", LOOP_HINT, nullptr},
    {"REPEAT", LOOP_HINT, nullptr},
    {"UNTIL", LOOP_HINT, nullptr},
    {"WHILE", LOOP_HINT, nullptr},
    {"WEND", LOOP_HINT, nullptr},
    {"DOWNTO", "FOR counts up by 1 only: count down with LABEL, IF and GOTO", nullptr},
    {"STEP", "FOR has no STEP: it counts up by 1; other loops are LABEL, IF and GOTO", nullptr},
    {"ELSEIF", "ELSEIF is no keyword: write ELSE IF ... ENDIF ENDIF", nullptr},
    {"SUB", "SUB is FUNCTION NAME(n) ... END here, n the number of parameters", nullptr},
    {"MOD", "MOD is no operator here: MODULO(a,b) is the remainder", "MODULO"},
    {"AND", "AND is no operator here: put one IF inside another, or BAND(a,b) for bits", "BAND"},
    {"OR", "OR is no operator here: BOR(a,b) for bits", "BOR"},
    {"STOP", "STOP is END here", nullptr},
    {"RANDOMIZE", "RANDOMIZE is SEED(n) here", "SEED"},
};

// The comparison words for the symbols and the words of other languages.
static const char *const COMPARISON_FOR[][2] = {
    {"=", "EQ"},  {"==", "EQ"}, {"<>", "NE"}, {"!=", "NE"},  {"<", "LW"},
    {">", "BG"},  {"<=", "LE"}, {"=<", "LE"}, {">=", "BE"},  {"=>", "BE"},
    {"GT", "BG"}, {"GE", "BE"}, {"LT", "LW"}, {"GTE", "BE"}, {"LTE", "LE"},
};

static bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

// The first character at or after from that is no blank or tab on its line, or 0.
static char next_on_line(const std::string &text, size_t from, size_t *at) {
    while (from < text.size() && is_blank(text[from])) from++;
    *at = from;
    return from < text.size() && text[from] != '\n' && text[from] != '\r' ? text[from] : 0;
}

// The statement that begins at from, with the blanks the dialect forbids taken out: those
// around an operator, "=", and inside brackets. It ends at the first blank that would still
// end it, or at its line's end.
static std::string compact(const std::string &text, size_t from) {
    static const char JOINS_NEXT[] = "+-*/=([,";
    static const char JOINS_PREVIOUS[] = "+-*/=)],";
    std::string out;
    size_t i = from;
    while (i < text.size() && is_blank(text[i])) i++;
    while (i < text.size() && text[i] != '\n' && text[i] != '\r') {
        char c = text[i];
        if (is_blank(c)) {
            size_t next;
            char after = next_on_line(text, i, &next);
            bool joined = (!out.empty() && strchr(JOINS_NEXT, out.back())) ||
                          (after && strchr(JOINS_PREVIOUS, after));
            if (!after || !joined) break;
            i = next;
            continue;
        }
        size_t end = i + 1;
        if (c == '"') { // a string may run over lines; the hint shows what of it is on this one
            size_t close = text.find('"', i + 1), eol = text.find_first_of("\r\n", i + 1);
            end = close < eol ? close + 1 : std::min(eol, text.size());
        }
        out += text.substr(i, end - i);
        i = end;
    }
    return out;
}

// The word of the text that ends just before the blanks before at (the operand an operator
// belongs to), and the one that begins after at and its blanks.
static std::string word_before(const std::string &text, size_t at) {
    size_t end = at;
    while (end > 0 && is_blank(text[end - 1])) end--;
    size_t start = end;
    while (start > 0 && !is_blank(text[start - 1]) && text[start - 1] != '\n') start--;
    return text.substr(start, end - start);
}

static std::string word_after(const std::string &text, size_t at) {
    size_t start;
    next_on_line(text, at, &start);
    size_t end = start;
    while (end < text.size() && !isspace(static_cast<unsigned char>(text[end]))) end++;
    return text.substr(start, end - start);
}

// The distance of two words in edits (insert, delete, change, swap of neighbours).
static size_t edit_distance(const std::string &a, const std::string &b) {
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); i++) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); j++) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); i++)
        for (size_t j = 1; j <= b.size(); j++) {
            d[i][j] = std::min(
                {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// Whether a short word is one edit from c without a changed letter (NXT, EDN): a word of three
// letters one letter away from a keyword is most often a name of the program's own (FOO).
static bool close_enough(const std::string &word, const std::string &c, size_t d) {
    if (word.size() >= 4) return true;
    std::string a = word, b = c;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return d == 1 && (a == b || word.size() != c.size());
}

// The one candidate a misspelt word is close to (one edit, two for long words), or "".
static std::string close_to(const std::string &word, const std::vector<std::string> &candidates) {
    if (word.size() < 3) return "";
    size_t allowed = word.size() >= 6 ? 2 : 1;
    std::string best;
    size_t best_distance = allowed + 1;
    for (const std::string &c : candidates) {
        size_t d = edit_distance(word, c);
        if (d > 0 && d < best_distance && close_enough(word, c, d)) best = c, best_distance = d;
    }
    return best;
}

static std::string program_text(const source_map &map) {
    return map.text_given ? map.bas_text : read_regular(map.bas, MAX_MAPPED_TEXT);
}

// " (INCLUDE FILE)" for the file of routine, when the program does not include it already.
static std::string include_note(const source_map &map, const program_reading &reading,
                                const char *routine) {
    if (!routine) return "";
    std::string file = library_file_of(read_library_index(map.lib_dir), routine);
    std::string upper = file;
    for (char &c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (file.empty() || std::find(reading.includes.begin(), reading.includes.end(), upper) !=
                            reading.includes.end())
        return "";
    return " (INCLUDE " + file + ")";
}

static const foreign_word *foreign(const std::string &word) {
    for (const foreign_word &f : FOREIGN_WORDS)
        if (word == f.word) return &f;
    return nullptr;
}

static const char *comparison_for(const std::string &written) {
    for (const auto &c : COMPARISON_FOR)
        if (written == c[0]) return c[1];
    return nullptr;
}

// "no blank may stand before 'C': FIX", for an operator or a bracket after a blank at at.
static std::string blank_before(const std::string &text, size_t at, char c, bool show_fix) {
    std::string hint = std::string("no blank may stand before '") + c + "'";
    if (!show_fix) return hint;
    size_t op;
    next_on_line(text, at, &op);
    return hint + ": " + word_before(text, op) + c + word_after(text, op + 1);
}

// A statement's first word that is neither assigned nor called.
static std::string hint_name_alone(const source_map &map, const std::string &text,
                                   const program_reading &reading) {
    const mistake &m = reading.first;
    size_t after_at;
    char after = next_on_line(text, m.at + m.word.size(), &after_at);
    if (after == '=') return "no blank may stand before '=': " + compact(text, m.at);
    if (after == '$' && after_at == m.at + m.word.size()) {
        std::string fix = text.substr(m.at, m.word.size()) + compact(text, after_at + 1);
        return "$ is no part of a name here: a variable holds a number or a string's address "
               "alike, so write " +
               fix;
    }
    if (after == '(' || after == '[')
        return std::string("no blank may stand before '") + after +
               "': " + text.substr(m.at, m.word.size()) + compact(text, after_at);
    if (m.word == "LET" || m.word == "CALL")
        return m.word + " is not written here: " + compact(text, m.at + m.word.size());
    if (const foreign_word *f = foreign(m.word))
        return f->hint + include_note(map, reading, f->routine);
    if (m.previous == "NEXT") return "NEXT takes no name here: write NEXT alone";
    std::string keyword =
        close_to(m.word, std::vector<std::string>(keywords, keywords + KEYWORD_COUNT));
    if (!keyword.empty()) return m.word + " is no keyword: " + keyword + "?";
    return m.word + " begins no statement: assign it (" + m.word + "=1) or call it (" + m.word +
           "())";
}

// A comparison written with a symbol or another language's word: the IF with the right word.
static std::string hint_comparison(const std::string &text, const mistake &m) {
    const char *word = comparison_for(m.word);
    if (!word) {
        if (m.word == "AND" || m.word == "OR")
            return "an IF makes one comparison: put one IF inside another";
        return m.kind == mistake_kind::symbol_in_if
                   ? "an IF compares with a word: EQ, NE, BG, LW, BE or LE"
                   : "";
    }
    std::string left = text.substr(m.statement, m.at - m.statement);
    while (!left.empty() && isspace(static_cast<unsigned char>(left.back()))) left.pop_back();
    std::string right = compact(text, m.at + m.word.size());
    std::string fix = left + " " + word + " " + right;
    if (m.kind == mistake_kind::symbol_in_if)
        return "an IF compares with a word, not '" + m.word + "': " + fix;
    return m.word + " is written " + word + " here: " + fix;
}

// A statement that begins with a character no name begins with.
static std::string hint_no_name(const std::string &text, const mistake &m) {
    if (m.at != m.statement || m.at >= text.size()) return "";
    char c = text[m.at];
    if (strchr("+-*/", c) && m.at > 0 && is_blank(text[m.at - 1]))
        return blank_before(text, m.at, c, true);
    if (c == '\'') return "a comment begins with REM: REM ...";
    if (c == '?') return foreign("PRINT")->hint;
    if (c == ':') return "statements are separated by blanks or line ends here, not by ':'";
    if (isdigit(static_cast<unsigned char>(c)))
        return "lines have no numbers here: LABEL gives a place a name for GOTO";
    return "";
}

// A required ')' or ']' that a blank stands before, or an operator after a blank inside them.
static std::string hint_char_missing(const std::string &text, const mistake &m) {
    if (m.at < text.size() && text[m.at] == '$') { // NAME$ of another BASIC
        size_t start = m.at;
        while (start > 0 &&
               (isalnum(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '_'))
            start--;
        if (start < m.at)
            return "$ is no part of a name here: write " + text.substr(start, m.at - start);
    }
    if (m.at >= text.size() || !is_blank(text[m.at])) return "";
    size_t at;
    char next = next_on_line(text, m.at, &at);
    if (next == m.word[0]) return blank_before(text, m.at, next, false);
    if (next && strchr("+-*/", next)) return blank_before(text, m.at, next, true);
    return "";
}

// The hint's text for the reading's stop, or "".
static std::string hint_text(const source_map &map, const std::string &text,
                             const program_reading &reading) {
    const mistake &m = reading.first;
    switch (m.kind) {
    case mistake_kind::name_alone: return hint_name_alone(map, text, reading);
    case mistake_kind::symbol_in_if:
    case mistake_kind::unknown_if_word: return hint_comparison(text, m);
    case mistake_kind::no_name: return hint_no_name(text, m);
    case mistake_kind::label_number:
        return (m.previous.empty() ? std::string("GOTO") : m.previous) +
               " names a LABEL, not a line number: LABEL L" + word_after(text, m.at) +
               " ... GOTO L" + word_after(text, m.at);
    case mistake_kind::char_missing: return hint_char_missing(text, m);
    case mistake_kind::unsupported: {
        const foreign_word *f = foreign(m.word);
        return f ? f->hint : "";
    }
    default: return "";
    }
}

compiler_hint hint_for_compiler_error(const source_map &map, uint32_t line,
                                      const std::string &message) {
    std::string text = program_text(map);
    program_reading reading = read_program(text);
    compiler_hint from_text = text_hint(text, reading, line, message);
    if (from_text.line) return from_text;
    const mistake &m = reading.first;
    if (m.kind != mistake_kind::none && m.message == message && m.report_line == line) {
        compiler_hint h;
        h.text = hint_text(map, text, reading);
        h.line = m.line + 1;
        if (!h.text.empty()) return h;
    }
    return reading_hint(text, reading, line, message);
}

std::string hint_for_undefined_routine(const source_map &map, const std::string &name) {
    std::vector<library_routine> index = read_library_index(map.lib_dir);
    std::string file = library_file_of(index, name);
    if (!file.empty()) return name + " is in " + file + ": INCLUDE " + file;
    program_reading reading = read_program(program_text(map));
    std::vector<std::string> known = reading.functions;
    for (const library_routine &r : index)
        if (r.name.find('_') == std::string::npos) known.push_back(r.name);
    std::string near = close_to(name, known);
    std::string hint = name + " is no FUNCTION of the program and no routine of ";
    if (!near.empty()) return hint + "the library: " + near + "?";
    if (!index.empty()) return hint + "the library";
    bool runtime = std::find(reading.includes.begin(), reading.includes.end(), "RUNTIME.INC") !=
                   reading.includes.end();
    return hint + "an INCLUDEd file" + (runtime ? "" : " (INCLUDE RUNTIME.INC missing?)");
}

std::string hint_for_undefined_label(const source_map &map, const std::string &name) {
    std::vector<std::string> labels;
    std::vector<uint32_t> lines;
    for (size_t i = 0; i < map.asm_lines.size() && i < map.asm_info.size(); i++) {
        const std::string &l = map.asm_lines[i];
        if (l.size() > 5 && l.compare(0, 4, "____") == 0 && l.back() == ':') {
            labels.push_back(l.substr(4, l.size() - 5));
            lines.push_back(map.asm_info[i].basic_line);
        }
    }
    std::string near = close_to(name, labels);
    if (near.empty()) return "";
    size_t at = static_cast<size_t>(std::find(labels.begin(), labels.end(), near) - labels.begin());
    return "LABEL " + near + " at line " + std::to_string(lines[at]) + "?";
}
