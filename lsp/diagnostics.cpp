// Diagnostics of a document as the buffer changes: the compiler's error with the runner's hint
// and its place, the compiler's warnings, and the calls of routines no INCLUDEd file has, in the
// words corvex-run uses. Where a hint names a fix that can be made in the text, the fix is kept
// for the code actions.

#include "build/first_mistake.h"
#include "build/hints.h"
#include "server.h"

#include <algorithm>
#include <map>

enum severity { SEVERITY_ERROR = 1, SEVERITY_WARNING = 2, SEVERITY_HINT = 4 };

static void add_diagnostic(document *doc, const json &range, int severity, const std::string &text,
                           const text_fix *fix = nullptr) {
    json d = {
        {"range", range}, {"severity", severity}, {"source", "corvex-basic"}, {"message", text}};
    if (fix) {
        d["data"] = {{"fix", doc->fixes.size()}};
        doc->fixes.push_back(*fix);
    }
    doc->diagnostics.push_back(d);
}

// The source map the hints read the program through: the editor's text, not the file's.
static source_map buffer_map(const document &doc) {
    source_map map;
    map.bas = doc.path;
    map.text_given = true;
    map.bas_text = doc.text;
    map.lib_dir = server.lib_dir;
    return map;
}

// The offset where the statement that begins at from ends once fix, its text with the blanks
// taken out, is put in its place: each character of fix is found in turn, blanks between.
static size_t end_of_compacted(const std::string &text, size_t from, const std::string &fix) {
    size_t at = from;
    for (char c : fix) {
        while (at < text.size() && text[at] != c && (text[at] == ' ' || text[at] == '\t')) at++;
        if (at >= text.size() || text[at] != c) return std::string::npos;
        at++;
    }
    return at;
}

// The INCLUDE line a hint asks for ("... INCLUDE FILE" or "(INCLUDE FILE)"), or "".
static std::string included_by_hint(const std::string &hint) {
    size_t at = hint.rfind("INCLUDE ");
    if (at == std::string::npos) return "";
    size_t end = at + 8;
    while (end < hint.size() &&
           (isalnum(static_cast<unsigned char>(hint[end])) || hint[end] == '.' || hint[end] == '_'))
        end++;
    return hint.substr(at + 8, end - at - 8);
}

// The fix a hint names for the mistake m, when it is one the text can take: false when none.
static bool fix_for_hint(const document &doc, const mistake &m, const std::string &hint,
                         text_fix *fix) {
    const std::string blank = "no blank may stand before '";
    size_t colon = hint.find(": ");
    if (m.kind == mistake_kind::name_alone && hint.compare(0, blank.size(), blank) == 0 &&
        colon != std::string::npos) {
        std::string statement = hint.substr(colon + 2);
        size_t end = end_of_compacted(doc.text, m.at, statement);
        if (end == std::string::npos) return false;
        *fix = {"Write " + statement, m.at, end - m.at, statement};
        return true;
    }
    const std::string misspelt = " is no keyword: ";
    size_t at = hint.find(misspelt);
    if (m.kind == mistake_kind::name_alone && at != std::string::npos && hint.back() == '?') {
        std::string keyword = hint.substr(at + misspelt.size());
        keyword.pop_back();
        *fix = {"Write " + keyword, m.at, m.word.size(), keyword};
        return true;
    }
    bool comparison =
        m.kind == mistake_kind::symbol_in_if || m.kind == mistake_kind::unknown_if_word;
    size_t written = hint.find(" here: ");
    if (comparison && colon != std::string::npos) {
        // the word the hint puts in the symbol's place: the one after the left operand
        std::string word;
        if (m.kind == mistake_kind::unknown_if_word && written != std::string::npos) {
            size_t is = hint.find(" is written ");
            if (is == std::string::npos) return false;
            word = hint.substr(is + 12, written - is - 12);
        } else {
            std::string fixed = hint.substr(colon + 2);
            std::string left = doc.text.substr(m.statement, m.at - m.statement);
            while (!left.empty() && isspace(static_cast<unsigned char>(left.back())))
                left.pop_back();
            if (fixed.compare(0, left.size() + 1, left + " ") != 0) return false;
            word = fixed.substr(left.size() + 1, 2);
        }
        std::string text = word;
        if (m.at > 0 && !isspace(static_cast<unsigned char>(doc.text[m.at - 1]))) text = " " + text;
        size_t after = m.at + m.word.size();
        if (after < doc.text.size() && !isspace(static_cast<unsigned char>(doc.text[after])))
            text += " ";
        *fix = {"Write " + word, m.at, m.word.size(), text};
        return true;
    }
    std::string file = included_by_hint(hint);
    if (!file.empty()) {
        *fix = {"Add INCLUDE " + file, 0, 0, "INCLUDE " + file + "\n"};
        return true;
    }
    return false;
}

