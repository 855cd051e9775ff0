// What the compiler's account says of a text: the program is compiled in this process with
// -fwarnings, and each event is kept where the handlers look for it.

#include "keyword_names.h"
#include "server.h"

static program_facts *filling;          // the facts of the running analysis
static std::vector<size_t> open_blocks; // indexes into filling->blocks, innermost last

// Closes the innermost open block at line; an ELSE opens the else-part in its place.
static void close_innermost(int closer, size_t at, uint32_t line) {
    if (open_blocks.empty()) return; // ENDS at the top closes the program, not a block
    block_site &b = filling->blocks[open_blocks.back()];
    open_blocks.pop_back();
    b.closed = true;
    b.to_line = line;
    if (closer == KW_ELSE && b.kind == KW_IF) {
        open_blocks.push_back(filling->blocks.size());
        filling->blocks.push_back({KW_ELSE, at, line});
    }
}

static void take_event(const account_event &e) {
    program_facts &f = *filling;
    std::string text(e.text, e.len);
    switch (e.what) {
    case ACCOUNT_KEYWORD: f.keywords.push_back({e.at, e.kind}); break;
    case ACCOUNT_DEFINE:
    case ACCOUNT_USE:
        f.names.push_back({e.kind, e.what == ACCOUNT_DEFINE, text, e.at, e.len, e.line});
        break;
    case ACCOUNT_OPEN:
        open_blocks.push_back(f.blocks.size());
        f.blocks.push_back({e.kind, e.at, e.line});
        break;
    case ACCOUNT_CLOSE: close_innermost(e.kind, e.at, e.line); break;
    case ACCOUNT_INCLUDE: f.includes.push_back({text, e.at, 0, e.line}); break;
    case ACCOUNT_WARNING: f.warnings.push_back({e.line, text}); break;
    case ACCOUNT_ARGUMENTS: f.arguments.push_back({e.at, static_cast<unsigned>(e.kind)}); break;
    case ACCOUNT_STOP:
        f.stopped = true;
        f.stop_message = text;
        f.stop_line = e.line;
        f.stop_at = e.at == NO_OFFSET ? 0 : e.at;
        break;
    default: break;
    }
}

// The length of the INCLUDE's name as written: name characters and one dot.
static size_t written_length(const std::string &text, size_t at) {
    size_t end = at;
    bool dot = false;
    for (; end < text.size(); end++) {
        char c = text[end];
        if (c == '.' && !dot) {
            dot = true;
            continue;
        }
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_') break;
    }
    return end - at;
}

void analyse(const std::string &text, program_facts *facts) {
    *facts = program_facts();
    filling = facts;
    open_blocks.clear();
    static const char *const flags[] = {"-fwarnings"};
    read_text(text.data(), text.size(), flags, 1, take_event);
    filling = nullptr;
    for (include_site &inc : facts->includes) inc.len = written_length(text, inc.at);
}
