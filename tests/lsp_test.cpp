// The language server through a client of the tests' own: its life (initialize, shutdown, exit,
// and bad input at every step), and each feature on small programs, answers compared whole.

#include "lsp_client.h"
#include "run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sys/stat.h>

namespace {

const std::string URI = "file:///work/prog.bas"; // never read from disk: the buffer is the text

json position(int line, int character) {
    return {{"line", line}, {"character", character}};
}

json range(int l1, int c1, int l2, int c2) {
    return {{"start", position(l1, c1)}, {"end", position(l2, c2)}};
}

json diagnostic(const json &r, int severity, const std::string &message) {
    return {{"range", r}, {"severity", severity}, {"source", "corvex-basic"}, {"message", message}};
}

std::string framed(const std::string &body) {
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The server's answer to each kind of bad message is an error response, and it goes on: the
// request after it is answered, and shutdown and exit end it with status 0.
TEST(LspServer, AnswersBadInputAndGoesOn) {
    struct bad_case {
        const char *name;
        std::string bytes;
        json id; // of the error response
        int code;
        std::string message; // the whole message, or its beginning where the JSON library's
                             // own words follow
    } cases[] = {
        {"broken_json", framed("{\"id\": 1,"), nullptr, -32700, "the message is no JSON"},
        {"no_length", "Content-Type: x\r\n\r\n", nullptr, -32700, "header without Content-Length"},
        {"length_no_number", "Content-Length: x\r\n\r\n", nullptr, -32700,
         "header without Content-Length"},
        {"empty_body", "Content-Length: 0\r\n\r\n", nullptr, -32700, "the message is no JSON"},
        {"not_an_object", framed("[]"), nullptr, -32600, "the message is no JSON object"},
        {"no_method", framed("{\"id\":7}"), 7, -32600, "no method"},
        {"unknown_method", framed("{\"jsonrpc\":\"2.0\",\"id\":8,\"method\":\"x/y\"}"), 8, -32601,
         "unknown method x/y"},
        {"params_of_the_wrong_kind",
         framed("{\"jsonrpc\":\"2.0\",\"id\":9,\"method\":\"textDocument/hover\",\"params\":[1]}"),
         9, -32602, "bad params: "},
        {"unknown_document",
         framed(
             json({{"id", 10}, {"method", "textDocument/hover"}, {"params", at("file:///x", 0, 0)}})
                 .dump()),
         10, -32602, "unknown document file:///x"},
        {"negative_position",
         framed(json({{"id", 11}, {"method", "textDocument/hover"}, {"params", at(URI, -1, 0)}})
                    .dump()),
         11, -32602, "negative position"},
        {"invalid_utf8", framed("{\"id\":12,\"method\":\"x\xff\"}"), nullptr, -32700,
         "the message is no JSON"},
    };
    lsp_client c;
    start_server(&c);
    open_document(&c, URI, "A=1\n");
    for (const bad_case &b : cases) {
        SCOPED_TRACE(b.name);
        send_raw(&c, b.bytes);
        json m = next_message(&c);
        ASSERT_TRUE(m.is_object());
        EXPECT_EQ(m["id"], b.id);
        EXPECT_EQ(m["error"]["code"], b.code);
        EXPECT_EQ(m["error"]["message"].get<std::string>().substr(0, b.message.size()), b.message);
        if (b.message.back() != ' ') { EXPECT_EQ(m["error"]["message"], b.message); }
    }
    // an unknown notification has no answer, nor has a change of a document never opened or
    // one without its text: the next message is the request's
    send_notification(&c, "$/unknown", json::object());
    send_notification(
        &c, "textDocument/didChange",
        {{"textDocument", {{"uri", "file:///x"}}}, {"contentChanges", json::array()}});
    send_notification(&c, "textDocument/didOpen", {{"textDocument", {{"uri", "file:///y"}}}});
    EXPECT_EQ(
        request(&c, "textDocument/documentSymbol", {{"textDocument", {{"uri", "file:///x"}}}}),
        json());
    EXPECT_EQ(shut_down(&c), 0);
}

// Before initialize a request is refused and a notification dropped; after shutdown only exit
// counts; exit without shutdown, or the end of the input, is status 1.
TEST(LspServer, KeepsTheLifecycle) {
    lsp_client c;
    start_server(&c, false);
    EXPECT_EQ(
        response_to(&c, send_request(&c, "textDocument/hover", at(URI, 0, 0)))["error"]["code"],
        -32002);
    EXPECT_EQ(response_to(&c, send_request(&c, "shutdown", nullptr))["error"]["code"], -32002);
    send_notification(&c, "textDocument/didOpen",
                      {{"textDocument", {{"uri", URI}, {"text", "A=1"}, {"version", 1}}}});
    json init = request(&c, "initialize", {{"capabilities", json::object()}});
    EXPECT_EQ(init["capabilities"]["positionEncoding"], "utf-16");
    EXPECT_EQ(init["serverInfo"]["name"], "corvex-lsp");
    // the early didOpen was dropped: the document is unknown
    EXPECT_EQ(
        response_to(&c, send_request(&c, "textDocument/hover", at(URI, 0, 0)))["error"]["code"],
        -32602);
    EXPECT_EQ(response_to(&c, send_request(&c, "initialize", json::object()))["error"]["code"],
              -32600);
    EXPECT_EQ(response_to(&c, send_request(&c, "shutdown", nullptr))["result"], nullptr);
    EXPECT_EQ(
        response_to(&c, send_request(&c, "textDocument/hover", at(URI, 0, 0)))["error"]["code"],
        -32600);
    send_notification(&c, "exit", nullptr);
    EXPECT_EQ(end_server(&c), 0);

    lsp_client early;
    start_server(&early);
    send_notification(&early, "exit", nullptr);
    EXPECT_EQ(end_server(&early), 1);
    // a body past the bound is skipped and answered, and the server reads on after it
    lsp_client large;
    start_server(&large);
    std::string body(64u * 1024 * 1024 + 1, ' ');
    send_raw(&large, "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    json m = next_message(&large, 30000);
    EXPECT_EQ(m["error"]["code"], -32600);
    EXPECT_EQ(m["error"]["message"], "message too large");
    EXPECT_EQ(shut_down(&large), 0);
    lsp_client cut;
    start_server(&cut);
    send_raw(&cut, "Content-Length: 100000000\r\n\r\n{"); // a body that never comes
    EXPECT_EQ(end_server(&cut), 1);
}

// --version names the server and its version, and nothing else runs.
TEST(LspServer, SaysItsVersion) {
    run_result v = run_program({LSP_SERVER, "--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "corvex-lsp (CorvexBASIC) 0.1.0\n");
    EXPECT_EQ(v.err, "");
}

// A document of megabytes of every byte value, changed and read again, takes no more than a
// document's time, and the server answers after it.
TEST(LspServer, ReadsADocumentOfControlBytes) {
    std::string text;
    for (size_t i = 0; i < (2u << 20); i++) text += static_cast<char>((i * 7919) % 127 + 1);
    lsp_client c;
    start_server(&c);
    json d = open_document(&c, URI, text);
    ASSERT_TRUE(d.is_array());
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d[0]["severity"], 1);
    send_notification(
        &c, "textDocument/didChange",
        {{"textDocument", {{"uri", URI}, {"version", 2}}},
         {"contentChanges", {{{"range", range(0, 5, 3000, 0)}, {"text", "\x01\x7f"}}}}});
    EXPECT_TRUE(next_diagnostics(&c, URI).is_array());
    EXPECT_TRUE(
        request(&c, "textDocument/foldingRange", {{"textDocument", {{"uri", URI}}}}).is_array());
    EXPECT_EQ(shut_down(&c), 0);
}

} // namespace

namespace {

// A program with a name of each kind, blocks of each kind and calls of both sorts.
const std::string PROGRAM = "INCLUDE RUNTIME.INC\n"  // 0
                            "INCLUDE math.inc\n"     // 1
                            "N=5\n"                  // 2
                            "IF N BG 10 THEN\n"      // 3
                            "  GOSUB SHOW\n"         // 4
                            "ELSE\n"                 // 5
                            "  N=SQ(N)\n"            // 6
                            "ENDIF\n"                // 7
                            "FOR I=1 TO N\n"         // 8
                            "  PRINTNUM(MIN(I,N))\n" // 9
                            "NEXT\n"                 // 10
                            "HALT\n"                 // 11
                            "LABEL SHOW\n"           // 12
                            "PRINTNUM(N)\n"          // 13
                            "RETURN\n"               // 14
                            "FUNCTION Sq(1)\n"       // 15
                            "  $0=$1*$1\n"           // 16
                            "END\n";                 // 17

json location(const std::string &uri, const json &r) {
    return {{"uri", uri}, {"range", r}};
}

// The zero-based line of the library file's label, and the file's address as the server names
// it (beside the built server).
int library_line(const std::string &file, const std::string &label) {
    std::string text = read_file(std::string(CORVEX_SOURCE_DIR) + "/lib/corvex/" + file);
    size_t at = text.find("\n" + label + ":");
    int line = 1;
    for (size_t i = 0; i < at; i++) line += text[i] == '\n';
    return line;
}

struct LspFeatures : ::testing::Test {
    lsp_client c;
    void SetUp() override {
        start_server(&c);
        diagnostics = open_document(&c, URI, PROGRAM);
    }
    void TearDown() override { EXPECT_EQ(shut_down(&c), 0); }
    json diagnostics;
};

TEST_F(LspFeatures, ProgramWithoutMistakesHasNoDiagnostics) {
    EXPECT_EQ(diagnostics, json::array());
}

// Each name goes to its definition: a label to its LABEL, a call to its FUNCTION (in another
// letter case), a variable to its first assignment, a library routine to its label in its file,
// an INCLUDE to the library file; a keyword or a number goes nowhere.
TEST_F(LspFeatures, Definition) {
    std::string lib = "";
    json routine = request(&c, "textDocument/definition", at(URI, 9, 4));
    ASSERT_TRUE(routine.is_object());
    std::string uri = routine["uri"];
    ASSERT_GT(uri.size(), 20u);
    EXPECT_EQ(uri.substr(uri.size() - 23), "/lib/corvex/RUNTIME.INC");
    int line = library_line("RUNTIME.INC", "PRINTNUM");
    EXPECT_EQ(routine["range"], range(line, 0, line, 0));
    std::string dir = uri.substr(0, uri.size() - 11);
    struct {
        int line, character;
        json expected;
    } cases[] = {
        {4, 10, location(URI, range(12, 6, 12, 10))},
        {12, 8, location(URI, range(12, 6, 12, 10))},
        {6, 5, location(URI, range(15, 9, 15, 11))},
        {9, 17, location(URI, range(2, 0, 2, 1))},
        {9, 15, location(URI, range(8, 4, 8, 5))},
        {1, 9, location(dir + "MATH.INC", range(0, 0, 0, 0))},
        {9, 11,
         location(dir + "MATH.INC",
                  range(library_line("MATH.INC", "MIN"), 0, library_line("MATH.INC", "MIN"), 0))},
        {3, 0, nullptr},
        {3, 9, nullptr},
    };
    for (const auto &t : cases) {
        SCOPED_TRACE(std::to_string(t.line) + ":" + std::to_string(t.character));
        EXPECT_EQ(request(&c, "textDocument/definition", at(URI, t.line, t.character)), t.expected);
    }
}

TEST_F(LspFeatures, ReferencesAndRename) {
    json refs = request(&c, "textDocument/references", at(URI, 13, 9));
    json n = json::array();
    for (json r : {range(2, 0, 2, 1), range(3, 3, 3, 4), range(6, 2, 6, 3), range(6, 7, 6, 8),
                   range(8, 11, 8, 12), range(9, 17, 9, 18), range(13, 9, 13, 10)})
        n.push_back(location(URI, r));
    EXPECT_EQ(refs, n);
    json params = at(URI, 6, 3);
    params["context"] = {{"includeDeclaration", false}};
    EXPECT_EQ(request(&c, "textDocument/references", params).size(), 5u); // the two N= go

    params = at(URI, 15, 10);
    params["newName"] = "Square";
    json edits = {{"changes",
                   {{URI,
                     {{{"range", range(6, 4, 6, 6)}, {"newText", "Square"}},
                      {{"range", range(15, 9, 15, 11)}, {"newText", "Square"}}}}}}};
    EXPECT_EQ(request(&c, "textDocument/rename", params), edits);
    EXPECT_EQ(request(&c, "textDocument/prepareRename", at(URI, 4, 9)),
              json({{"range", range(4, 8, 4, 12)}, {"placeholder", "SHOW"}}));

    struct {
        const char *why;
        int line, character;
        std::string name, message;
    } refused[] = {
        {"keyword", 3, 1, "X", "no name of the program here"},
        {"library routine", 9, 4, "P", "PRINTNUM is no FUNCTION of the program"},
        {"new name a keyword", 2, 0, "next", "NEXT is a keyword"},
        {"new name too long", 2, 0, std::string(64, 'M'), "a name is at most 63 characters long"},
        {"new name no name", 2, 0, "2X", "a name begins with a letter or '_'"},
        {"new name with a blank", 2, 0, "A B", "a name holds letters, digits and '_' only"},
        {"new name a routine", 12, 7, "printnum", "PRINTNUM is a routine of the library"},
        {"new name a variable's", 2, 0, "i", "I is a name of the program already"},
        {"new name a FUNCTION's", 2, 0, "sq", "SQ is a name of the program already"},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.why);
        json p = at(URI, r.line, r.character);
        p["newName"] = r.name;
        json answer = response_to(&c, send_request(&c, "textDocument/rename", p));
        EXPECT_EQ(answer["error"], json({{"code", -32602}, {"message", r.message}}));
    }
    // the longest name the compiler reads is taken
    json longest = at(URI, 2, 0);
    longest["newName"] = std::string(63, 'M');
    EXPECT_EQ(request(&c, "textDocument/rename", longest)["changes"][URI].size(), 7u);
    // a label's names are its own: a variable's name is free for it
    json label = at(URI, 12, 7);
    label["newName"] = "n";
    EXPECT_EQ(request(&c, "textDocument/rename", label)["changes"][URI].size(), 2u);
    // a mistake after the last N: its later places are unknown, so nothing is renamed
    send_notification(&c, "textDocument/didChange",
                      {{"textDocument", {{"uri", URI}, {"version", 2}}},
                       {"contentChanges", {{{"range", range(11, 0, 11, 4)}, {"text", "HALT ="}}}}});
    next_diagnostics(&c, URI);
    json stopped = at(URI, 2, 0);
    stopped["newName"] = "M";
    EXPECT_EQ(response_to(&c, send_request(&c, "textDocument/rename", stopped))["error"]["message"],
              "the compiler stops at line 12: mend that first, so that every place of the name is "
              "known");
    // a FUNCTION that takes nothing is renamed from its call as from its definition
    send_notification(
        &c, "textDocument/didChange",
        {{"textDocument", {{"uri", URI}, {"version", 3}}},
         {"contentChanges", {{{"text", "X=NOTHING()\nEND\nFUNCTION Nothing(0)\n  $0=1\nEND\n"}}}}});
    next_diagnostics(&c, URI);
    json call = at(URI, 0, 3);
    call["newName"] = "Zero";
    EXPECT_EQ(request(&c, "textDocument/rename", call),
              json({{"changes",
                     {{URI,
                       {{{"range", range(0, 2, 0, 9)}, {"newText", "Zero"}},
                        {{"range", range(2, 9, 2, 16)}, {"newText", "Zero"}}}}}}}));
}

TEST_F(LspFeatures, Hover) {
    auto hover = [&](int line, int character) {
        json h = request(&c, "textDocument/hover", at(URI, line, character));
        return h.is_object() ? h["contents"]["value"].get<std::string>() : std::string("(none)");
    };
    EXPECT_EQ(hover(13, 3), "```\nPRINTNUM(n)\n```\nwrites n as an unsigned decimal number\n\n"
                            "library routine in RUNTIME.INC");
    EXPECT_EQ(hover(6, 4), "```\nFUNCTION SQ(1)\n```\n1 parameter, defined at line 16");
    EXPECT_EQ(hover(3, 1), "IF a OP b [THEN] ... [ELSE ...] ENDIF: OP is EQ, NE, BG, LW, BE or LE "
                           "(unsigned)");
    EXPECT_EQ(hover(9, 15), "variable I, first set at line 9");
    EXPECT_EQ(hover(4, 9), "LABEL SHOW, first set at line 13");
    EXPECT_EQ(hover(16, 8), "(none)");
    std::string math = hover(1, 10);
    EXPECT_EQ(math.substr(0, 10), "MATH.INC: ");
    EXPECT_EQ(math.substr(math.size() - 20), "/lib/corvex/MATH.INC");
    // a FUNCTION that takes nothing is the program's too, not a routine looked for in the library
    send_notification(
        &c, "textDocument/didChange",
        {{"textDocument", {{"uri", URI}, {"version", 2}}},
         {"contentChanges",
          {{{"range", range(18, 0, 18, 0)}, {"text", "FUNCTION Nothing(0)\nEND\n"}}}}});
    next_diagnostics(&c, URI);
    EXPECT_EQ(hover(18, 10), "```\nFUNCTION NOTHING(0)\n```\n0 parameters, defined at line 19");
}

TEST_F(LspFeatures, Completion) {
    // after GOSUB only the labels, each as a reference
    send_notification(
        &c, "textDocument/didChange",
        {{"textDocument", {{"uri", URI}, {"version", 2}}},
         {"contentChanges", {{{"range", range(14, 0, 14, 0)}, {"text", "GOSUB S"}}}}});
    next_diagnostics(&c, URI);
    EXPECT_EQ(request(&c, "textDocument/completion", at(URI, 14, 7)),
              json({{"isIncomplete", false},
                    {"items", {{{"label", "SHOW"}, {"kind", 18}, {"detail", "LABEL"}}}}}));
    json all = request(&c, "textDocument/completion", at(URI, 3, 0));
    std::map<std::string, json> by_label;
    for (const json &i : all["items"]) by_label[i["label"]] = i;
    // variables, FUNCTIONs and routines, keywords: each of its kind
    const std::pair<const char *, int> kinds[] = {{"N", 6},    {"I", 6},      {"SQ", 3},
                                                  {"FOR", 14}, {"ENDIF", 14}, {"PRINTNUM", 3},
                                                  {"MIN", 3},  {"PEEK", 3}};
    for (const auto &k : kinds) EXPECT_EQ(by_label[k.first]["kind"], k.second) << k.first;
    EXPECT_FALSE(by_label.count("SHOW"));
    EXPECT_EQ(by_label["SQ"]["detail"], "FUNCTION SQ(1)");
    EXPECT_FALSE(by_label["MIN"].contains("additionalTextEdits")); // MATH.INC is included
    EXPECT_EQ(by_label["NEWLINE"]["insertText"], "NEWLINE()");
    EXPECT_EQ(by_label["PEEK"]["additionalTextEdits"],
              json::array({{{"range", range(0, 0, 0, 0)}, {"newText", "INCLUDE MEMORY.INC\n"}}}));
    // GOTO is a jump only as a word of its own, whatever the word being typed after it
    const std::pair<const char *, bool> lines[] = {
        {"N=1 GOTO SHO", true}, {"GOTO SHO", true}, {"XGOTO S_", false}, {"N=1 GOSUB", false}};
    int version = 3;
    for (const auto &l : lines) {
        SCOPED_TRACE(l.first);
        send_notification(&c, "textDocument/didChange",
                          {{"textDocument", {{"uri", URI}, {"version", version++}}},
                           {"contentChanges", {{{"text", PROGRAM + l.first}}}}});
        next_diagnostics(&c, URI);
        json items = request(&c, "textDocument/completion",
                             at(URI, 18, static_cast<int>(strlen(l.first))))["items"];
        std::set<std::string> labels;
        for (const json &i : items) labels.insert(i["label"].get<std::string>());
        EXPECT_EQ(labels.count("SHOW"), l.second ? 1u : 0u);
        EXPECT_EQ(labels.count("FOR"), l.second ? 0u : 1u);
    }
}

TEST_F(LspFeatures, SignatureHelp) {
    json inner = request(&c, "textDocument/signatureHelp", at(URI, 9, 17));
    EXPECT_EQ(inner["activeParameter"], 1);
    std::string label = inner["signatures"][0]["label"];
    EXPECT_EQ(label.substr(0, 4), "MIN(");
    EXPECT_EQ(inner["signatures"][0]["parameters"].size(), 2u);
    json outer = request(&c, "textDocument/signatureHelp", at(URI, 9, 11));
    EXPECT_EQ(outer["signatures"][0]["label"], "PRINTNUM(n)");
    EXPECT_EQ(outer["activeParameter"], 0);
    json own = request(&c, "textDocument/signatureHelp", at(URI, 6, 7));
    EXPECT_EQ(own["signatures"][0], json({{"label", "SQ($1)"},
                                          {"documentation", "FUNCTION of the program"},
                                          {"parameters", {{{"label", "$1"}}}}}));
    EXPECT_EQ(request(&c, "textDocument/signatureHelp", at(URI, 2, 1)), json());
    // a routine that takes nothing has no parameter, not one without a name
    send_notification(
        &c, "textDocument/didChange",
        {{"textDocument", {{"uri", URI}, {"version", 2}}},
         {"contentChanges", {{{"range", range(18, 0, 18, 0)}, {"text", "NEWLINE()"}}}}});
    next_diagnostics(&c, URI);
    EXPECT_EQ(request(&c, "textDocument/signatureHelp", at(URI, 18, 8)),
              json({{"signatures",
                     {{{"label", "NEWLINE()"},
                       {"documentation", "writes a line end"},
                       {"parameters", json::array()}}}},
                    {"activeSignature", 0},
                    {"activeParameter", 0}}));
    // nor a FUNCTION that takes nothing, here called at the document's very first byte
    send_notification(
        &c, "textDocument/didChange",
        {{"textDocument", {{"uri", URI}, {"version", 3}}},
         {"contentChanges",
          {{{"text", "ZERO()\nHALT\nFUNCTION ZERO(0)\n  $0=1\nEND\nREM the rest\n"}}}}});
    next_diagnostics(&c, URI);
    EXPECT_EQ(request(&c, "textDocument/signatureHelp", at(URI, 0, 5)),
              json({{"signatures",
                     {{{"label", "ZERO()"},
                       {"documentation", "FUNCTION of the program"},
                       {"parameters", json::array()}}}},
                    {"activeSignature", 0},
                    {"activeParameter", 0}}));
}

TEST_F(LspFeatures, SymbolsAndFolding) {
    json symbols = request(&c, "textDocument/documentSymbol", {{"textDocument", {{"uri", URI}}}});
    EXPECT_EQ(symbols, json::array({{{"name", "SHOW"},
                                     {"kind", 20},
                                     {"detail", "LABEL"},
                                     {"range", range(12, 6, 12, 10)},
                                     {"selectionRange", range(12, 6, 12, 10)}},
                                    {{"name", "SQ"},
                                     {"kind", 12},
                                     {"detail", "FUNCTION"},
                                     {"range", range(15, 0, 17, 3)},
                                     {"selectionRange", range(15, 9, 15, 11)}}}));
    json folds = request(&c, "textDocument/foldingRange", {{"textDocument", {{"uri", URI}}}});
    json expected = json::array();
    for (auto f : {std::pair<int, int>{3, 4}, {5, 6}, {8, 9}, {15, 16}})
        expected.push_back({{"startLine", f.first}, {"endLine", f.second}});
    EXPECT_EQ(folds, expected);
    // a block with no line inside has nothing to fold
    send_notification(
        &c, "textDocument/didChange",
        {{"textDocument", {{"uri", URI}, {"version", 2}}},
         {"contentChanges", {{{"text", "IF N EQ 1 THEN\nENDIF\nFOR I=1 TO 2\n  N=I\nNEXT\n"}}}}});
    next_diagnostics(&c, URI);
    EXPECT_EQ(request(&c, "textDocument/foldingRange", {{"textDocument", {{"uri", URI}}}}),
              json::array({{{"startLine", 2}, {"endLine", 3}}}));
}

// Applies LSP text edits (none overlapping) to text.
std::string apply_edits(const std::string &text, json edits) {
    std::vector<size_t> starts = {0};
    for (size_t i = 0; i < text.size(); i++)
        if (text[i] == '\n') starts.push_back(i + 1);
    auto offset = [&](const json &p) {
        return starts[p["line"].get<size_t>()] + p["character"].get<size_t>();
    };
    std::sort(edits.begin(), edits.end(), [&](const json &a, const json &b) {
        return offset(a["range"]["start"]) > offset(b["range"]["start"]);
    });
    std::string out = text;
    for (const json &e : edits) {
        size_t from = offset(e["range"]["start"]), to = offset(e["range"]["end"]);
        out.replace(from, to - from, e["newText"].get<std::string>());
    }
    return out;
}

TEST_F(LspFeatures, FormattingIndentsAsTheVimPlugin) {
    std::string flat = "FOR I=1 TO 3\nIF I EQ 2 THEN\nGOSUB X\n\nELSE\n      A=1\nENDIF\nNEXT\n"
                       "ASMBEGIN\nnop\nASMEND\nIF A EQ 1 THEN A=2 ENDIF\nHALT\nLABEL X\nRETURN\n";
    send_notification(
        &c, "textDocument/didChange",
        {{"textDocument", {{"uri", URI}, {"version", 2}}}, {"contentChanges", {{{"text", flat}}}}});
    next_diagnostics(&c, URI);
    json p = {{"textDocument", {{"uri", URI}}},
              {"options", {{"tabSize", 2}, {"insertSpaces", true}}}};
    const std::string indented =
        "FOR I=1 TO 3\n  IF I EQ 2 THEN\n    GOSUB X\n\n  ELSE\n    A=1\n  ENDIF\nNEXT\n"
        "ASMBEGIN\n  nop\nASMEND\nIF A EQ 1 THEN A=2 ENDIF\nHALT\nLABEL X\nRETURN\n";
    EXPECT_EQ(apply_edits(flat, request(&c, "textDocument/formatting", p)), indented);
    // a text indented already takes no edit at all, so the editor has no change to record
    send_notification(&c, "textDocument/didChange",
                      {{"textDocument", {{"uri", URI}, {"version", 3}}},
                       {"contentChanges", {{{"text", indented}}}}});
    next_diagnostics(&c, URI);
    EXPECT_EQ(request(&c, "textDocument/formatting", p), json::array());
    send_notification(
        &c, "textDocument/didChange",
        {{"textDocument", {{"uri", URI}, {"version", 4}}}, {"contentChanges", {{{"text", flat}}}}});
    next_diagnostics(&c, URI);
    p["options"] = {{"tabSize", 8}, {"insertSpaces", false}};
    EXPECT_EQ(apply_edits(flat, request(&c, "textDocument/formatting", p)).substr(0, 31),
              "FOR I=1 TO 3\n\tIF I EQ 2 THEN\n\t\t");
}

} // namespace

namespace {

// The diagnostics as the buffer changes: the error at its culprit with the hint under it, the
// warnings at their lines, a routine whose file is not INCLUDEd; and none once it is mended.
TEST(LspDiagnostics, FollowTheBuffer) {
    struct {
        const char *name;
        std::string text;
        json expected;
    } cases[] = {
        {"blank_before_equals",
         "N=1\nA = 5\n",
         {diagnostic(range(1, 0, 1, 1), 1, "'=' expected"),
          diagnostic(range(1, 0, 1, 1), 4, "hint: no blank may stand before '=': A=5")}},
        {"warning_and_stop",
         "FUNCTION F(0)\nEND\nIF X = 1 THEN\n",
         {diagnostic(range(0, 0, 0, 13), 2,
                     "the main program runs into FUNCTION F here: put END or HALT before the "
                     "functions"),
          diagnostic(range(2, 5, 2, 6), 1, "Name expected"),
          diagnostic(range(2, 5, 2, 6), 4,
                     "hint: an IF compares with a word, not '=': IF X EQ 1")}},
        {"routine_not_included",
         "INCLUDE MATH.INC\nX=MIN(1,2)\nPRINTNUM(X)\n",
         {diagnostic(range(2, 0, 2, 8), 1, "the assembler says: undefined symbol 'PRINTNUM'"),
          diagnostic(range(2, 0, 2, 8), 4,
                     "hint: PRINTNUM is in RUNTIME.INC: INCLUDE RUNTIME.INC")}},
        {"function_named_as_a_routine",
         "INCLUDE RUNTIME.INC\nPRINTNUM()\nHALT\nFUNCTION PRINTNUM(0)\nEND\n",
         {diagnostic(range(1, 0, 1, 8), 1, "the assembler says: symbol already defined"),
          diagnostic(range(1, 0, 1, 8), 4,
                     "hint: PRINTNUM is defined twice: a variable, an array, a FUNCTION or an "
                     "INCLUDEd routine share the name")}},
        {"stop_without_hint",
         "DIM A(0)\n",
         {diagnostic(range(0, 0, 0, 8), 1, "Size of array cannot be 0")}},
        {"mended", "INCLUDE RUNTIME.INC\nPRINTNUM(1)\n", json::array()},
    };
    lsp_client c;
    start_server(&c);
    open_document(&c, URI, "");
    int version = 2;
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        send_notification(&c, "textDocument/didChange",
                          {{"textDocument", {{"uri", URI}, {"version", version++}}},
                           {"contentChanges", {{{"text", t.text}}}}});
        json got = next_diagnostics(&c, URI);
        for (json &d : got) d.erase("data");
        EXPECT_EQ(got, t.expected);
    }
    send_notification(&c, "textDocument/didClose", {{"textDocument", {{"uri", URI}}}});
    EXPECT_EQ(next_diagnostics(&c, URI), json::array());
    EXPECT_EQ(shut_down(&c), 0);
}

// The error and hint lines corvex-run --check prints for a program: "LINE: error: TEXT" and
// "LINE: hint: TEXT" (and warnings), one-based.
std::vector<std::string> runner_words(const std::string &text) {
    std::string dir = make_temp_dir();
    write_file(dir + "/p.bas", text);
    run_result r = run_program({CORVEX_RUN_PATH, "--check", "p.bas"}, dir);
    std::vector<std::string> out;
    std::string line_no;
    size_t from = 0;
    while (from < r.err.size()) {
        size_t end = r.err.find('\n', from);
        std::string line = r.err.substr(from, end - from);
        from = end == std::string::npos ? r.err.size() : end + 1;
        if (line.compare(0, 6, "p.bas:") == 0) {
            size_t colon = line.find(": ", 6);
            line_no = line.substr(6, colon - 6);
            out.push_back(line_no + ": " + line.substr(colon + 2));
        } else if (line.find("= hint: ") != std::string::npos) {
            out.push_back(line_no + ": hint: " + line.substr(line.find("= hint: ") + 8));
        }
    }
    return out;
}

// The same words, at the same lines, as corvex-run shows for the build.
TEST(LspDiagnostics, SayWhatTheRunnerSays) {
    const char *programs[] = {
        "A = 5\n",
        "IF A = 1 THEN\nENDIF\n",
        "N=1\nENDFI\n",
        "GOTO 10\n",
        "PRINT 1\n",
        "FOR I=1 TO 3\nNEXT I\n",
        "X=F( 1 )\n",
        "WHILE 1\n",
        "IF A GT 1\n",
        "FUNCTION F(0)\nEND\nY=F(2)\nHALT\n",
        "A=(1\n",
        "DIM B(3)\nB[1 ]=2\n",
        "INCLUDE MATH.INC\nX=MIN(1)\nINCLUDE RUNTIME.INC\nNEWLINE(X)\nHALT\n",
        "INCLUDE MATH.INC\nMAX=2\n",
        "HALT\nFUNCTION X(0)\nEND\nY=1\nX=1\n",
        "DIM A(2)\nA=1\n",
        "A=1\nPRINTSTR(\"abc\nB=2\nC=3\n",
        "LABEL X\nA=1\nLABEL X\nB=2\n",
        "INCLUDE MATH.INC\nINCLUDE RUNTIME.INC\nMIN(1,2)\nPRINTNUM(MAX(3,4))\n",
        // a number too large at a line's end, which the compiler meets on the next line
        "A=4294967296\nB=1\n",
        "A=1\nB=4294967296\nC=1\n",
    };
    lsp_client c;
    start_server(&c);
    open_document(&c, URI, "");
    int version = 2;
    static const char *const kinds[] = {"", "error", "warning", "", "hint"};
    for (const char *p : programs) {
        SCOPED_TRACE(p);
        send_notification(&c, "textDocument/didChange",
                          {{"textDocument", {{"uri", URI}, {"version", version++}}},
                           {"contentChanges", {{{"text", p}}}}});
        std::vector<std::string> ours;
        for (const json &d : next_diagnostics(&c, URI)) {
            std::string message = d["message"];
            if (d["severity"] == 4) message = message.substr(6); // "hint: "
            ours.push_back(std::to_string(d["range"]["start"]["line"].get<int>() + 1) + ": " +
                           kinds[d["severity"].get<int>()] + ": " + message);
        }
        EXPECT_EQ(ours, runner_words(p));
    }
    EXPECT_EQ(shut_down(&c), 0);
}

// Each hint's fix, applied as the code action gives it, leaves a program the compiler reads to
// its end (or to the next mistake only).
TEST(LspCodeActions, ApplyTheHintsFixes) {
    struct {
        const char *name;
        std::string text, fixed;
    } cases[] = {
        {"blank_before_equals", "A = 5 + 1 B=2\n", "A=5+1 B=2\n"},
        {"blank_before_bracket", "POKEB (3,1)\n", "POKEB(3,1)\n"},
        {"misspelt_keyword", "FOR I=1 TO 2\nNXET\n", "FOR I=1 TO 2\nNEXT\n"},
        {"comparison_symbol", "IF A=1 THEN\nENDIF\n", "IF A EQ 1 THEN\nENDIF\n"},
        {"comparison_symbol_after_a_line", "A=2\nIF A=1 THEN\nENDIF\n",
         "A=2\nIF A EQ 1 THEN\nENDIF\n"},
        {"comparison_symbol_after_a_string", "IF \"a here: b\"=1 THEN\nENDIF\n",
         "IF \"a here: b\" EQ 1 THEN\nENDIF\n"},
        {"comparison_word", "IF A GTE 1 THEN\nENDIF\n", "IF A BE 1 THEN\nENDIF\n"},
        {"missing_include", "REM x\nPRINTNUM(1)\n", "INCLUDE RUNTIME.INC\nREM x\nPRINTNUM(1)\n"},
        {"include_in_brackets", "PRINT \"hi\"\n", "INCLUDE RUNTIME.INC\nPRINT \"hi\"\n"},
    };
    lsp_client c;
    start_server(&c);
    open_document(&c, URI, "");
    int version = 2;
    for (const auto &t : cases) {
        SCOPED_TRACE(t.name);
        send_notification(&c, "textDocument/didChange",
                          {{"textDocument", {{"uri", URI}, {"version", version++}}},
                           {"contentChanges", {{{"text", t.text}}}}});
        json diagnostics = next_diagnostics(&c, URI);
        json actions = request(&c, "textDocument/codeAction",
                               {{"textDocument", {{"uri", URI}}},
                                {"range", range(0, 0, 5, 0)},
                                {"context", {{"diagnostics", diagnostics}}}});
        ASSERT_EQ(actions.size(), 1u) << diagnostics.dump();
        EXPECT_EQ(actions[0]["kind"], "quickfix");
        EXPECT_EQ(apply_edits(t.text, actions[0]["edit"]["changes"][URI]), t.fixed);
    }
    // the lines asked about hold the diagnostic's first line at either end of the range, or not
    send_notification(&c, "textDocument/didChange",
                      {{"textDocument", {{"uri", URI}, {"version", version++}}},
                       {"contentChanges", {{{"text", "A=2\nIF A=1 THEN\nENDIF\n"}}}}});
    json diagnostics = next_diagnostics(&c, URI);
    const std::pair<json, size_t> ranges[] = {{range(1, 0, 1, 0), 1u},
                                              {range(0, 0, 1, 0), 1u},
                                              {range(1, 5, 2, 0), 1u},
                                              {range(2, 0, 3, 0), 0u},
                                              {range(0, 0, 0, 3), 0u}};
    for (const auto &r : ranges)
        EXPECT_EQ(request(&c, "textDocument/codeAction",
                          {{"textDocument", {{"uri", URI}}},
                           {"range", r.first},
                           {"context", {{"diagnostics", diagnostics}}}})
                      .size(),
                  r.second)
            << r.first.dump();
    // none where the hint names no fix, nor on lines without a diagnostic
    send_notification(&c, "textDocument/didChange",
                      {{"textDocument", {{"uri", URI}, {"version", version++}}},
                       {"contentChanges", {{{"text", "N=1\n\nA = 5\n"}}}}});
    next_diagnostics(&c, URI);
    EXPECT_EQ(request(&c, "textDocument/codeAction",
                      {{"textDocument", {{"uri", URI}}},
                       {"range", range(0, 0, 1, 0)},
                       {"context", {{"diagnostics", json::array()}}}}),
              json::array());
    EXPECT_EQ(shut_down(&c), 0);
}

// Positions count UTF-16 units by default and bytes when the client offers utf-8; incremental
// changes land where they are meant, after characters of two, three and four bytes.
TEST(LspPositions, CountInTheAgreedUnits) {
    const std::string text = "X=PRINTSTR(\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\")+N\n";
    for (bool utf8 : {false, true}) {
        SCOPED_TRACE(utf8 ? "utf-8" : "utf-16");
        lsp_client c;
        json capabilities = {{"general",
                              {{"positionEncodings", utf8 ? json::array({"utf-8", "utf-16"})
                                                          : json::array({"utf-16"})}}}};
        start_server(&c, true, capabilities);
        open_document(&c, URI, text);
        int n = utf8 ? 24 : 19; // the N after é, € and the four-byte face
        json h = request(&c, "textDocument/hover", at(URI, 0, n));
        ASSERT_TRUE(h.is_object());
        EXPECT_EQ(h["range"], range(0, n, 0, n + 1));
        // " = " put in place of "+": the blank before "=" is the mistake, one unit after N's place
        send_notification(&c, "textDocument/didChange",
                          {{"textDocument", {{"uri", URI}, {"version", 2}}},
                           {"contentChanges",
                            {{{"range", range(0, n - 1, 0, n - 1)}, {"text", "\nM "}},
                             {{"range", range(1, 2, 1, 3)}, {"text", "=M+"}}}}});
        json d = next_diagnostics(&c, URI);
        ASSERT_EQ(d.size(), 2u) << d.dump();
        EXPECT_EQ(d[0]["message"], "'=' expected");
        EXPECT_EQ(d[0]["range"], range(1, 0, 1, 1));
        EXPECT_EQ(d[1]["message"], "hint: no blank may stand before '=': M=M+N");
        EXPECT_EQ(shut_down(&c), 0);
    }
}

} // namespace

namespace {

// INCLUDEd files are found as corvex-run finds them, by the upper-case name the compiler records,
// beside the program first: the program's own routines are defined there, hovered and known
// to the diagnostics; a file found nowhere is the assembler's "file not found" at its INCLUDE.
TEST(LspIncludes, FoundAsTheRunnerFindsThem) {
    std::string dir = make_temp_dir();
    write_file(dir + "/OWN.INC",
               "; own routines\n;   HELLO(n)  says hello n times\n\nHELLO:\n ret\n");
    write_file(dir + "/lower.inc", "BYE:\n ret\n");
    std::string uri = "file://" + dir + "/p.bas";
    lsp_client c;
    start_server(&c);
    std::string text = "INCLUDE own.inc\nHELLO(1)\nX=OTHER()\n";
    EXPECT_EQ(open_document(&c, uri, text), json::array()); // OTHER may be OWN.INC's, another way
    EXPECT_EQ(request(&c, "textDocument/definition", at(uri, 1, 2)),
              location("file://" + dir + "/OWN.INC", range(3, 0, 3, 0)));
    EXPECT_EQ(request(&c, "textDocument/definition", at(uri, 0, 10)),
              location("file://" + dir + "/OWN.INC", range(0, 0, 0, 0)));
    EXPECT_EQ(request(&c, "textDocument/hover", at(uri, 1, 2))["contents"]["value"],
              "```\nHELLO(n)\n```\nsays hello n times\n\nroutine in OWN.INC");
    send_notification(
        &c, "textDocument/didChange",
        {{"textDocument", {{"uri", uri}, {"version", 2}}},
         {"contentChanges", {{{"text", "INCLUDE lower.inc\nINCLUDE RUNTIME.INC\nBYE()\n"}}}}});
    json d = next_diagnostics(&c, uri);
    EXPECT_EQ(
        d,
        json::array({diagnostic(range(0, 8, 0, 17), 1, "the assembler says: file not found"),
                     diagnostic(range(2, 0, 2, 3), 1, "the assembler says: undefined symbol 'BYE'"),
                     diagnostic(range(2, 0, 2, 3), 4,
                                "hint: BYE is no FUNCTION of the program and no routine of "
                                "the library")}));
    EXPECT_EQ(shut_down(&c), 0);
}

// A routine's header line in a file of the program's own, in every shape: blanks or a tab after
// the signature and nothing more, a description after blanks, none at all. Hover and signature
// help show the signature and the description, never an error.
TEST(LspIncludes, OwnRoutineHeadersOfEveryShape) {
    struct {
        const char *header, *description;
    } cases[] = {
        {"HELLO(n)   ", ""},
        {"HELLO(n)\t", ""},
        {"HELLO(n)", ""},
        {"HELLO(n) \t says hello", "says hello"},
    };
    std::string dir = make_temp_dir();
    std::string uri = "file://" + dir + "/p.bas";
    lsp_client c;
    start_server(&c);
    open_document(&c, uri, "");
    int version = 2;
    for (const auto &t : cases) {
        SCOPED_TRACE(t.header);
        write_file(dir + "/OWN.INC",
                   std::string("; own routines\n;   ") + t.header + "\n\nHELLO:\n ret\n");
        send_notification(&c, "textDocument/didChange",
                          {{"textDocument", {{"uri", uri}, {"version", version++}}},
                           {"contentChanges", {{{"text", "INCLUDE OWN.INC\nHELLO(1)\n"}}}}});
        EXPECT_EQ(next_diagnostics(&c, uri), json::array());
        std::string what = t.description;
        int hover = send_request(&c, "textDocument/hover", at(uri, 1, 2));
        json shown = {{"contents",
                       {{"kind", "markdown"},
                        {"value", "```\nHELLO(n)\n```\n" + what + (what.empty() ? "" : "\n\n") +
                                      "routine in OWN.INC"}}},
                      {"range", range(1, 0, 1, 5)}};
        EXPECT_EQ(response_to(&c, hover),
                  json({{"jsonrpc", "2.0"}, {"id", hover}, {"result", shown}}));
        EXPECT_EQ(request(&c, "textDocument/signatureHelp", at(uri, 1, 6)),
                  json({{"signatures",
                         {{{"label", "HELLO(n)"},
                           {"documentation", what},
                           {"parameters", {{{"label", "n"}}}}}}},
                        {"activeSignature", 0},
                        {"activeParameter", 0}}));
    }
    EXPECT_EQ(shut_down(&c), 0);
}

// A document's file address is decoded to find the files beside it (escapes in either case of
// hex; a '%' without two hex digits after it is kept as it is), and every address the server
// gives back escapes what an address cannot hold.
TEST(LspIncludes, FileAddressesDecodedAndEncoded) {
    struct {
        const char *folder, *written, *given_back;
    } cases[] = {
        {"two words", "two%20words", "two%20words"},
        {"Jx", "%4ax", "Jx"},
        {"Jx2", "%4A%78%32", "Jx2"},
        {"50%2x", "50%2x", "50%252x"},
        {"7%", "7%", "7%25"},
        {"8%a", "8%a", "8%25a"},
    };
    std::string dir = make_temp_dir();
    lsp_client c;
    start_server(&c);
    for (const auto &t : cases) {
        SCOPED_TRACE(t.folder);
        std::string folder = dir + "/" + t.folder;
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        write_file(folder + "/OWN.INC", "HELLO:\n ret\n");
        std::string uri = "file://" + dir + "/" + t.written + "/p.bas";
        EXPECT_EQ(open_document(&c, uri, "INCLUDE OWN.INC\nHELLO(1)\n"), json::array());
        EXPECT_EQ(request(&c, "textDocument/definition", at(uri, 1, 2)),
                  location("file://" + dir + "/" + t.given_back + "/OWN.INC", range(0, 0, 0, 0)));
    }
    EXPECT_EQ(shut_down(&c), 0);
}

} // namespace

namespace {

// initializationOptions.dosProgram puts the DOS target's library in place of the Corvex one's.
TEST(LspServer, TakesTheDosLibraryWhenAsked) {
    lsp_client c;
    start_server(&c, false);
    request(&c, "initialize",
            {{"capabilities", json::object()}, {"initializationOptions", {{"dosProgram", true}}}});
    send_notification(&c, "initialized", json::object());
    open_document(&c, URI, "INCLUDE RUNTIME.INC\nPRINTNUM(1)\n");
    std::string uri = request(&c, "textDocument/definition", at(URI, 1, 2))["uri"];
    EXPECT_EQ(uri.substr(uri.size() - 20), "/lib/dos/RUNTIME.INC");
    EXPECT_EQ(shut_down(&c), 0);
}

} // namespace