// The error that stopped the compile, at the culprit when the hints' reading finds it, and the
// hint under it.
static void add_stop(document *doc) {
    const program_facts &f = doc->facts;
    // the look-ahead may stand past the last line; a final line end begins no line of its own
    uint32_t last = static_cast<uint32_t>(doc->line_starts.size() - 1);
    if (last > 0 && doc->line_starts[last] == doc->text.size()) last--;
    json range = line_range(*doc, std::min(f.stop_line, last));
    program_reading reading = read_program(doc->text);
    const mistake &m = reading.first;
    // only a stop the reading tells apart has its culprit's place; any other the compiler's line
    bool placed = m.kind != mistake_kind::none && m.kind != mistake_kind::other &&
                  m.message == f.stop_message && m.report_line == f.stop_line;
    if (placed) range = range_of(*doc, m.at, std::max<size_t>(m.word.size(), 1));
    compiler_hint hint = hint_for_compiler_error(buffer_map(*doc), f.stop_line, f.stop_message);
    // the mistake's own line, as corvex-run shows it, where the compiler noticed it later
    if (!placed && hint.line != 0) range = line_range(*doc, hint.line - 1);
    add_diagnostic(doc, range, SEVERITY_ERROR, f.stop_message);
    if (hint.text.empty()) return;
    text_fix fix;
    bool fixable = placed && fix_for_hint(*doc, m, hint.text, &fix);
    add_diagnostic(doc, range, SEVERITY_HINT, "hint: " + hint.text, fixable ? &fix : nullptr);
}

// Whether the program INCLUDEs file (upper case).
static bool includes(const program_facts &f, const std::string &file) {
    for (const include_site &inc : f.includes) {
        std::string upper = inc.file;
        if (upper == file) return true;
    }
    return false;
}

// Each INCLUDE of a file neither beside the program nor in the library, in the assembler's words
// as corvex-run shows them.
static void add_missing_includes(document *doc) {
    for (const include_site &inc : doc->facts.includes)
        if (include_path(*doc, inc).empty())
            add_diagnostic(doc, range_of(*doc, inc.at, inc.len), SEVERITY_ERROR,
                           "the assembler says: file not found");
}

// Each call of a name that is no FUNCTION of the program, no label of its own INCLUDEd files,
// and no routine of an INCLUDEd library file; only for a program read to its end, whose
// FUNCTIONs are all known. A name the library does not have either is left alone when the
// program INCLUDEs files of its own, which may define it in a way the labels do not show.
static void add_undefined_calls(document *doc) {
    const program_facts &f = doc->facts;
    if (f.stopped) return;
    bool own_files = false;
    for (const include_site &inc : f.includes)
        own_files = own_files || include_path(*doc, inc).compare(0, doc->folder.size() + 1,
                                                                 doc->folder + "/") == 0;
    for (const name_site &n : f.names) {
        if (n.kind != NAME_CALL || function_params(*doc, n.name) >= 0) continue;
        if (!library_file_of(doc->own_routines, n.name).empty()) continue;
        std::string file = library_file_of(server.library, n.name);
        for (char &c : file) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        if (file.empty() ? own_files : includes(f, file)) continue;
        std::string hint = hint_for_undefined_routine(buffer_map(*doc), n.name);
        text_fix fix;
        mistake none;
        bool fixable = fix_for_hint(*doc, none, hint, &fix);
        // the default assembler's words for the call, as corvex-run shows them
        json range = range_of(*doc, n.at, n.len);
        add_diagnostic(doc, range, SEVERITY_ERROR,
                       "the assembler says: undefined symbol '" + n.name + "'");
        add_diagnostic(doc, range, SEVERITY_HINT, "hint: " + hint, fixable ? &fix : nullptr);
    }
}

