// The account of what the compiler reads, sent to the sink a front end sets, or printed one line
// to an event on standard error with -faccount. Every call first looks at the sink, so a plain
// compile pays one test per event.

#include "account.h"
#include "compiler.h"
#include "keyword_names.h"

#include <cstdio>
#include <cstring>

void (*account_sink)(const account_event &e);
bool diagnostics_quiet;

size_t lookahead_offset() {
    return src_buf && src_pos > src_buf ? static_cast<size_t>(src_pos - src_buf) - 1 : 0;
}

void account_at(account_what what, int kind, uint32_t line, size_t at, const char *text,
                size_t len) {
    if (account_sink) account_sink({what, kind, line, at, text, len});
}

void account_token(account_what what, int kind) {
    if (!account_sink) return;
    size_t end = lookahead_offset();
    size_t len = static_cast<size_t>(token_len);
    // a name never holds a line end: when one follows it, the line count has already passed it
    uint32_t line = line_no - (cur_char == '\n');
    account_sink({what, kind, line, end >= len ? end - len : 0, token, len});
}

void account_message(account_what what, uint32_t line, const char *text) {
    if (!account_sink) return;
    size_t len = strlen(text);
    while (len > 0 && text[len - 1] == '\n') len--; // some messages carry their own line end
    size_t at = what == ACCOUNT_STOP && src_buf ? lookahead_offset() : NO_OFFSET;
    account_sink({what, 0, line, at, text, len});
}

static const char *const what_words[] = {"statement", "keyword", "define",   "use",
                                         "open",      "close",   "include",  "warning",
                                         "notice",    "stop",    "arguments"};
static const char *const kind_words[] = {"variable", "array", "label", "function", "call"};

// The one-based column of the byte at offset at, counted from the line's start in the text.
static size_t column_of(size_t at) {
    size_t start = at;
    while (start > 0 && src_buf[start - 1] != '\n') start--;
    return at - start + 1;
}

// Prints the text of an event with each control byte as "?", so that a line stays one line.
static void print_text(const char *text, size_t len) {
    for (size_t i = 0; i < len; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        fputc(c < 32 || c == 127 ? '?' : c, stderr);
    }
}

void print_account(const account_event &e) {
    fputs(what_words[e.what], stderr);
    if (e.what == ACCOUNT_WARNING) fprintf(stderr, " %u", e.line + 1);
    if (e.at != NO_OFFSET) {
        // a stop's line is the look-ahead's, which counts a line end it stands on
        uint32_t line = e.line - (e.what == ACCOUNT_STOP && src_buf && src_buf[e.at] == '\n');
        fprintf(stderr, " %u:%zu", line + 1, src_buf ? column_of(e.at) : size_t(1));
    }
    if (e.what == ACCOUNT_DEFINE || e.what == ACCOUNT_USE)
        fprintf(stderr, " %s", kind_words[e.kind]);
    if (e.what == ACCOUNT_KEYWORD || e.what == ACCOUNT_OPEN || e.what == ACCOUNT_CLOSE)
        fprintf(stderr, " %s", keywords[e.kind]);
    if (e.len > 0 && e.what != ACCOUNT_KEYWORD && e.what != ACCOUNT_OPEN &&
        e.what != ACCOUNT_CLOSE) {
        fputc(' ', stderr);
        print_text(e.text, e.len);
    }
    if (e.what == ACCOUNT_ARGUMENTS) fprintf(stderr, " %d", e.kind);
    fputc('\n', stderr);
}
