// The compiler's first stop on a program, taken from the compiler's own account of what it read:
// the program is compiled in this process, and the statement, the keyword and the names read
// before the stop tell which word or symbol caused it and where it stands. Nothing here reads
// the language a second time; only the characters at the stop are looked at.

#include "build/first_mistake.h"

#include "account.h"
#include "keyword_names.h"

#include <cstring>

// What the account said, as far as a hint needs it.
struct account_notes {
    const std::string *text = nullptr;
    size_t statement = 0;       // where the last statement begins
    int first_keyword = -1;     // its first word's keyword, or -1
    bool assigns = false;       // its first word is a name that an assignment begins with
    bool used = false;          // it has read a name
    std::string first_variable; // the first name it read, when a variable's
    std::string keyword;        // the last keyword a statement began with ...
    size_t keyword_end = 0;     // ... and where it ends
    program_reading out;
    bool stopped = false;
    std::string message;
    uint32_t report_line = 0;
    size_t stop_at = 0;
};

static account_notes *notes; // the reading running in this process

static std::string upper_text(const account_event &e) {
    return std::string(e.text, e.len);
}

// Keeps what the hints need of one event.
static void take_event(const account_event &e) {
    account_notes &n = *notes;
    switch (e.what) {
    case ACCOUNT_STATEMENT:
        n.out.statements.push_back({e.line, e.at});
        n.statement = e.at;
        n.first_keyword = -1;
        n.assigns = false;
        n.used = false;
        n.first_variable.clear();
        break;
    case ACCOUNT_KEYWORD:
        n.first_keyword = e.kind;
        n.keyword = upper_text(e);
        n.keyword_end = e.at + e.len;
        n.out.keywords.push_back({e.kind, {e.line, e.at}, e.len});
        break;
    case ACCOUNT_DEFINE:
        if (e.kind == NAME_FUNCTION) n.out.functions.push_back(upper_text(e));
        if (e.kind == NAME_LABEL) n.out.labels.push_back({upper_text(e), e.line});
        n.assigns = n.assigns || (e.kind == NAME_VARIABLE && e.at == n.statement);
        break;
    case ACCOUNT_USE:
        if (!n.used && e.kind == NAME_VARIABLE) n.first_variable = upper_text(e);
        n.used = true;
        break;
    case ACCOUNT_INCLUDE: n.out.includes.push_back(upper_text(e)); break;
    case ACCOUNT_STOP:
        n.stopped = true;
        n.message = upper_text(e);
        n.report_line = e.line;
        n.stop_at = e.at == NO_OFFSET ? 0 : e.at;
        break;
    default: break;
    }
}

static char char_at(const std::string &text, size_t at) {
    return at < text.size() ? text[at] : 0;
}

static bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The kind of the stop and its culprit, from the message and the statement it stopped in.
static mistake_kind classify(const account_notes &n, size_t *at, std::string *word) {
    const std::string &text = *n.text;
    const std::string &msg = n.message;
    char c = char_at(text, n.stop_at);
    *at = n.stop_at;
    static const char UNKNOWN_IF[] = "Unknown if type ";
    if (msg == "'=' expected" && n.assigns) {
        *at = n.statement;
        size_t end = n.statement;
        while (end < text.size() &&
               (isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
            end++;
        *word = text.substr(n.statement, end - n.statement);
        for (char &ch : *word) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        return mistake_kind::name_alone;
    }
    if (msg == "Name expected" && n.first_keyword == KW_IF && c && strchr("=<>!", c)) {
        *word = text.substr(
            n.stop_at,
            strchr("=<>", char_at(text, n.stop_at + 1)) && char_at(text, n.stop_at + 1) ? 2 : 1);
        return mistake_kind::symbol_in_if;
    }
    if (msg.compare(0, sizeof UNKNOWN_IF - 1, UNKNOWN_IF) == 0) {
        size_t from = sizeof UNKNOWN_IF - 1, dot = msg.find(". (", from);
        *word = msg.substr(from, dot - from);
        *at = n.stop_at - (n.stop_at >= word->size() ? word->size() : 0);
        return mistake_kind::unknown_if_word;
    }
    bool label_word =
        n.first_keyword == KW_GOTO || n.first_keyword == KW_GOSUB || n.first_keyword == KW_LABEL;
    if (msg == "Name expected" && label_word && is_digit(c)) return mistake_kind::label_number;
    if (msg == "Name expected" && n.stop_at == n.statement) return mistake_kind::no_name;
    if (msg == "')' expected" || msg == "']' expected") {
        *word = msg.substr(1, 1);
        return mistake_kind::char_missing;
    }
    if (msg.compare(0, 7, "Token '") == 0 && n.first_keyword >= 0) {
        *word = keywords[n.first_keyword];
        *at = n.keyword_end - word->size();
        return mistake_kind::unsupported;
    }
    return mistake_kind::other;
}

// The zero-based line of the character at.
static uint32_t line_of(const std::string &text, size_t at) {
    size_t end = at < text.size() ? at : text.size();
    uint32_t lines = 0;
    for (size_t i = 0; i < end; i++) lines += text[i] == '\n';
    return lines;
}

// Fills the reading's first mistake from the stop.
static void note_mistake(account_notes &n) {
    mistake &m = n.out.first;
    m.kind = classify(n, &m.at, &m.word);
    m.message = n.message;
    m.report_line = n.report_line;
    m.line = line_of(*n.text, m.at);
    m.statement = n.statement;
    m.first_variable = n.first_variable;
    size_t gap = n.keyword_end;
    while (gap < m.at && ((*n.text)[gap] == ' ' || (*n.text)[gap] == '\t')) gap++;
    if (n.keyword_end > 0 && gap == m.at && n.keyword_end < m.at) m.previous = n.keyword;
}

program_reading read_program(const std::string &text) {
    std::string upto = text.substr(0, text.find('\0')); // the compiler's input ends at a zero byte
    account_notes n;
    n.text = &upto;
    notes = &n;
    read_text(upto.data(), upto.size(), nullptr, 0, take_event);
    notes = nullptr;
    if (n.stopped) note_mistake(n);
    return n.out;
}
