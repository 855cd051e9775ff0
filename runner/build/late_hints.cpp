// The mistakes found from what the compiler read before its stop (its statements, keywords and
// LABELs, taken from its account), and from the characters of the statement it stopped in.

#include "build/late_hints.h"

#include "build/source_map.h"
#include "expr.h" // the compiler's longest string literal
#include "keyword_names.h"

#include <cctype>
#include <cstring>
#include <vector>

static bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

static bool is_word_char(char c) {
    return isalnum(static_cast<unsigned char>(c)) || c == '_';
}

static std::string upper(std::string s) {
    for (char &c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

static char char_at(const std::string &text, size_t at) {
    return at < text.size() ? text[at] : 0;
}

// The zero-based line of the last END that the compiler read as a statement with an IF as the
// next one, only blanks between them, at or before line, with statements on at most two lines
// between it and line: the IF it begins is what stopped.
static bool find_end_if(const std::string &text, const program_reading &r, uint32_t line,
                        uint32_t *found) {
    bool seen = false;
    for (size_t k = 0; k + 1 < r.keywords.size(); k++) {
        const read_keyword &end = r.keywords[k], &next = r.keywords[k + 1];
        if (end.keyword != KW_END || next.keyword != KW_IF || end.place.line > line) continue;
        size_t gap = end.place.at + end.len;
        bool apart = gap < next.place.at;
        for (size_t c = gap; c < next.place.at && c < text.size(); c++)
            apart = apart && is_blank(text[c]);
        if (!apart) continue;
        *found = end.place.line;
        seen = true;
    }
    if (!seen) return false;
    int between = 0;
    uint32_t counted = *found;
    for (const text_place &s : r.statements)
        if (s.line > counted && s.line < line) {
            between++;
            counted = s.line;
        }
    return between <= 2;
}

// The zero-based lines where the compiler declared LABEL name, in order.
static std::vector<uint32_t> label_lines(const program_reading &r, const std::string &name) {
    std::vector<uint32_t> found;
    for (const read_label &l : r.labels)
        if (l.name == name) found.push_back(l.line);
    return found;
}

// The statement the compiler was reading when it stopped, where a string it stopped in opens.
static bool last_statement(const program_reading &r, text_place *found) {
    if (r.statements.empty()) return false;
    *found = r.statements.back();
    return true;
}

// The zero-based line of the '"' that opens a string the last statement leaves open, by the
// count of quotes from the statement's start; false when it leaves none open.
static bool open_quote_line(const std::string &text, const program_reading &r, uint32_t *found) {
    text_place from;
    if (!last_statement(r, &from)) return false;
    uint32_t n = from.line;
    bool open = false;
    for (size_t i = from.at; i < text.size(); i++) {
        n += text[i] == '\n';
        if (text[i] != '"') continue;
        open = !open;
        *found = n;
    }
    return open;
}

// The zero-based line of the '"' that opens the first string of the last statement longer than a
// literal may be, when it opens at or before line.
static bool long_string_line(const std::string &text, const program_reading &r, uint32_t line,
                             uint32_t *found) {
    text_place from;
    if (!last_statement(r, &from)) return false;
    uint32_t n = from.line;
    for (size_t i = from.at; i < text.size() && n <= line; i++) {
        if (text[i] == '\n') n++;
        if (text[i] != '"') continue;
        size_t close = text.find('"', i + 1);
        if (close == std::string::npos) close = text.size();
        if (close - i - 1 >= static_cast<size_t>(LITERAL_SIZE)) {
            *found = n;
            return true;
        }
        for (size_t k = i + 1; k < close; k++) n += text[k] == '\n';
        i = close;
    }
    return false;
}

// The line of the last character before at that is no blank or line end.
static uint32_t line_before(const std::string &text, size_t at) {
    size_t i = std::min(at, text.size());
    while (i > 0 && (is_blank(text[i - 1]) || text[i - 1] == '\n')) i--;
    uint32_t n = 0;
    for (size_t k = 0; k + 1 < i; k++) n += text[k] == '\n';
    return i == 0 ? 0 : n;
}

// Whether only blanks stand between the start of at's line and at.
static bool first_on_its_line(const std::string &text, size_t at) {
    size_t i = std::min(at, text.size());
    while (i > 0 && is_blank(text[i - 1])) i--;
    return i == 0 || text[i - 1] == '\n';
}

// The count of '(' minus ')' on a line, outside strings.
static int open_brackets(const std::string &line, char open, char close) {
    int depth = 0;
    bool quoted = false;
    for (char c : line) {
        if (c == '"') quoted = !quoted;
        if (!quoted) depth += (c == open) - (c == close);
    }
    return depth;
}

// The words of a number written with a decimal point at at: the whole number it is in smaller
// units.
static std::string decimal_hint(const std::string &text, size_t at) {
    size_t start = at, end = at + 1;
    while (start > 0 && isdigit(static_cast<unsigned char>(text[start - 1]))) start--;
    while (end < text.size() && isdigit(static_cast<unsigned char>(text[end]))) end++;
    std::string whole = text.substr(start, at - start), part = text.substr(at + 1, end - at - 1);
    static const char *const units[] = {"tenths", "hundredths", "thousandths"};
    std::string hint = "numbers are whole here, so " + whole + "." + part + " cannot be written";
    if (part.empty() || part.size() > 3) return hint;
    std::string scaled = whole + part;
    size_t nonzero = scaled.find_first_not_of('0');
    scaled = nonzero == std::string::npos ? "0" : scaled.substr(nonzero);
    return hint + ": count in " + units[part.size() - 1] + " instead (" + scaled + ")";
}

// The operand that ends at end (a number or a name), for a fix.
static std::string operand_before(const std::string &text, size_t end) {
    size_t start = end;
    while (start > 0 && is_word_char(text[start - 1])) start--;
    return text.substr(start, end - start);
}

static std::string operand_after(const std::string &text, size_t start) {
    size_t end = start;
    while (end < text.size() && is_word_char(text[end])) end++;
    return text.substr(start, end - start);
}

// A sign right after '*' or '/': the factor in brackets, as 0 minus it.
static std::string sign_after_operator(const std::string &text, size_t at) {
    if (at == 0 || at >= text.size() || text[at] != '-' || !strchr("*/", text[at - 1])) return "";
    std::string left = operand_before(text, at - 1), right = operand_after(text, at + 1);
    if (left.empty() || right.empty()) return "";
    return std::string("a sign cannot follow '") + text[at - 1] +
           "': write the negative value as 0 minus it, in brackets: " + left + text[at - 1] +
           "(0-" + right + ")";
}

// NAME(i)=v, a store written with a call's brackets (the call is a statement, and "=" begins
// the next): the element in square ones.
static std::string store_in_brackets(const std::string &text, size_t at) {
    if (at < 4 || at >= text.size() || text[at] != '=' || text[at - 1] != ')') return "";
    size_t open = at - 1;
    for (int depth = 0; open > 0; open--) {
        depth += (text[open] == ')') - (text[open] == '(');
        if (depth == 0) break;
    }
    size_t name = open;
    while (name > 0 && is_word_char(text[name - 1])) name--;
    if (text[open] != '(' || name == open || text.find('\n', name) < at) return "";
    size_t end = text.find_first_of(" \t\r\n", at);
    std::string value = text.substr(at + 1, end == std::string::npos ? end : end - at - 1);
    return "an array's element is written in square brackets: " + text.substr(name, open - name) +
           "[" + text.substr(open + 1, at - open - 2) + "]=" + value;
}

// The offset of the first character at or after at that is no blank.
static size_t skip_blanks(const std::string &text, size_t at) {
    while (at < text.size() && is_blank(text[at])) at++;
    return at;
}

// IF NOT A EQ 1, where the compiler read NOT as the IF's first value and stopped at the word
// after it: the IF with the opposite comparison, from the characters that follow that word.
static std::string not_in_if(const std::string &text, const mistake &m) {
    static const char *const opposite[][2] = {{"EQ", "NE"}, {"NE", "EQ"}, {"BG", "LE"},
                                              {"LE", "BG"}, {"LW", "BE"}, {"BE", "LW"}};
    if (m.first_variable != "NOT" || m.word.empty()) return "";
    size_t compare = skip_blanks(text, m.at + m.word.size());
    std::string word = upper(operand_after(text, compare));
    size_t right = skip_blanks(text, compare + word.size());
    std::string value = text.substr(right, text.find_first_of(" \t\r\n", right) - right);
    if (value.empty()) return "";
    for (const auto &o : opposite)
        if (word.compare(0, 2, o[0]) == 0)
            return "NOT is no operator here: write the opposite comparison, IF " +
                   text.substr(m.at, compare - m.at) + o[1] + " " + value;
    return "";
}

// A keyword the compiler read as the first word of a statement on line, written directly before
// '=' as a variable's name.
static std::string keyword_as_variable(const std::string &text, const program_reading &r,
                                       uint32_t line) {
    for (const read_keyword &k : r.keywords) {
        size_t after = k.place.at + k.len;
        if (k.place.line != line || char_at(text, after) != '=' || char_at(text, after + 1) == '=')
            continue;
        return std::string(keywords[k.keyword]) +
               " is a keyword, so it cannot name a variable: give the variable another name";
    }
    return "";
}

// The line of the last statement the compiler began before line, or line when none.
static uint32_t statement_line_before(const program_reading &r, uint32_t line) {
    uint32_t found = line;
    for (const text_place &s : r.statements)
        if (s.line < line) found = s.line;
    return found;
}

// Whether the reading stopped where the compiler did, with its message.
static bool agrees(const program_reading &reading, uint32_t line, const std::string &message) {
    const mistake &m = reading.first;
    return m.kind != mistake_kind::none && m.report_line == line &&
           (m.message == message || m.message.empty());
}

compiler_hint reading_hint(const std::string &text, const program_reading &reading, uint32_t line,
                           const std::string &message) {
    if (!agrees(reading, line, message)) return {};
    const mistake &m = reading.first;
    std::vector<std::string> lines = split_lines(text);
    // a stop at the start of a later line inside an unfinished statement is that statement's
    bool later = m.at != m.statement && first_on_its_line(text, m.at);
    uint32_t at_line = later ? line_before(text, m.at) : m.line;
    std::string shown = at_line < lines.size() ? lines[at_line] : "";
    std::string hint;
    if (message == "Number too large" || message == "Number too long")
        hint = "a number here is at most 4294967295, the largest that 32 bits hold";
    else if (message == "')' expected" && open_brackets(shown, '(', ')') > 0)
        hint = "this line opens more '(' than it closes: add the missing ')'";
    else if (message == "']' expected" && open_brackets(shown, '[', ']') > 0)
        hint = "this line opens more '[' than it closes: add the missing ']'";
    else if (message == "Name expected" && m.at < text.size() && text[m.at] == '.' && m.at > 0 &&
             isdigit(static_cast<unsigned char>(text[m.at - 1])))
        hint = decimal_hint(text, m.at);
    else if (message == "Digit expected")
        hint = sign_after_operator(text, m.at);
    else if (m.kind == mistake_kind::unknown_if_word)
        hint = not_in_if(text, m);
    if (hint.empty() && message == "Name expected") hint = store_in_brackets(text, m.at);
    if (hint.empty() && at_line == line) return {};
    return {at_line + 1, hint};
}

compiler_hint text_hint(const std::string &text, const program_reading &reading, uint32_t line,
                        const std::string &message) {
    uint32_t found = 0;
    if (find_end_if(text, reading, line, &found))
        return {found + 1, "write ENDIF, one word: END IF reads as END, then another IF"};
    const std::string twice = " declared twice", label = "Label ";
    if (message.compare(0, label.size(), label) == 0 &&
        message.size() > label.size() + twice.size() &&
        message.compare(message.size() - twice.size(), twice.size(), twice) == 0) {
        std::string name =
            message.substr(label.size(), message.size() - label.size() - twice.size());
        std::vector<uint32_t> at = label_lines(reading, name);
        if (at.size() >= 2 && at[1] <= line)
            return {at[1] + 1, "LABEL " + name + " is declared at line " +
                                   std::to_string(at[0] + 1) +
                                   " already: give one of them another name"};
    }
    if (message == "End of file in string literal" && open_quote_line(text, reading, &found))
        return {found + 1, "this string has no closing '\"': a string runs to the next '\"', "
                           "over line ends too"};
    if (message == "String literal too long" && long_string_line(text, reading, line, &found))
        return {found + 1, "a string literal holds at most 255 characters: split the text "
                           "over two PRINTSTR calls"};
    // the statement's line, or the one before it when the compiler stopped at a line's start
    for (uint32_t l : {line, statement_line_before(reading, line)}) {
        std::string kw = keyword_as_variable(text, reading, l);
        if (!kw.empty()) return {l + 1, kw};
    }
    return {};
}
