// textDocument/hover: a library routine's line from its file's header and the file, a
// FUNCTION's parameters and line, a keyword's one-line help, a variable's or label's kind.

#include "keyword_names.h"
#include "server.h"

#include <cstring>

// In the order of keyword_index.
static const char *const keyword_help[KEYWORD_COUNT] = {
    "IF a OP b [THEN] ... [ELSE ...] ENDIF: OP is EQ, NE, BG, LW, BE or LE (unsigned)",
    "THEN: optional after an IF's comparison",
    "ELSE: the statements run when the IF's comparison fails, up to ENDIF",
    "ENDIF: ends an IF",
    "FOR V=start TO limit ... NEXT: counts V up by 1 while it is at most limit",
    "TO: separates a FOR's start from its limit",
    "DOWNTO: not supported; count down with LABEL, IF and GOTO",
    "NEXT: ends a FOR, which then counts its variable up",
    "WHILE: not supported; a loop with a condition is LABEL, IF and GOTO",
    "WEND: not supported; a loop with a condition is LABEL, IF and GOTO",
    "END: ends a FUNCTION's body; in the main program, ends the program",
    "LABEL NAME: a place GOTO and GOSUB go to",
    "EXIT: returns from a FUNCTION at once",
    "ASMBEGIN ... ASMEND: assembly copied into the output as it is",
    "ASMEND: ends an ASMBEGIN block",
    "GOTO NAME: goes on at LABEL NAME",
    "GOSUB NAME: calls LABEL NAME; RETURN comes back",
    "RETURN: comes back from a GOSUB",
    "FUNCTION NAME(n) ... END: a routine of n parameters, read as $1..$n; $0= sets its result",
    "ENDS: ends the program's text; nothing after it is read",
    "HALT: ends the program",
    "INCLUDE FILE.INC: assembles a library or assembly file with the program",
    "REM text: a comment to the line's end",
    "DIM NAME(size): an array of size numbers, NAME[0] to NAME[size-1]",
};

// Wraps help text as a markdown hover result. The range covers the word as written, and range_of
// turns its byte offsets into the client's units.
static json markdown(const document &doc, size_t at, size_t len, const std::string &text) {
    return {{"contents", {{"kind", "markdown"}, {"value", text}}},
            {"range", range_of(doc, at, len)}};
}

// The hover text for a name the compiler read.
static std::string name_help(const document &doc, const name_site &n) {
    // Indexed by n.kind below, so the order has to match the values of name_kind.
    static const char *const kinds[] = {"variable", "array", "LABEL", "FUNCTION", "call"};
    if (n.kind == NAME_FUNCTION || n.kind == NAME_CALL) {
        // The result is -1 when the program has no such FUNCTION; 0 is a real count, so the test
        // has to be >= 0.
        int params = function_params(doc, n.name);
        if (params >= 0) {
            // The index holds only the count, so the line comes from the defining site. Lines are
            // kept from zero, hence the + 1.
            for (const name_site &d : doc.facts.names)
                if (d.kind == NAME_FUNCTION && d.name == n.name)
                    return "```\nFUNCTION " + n.name + "(" + std::to_string(params) + ")\n```\n" +
                           std::to_string(params) + (params == 1 ? " parameter" : " parameters") +
                           ", defined at line " + std::to_string(d.line + 1);
        }
        std::string path = routine_path(doc, n.name);
        if (path.empty()) return n.name + ": no FUNCTION of the program and no library routine";
        // The same lookup routine_path makes first, so it tells whether the path is the program's
        // own file or the library's.
        bool own = !library_file_of(doc.own_routines, n.name).empty();
        std::string file = path.substr(path.rfind('/') + 1);
        std::string line = routine_description(doc, n.name);
        // The search starts at the ')' so that blanks between arguments do not cut the signature:
        // "ADD(a, b)  sums" gives "ADD(a, b)" and "sums". With no ')' or nothing after it, gap is
        // npos and the whole line is the signature.
        size_t gap = line.find_first_of(" \t", line.find(')'));
        std::string signature = gap == std::string::npos ? line : line.substr(0, gap);
        size_t text = gap == std::string::npos ? gap : line.find_first_not_of(" \t", gap);
        std::string what = text == std::string::npos ? "" : line.substr(text); // blanks alone: none
        // With no header line for the routine, the signature is empty and the bare name stands in.
        return "```\n" + (signature.empty() ? n.name : signature) + "\n```\n" + what +
               (what.empty() ? "" : "\n\n") + (own ? "routine in " : "library routine in ") + file;
    }
    // Stops at the first defining site in the list; same_thing keeps a label apart from a variable
    // of the same name.
    for (const name_site &d : doc.facts.names)
        if (d.defines && same_thing(d, n))
            return std::string(kinds[n.kind]) + " " + n.name + ", first set at line " +
                   std::to_string(d.line + 1);
    // Reached when no site defines the name, such as a variable that is read but never set.
    return std::string(kinds[n.kind]) + " " + n.name;
}

// Tries INCLUDEd files, then names, then keywords; the first that holds the offset answers.
json handle_hover(const json &params) {
    document *doc = find_document(params);
    size_t at = offset_of(*doc, params.at("position"));
    // The end counts as inside, so a cursor just after the last character still finds the file
    // name.
    for (const include_site &inc : doc->facts.includes)
        if (inc.at <= at && at <= inc.at + inc.len) {
            std::string path = include_path(*doc, inc);
            return markdown(*doc, inc.at, inc.len,
                            path.empty() ? inc.file + ": found neither beside the program nor in "
                                                      "the library"
                                         : inc.file + ": " + path);
        }
    if (const name_site *n = name_at(*doc, at))
        return markdown(*doc, n->at, n->len, name_help(*doc, *n));
    // Each entry is an offset and a keyword index, which picks both the spelling and its help. No
    // length is stored, so it comes from the spelling: an IF at 20 answers for offsets 20 to 22.
    for (const auto &k : doc->facts.keywords) {
        size_t len = strlen(keywords[k.second]);
        if (k.first <= at && at <= k.first + len)
            return markdown(*doc, k.first, len, keyword_help[k.second]);
    }
    // Becomes JSON null, the protocol's answer for nothing to show.
    return nullptr;
}