// Each call of an INCLUDEd library file's routine with another number of arguments than the
// library's table gives, in corvex-run's words; a FUNCTION of the program's own of that name is
// the compiler's to check. As corvex-run, only for a program that compiles.
static void add_argument_counts(document *doc) {
    if (doc->facts.stopped) return;
    for (const auto &call : doc->facts.arguments) {
        const name_site *n = name_at(*doc, call.first);
        if (!n || n->kind != NAME_CALL || function_params(*doc, n->name) >= 0) continue;
        for (const routine_arity &r : server.arities) {
            if (r.name != n->name || r.args == call.second || !includes(doc->facts, r.file))
                continue;
            add_diagnostic(doc, range_of(*doc, n->at, n->len), SEVERITY_WARNING,
                           n->name + " of " + r.file + " takes " + std::to_string(r.args) +
                               (r.args == 1 ? " argument" : " arguments") + ", this call passes " +
                               std::to_string(call.second));
        }
    }
}

// Each name that two of a variable, an array, a FUNCTION and a routine of an INCLUDEd file share,
// which the assembler refuses, in its words and with corvex-run's hint: at the first place that
// makes code with the name (a DIM makes none), as corvex-run finds it. Only for a program that
// compiles, as the assembler sees no other.
static void add_name_clashes(document *doc) {
    if (doc->facts.stopped) return;
    std::map<std::string, std::pair<unsigned, const name_site *>> seen; // kinds met, first place
    for (const name_site &n : doc->facts.names) {
        if (n.kind == NAME_LABEL) continue;
        auto &s = seen[n.name];
        s.first |= 1u << (n.kind == NAME_CALL ? NAME_FUNCTION : n.kind);
        bool makes_code = !(n.kind == NAME_ARRAY && n.defines);
        if (!s.second || (makes_code && s.second->kind == NAME_ARRAY && s.second->defines))
            s.second = &n;
    }
    for (const auto &s : seen) {
        unsigned kinds = s.second.first;
        bool routine = !library_file_of(doc->own_routines, s.first).empty();
        std::string file = library_file_of(server.library, s.first);
        for (char &c : file) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        routine = routine || (!file.empty() && includes(doc->facts, file));
        bool called_only = kinds == 1u << NAME_FUNCTION && function_params(*doc, s.first) < 0;
        int count = __builtin_popcount(kinds) + (routine && !called_only);
        if (count < 2) continue;
        const name_site &at = *s.second.second;
        json range = range_of(*doc, at.at, at.len);
        add_diagnostic(doc, range, SEVERITY_ERROR, "the assembler says: symbol already defined");
        add_diagnostic(doc, range, SEVERITY_HINT,
                       "hint: " + s.first +
                           " is defined twice: a variable, an array, a FUNCTION or an INCLUDEd "
                           "routine share the name");
    }
}

void update_document(document *doc, const std::string &text) {
    doc->text = text;
    doc->line_starts = {0};
    for (size_t i = 0; i < text.size(); i++)
        if (text[i] == '\n') doc->line_starts.push_back(i + 1);
    analyse(text, &doc->facts);
    doc->diagnostics.clear();
    doc->fixes.clear();
    for (const auto &w : doc->facts.warnings)
        add_diagnostic(doc, line_range(*doc, w.first), SEVERITY_WARNING, w.second);
    if (doc->facts.stopped) add_stop(doc);
    index_functions(doc);
    read_own_routines(doc);
    add_missing_includes(doc);
    add_undefined_calls(doc);
    add_argument_counts(doc);
    add_name_clashes(doc);
    notify("textDocument/publishDiagnostics",
           {{"uri", doc->uri}, {"diagnostics", doc->diagnostics}});
}
