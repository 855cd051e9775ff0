// textDocument/formatting: the indentation the vim plugin gives, line by line: one step more
// after a line that opens FOR, FUNCTION, ELSE, ASMBEGIN or an IF it does not close, one step
// less on a line that begins with NEXT, ENDIF, ELSE, END or ASMEND. Blank lines and everything
// after the indentation stay as they are.

#include "server.h"

#include <cstring>
#include <strings.h>

// Whether text begins with word as a whole word, in any letter case (ASMEND: upper case only).
static bool begins_with(const std::string &text, const char *word, bool any_case = true) {
    size_t n = strlen(word);
    if (text.size() < n) return false;
    if (any_case ? strncasecmp(text.c_str(), word, n) != 0 : text.compare(0, n, word) != 0)
        return false;
    return text.size() == n || !(isalnum(static_cast<unsigned char>(text[n])) || text[n] == '_');
}

// Whether the word stands anywhere in text, in any letter case.
static bool holds_word(const std::string &text, const char *word) {
    for (size_t i = 0; i < text.size(); i++)
        if ((i == 0 || !(isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_')) &&
            begins_with(text.substr(i), word))
            return true;
    return false;
}

static bool opens(const std::string &text) {
    for (const char *w : {"FOR", "FUNCTION", "ELSE", "ASMBEGIN"})
        if (begins_with(text, w)) return true;
    return begins_with(text, "IF") && !holds_word(text, "ENDIF");
}

static bool closes(const std::string &text) {
    for (const char *w : {"NEXT", "ENDIF", "ELSE", "END"})
        if (begins_with(text, w)) return true;
    return begins_with(text, "ASMEND", false);
}

json handle_formatting(const json &params) {
    document *doc = find_document(params);
    const json &options = params.value("options", json::object());
    int64_t tab = options.value("tabSize", 4);
    if (tab < 1 || tab > 16) tab = 4;
    bool spaces = options.value("insertSpaces", true);
    json edits = json::array();
    int level = 0;
    std::string previous;
    bool first = true;
    for (uint32_t line = 0; line < doc->line_starts.size(); line++) {
        size_t start = doc->line_starts[line];
        size_t end = doc->text.find('\n', start);
        if (end == std::string::npos) end = doc->text.size();
        size_t body = start;
        while (body < end && (doc->text[body] == ' ' || doc->text[body] == '\t')) body++;
        std::string content = doc->text.substr(body, end - body);
        if (content.empty() || content == "\r") continue;
        if (!first && opens(previous)) level++;
        if (!first && closes(content)) level--;
        if (level < 0) level = 0;
        first = false;
        previous = content;
        std::string indent = spaces ? std::string(static_cast<size_t>(level * tab), ' ')
                                    : std::string(static_cast<size_t>(level), '\t');
        if (doc->text.compare(start, body - start, indent) != 0 || indent.size() != body - start)
            edits.push_back({{"range", range_of(*doc, start, body - start)}, {"newText", indent}});
    }
    return edits;
}
