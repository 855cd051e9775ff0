// lsp_bench [LINES] [EDITS]
// The language server's answer to typing in a large program: a program of LINES lines (10,000
// by default: FUNCTIONs, FOR and IF blocks, calls of the program's and the library's routines,
// labels) is opened, then EDITS changes alternate between one that leaves it correct, one that
// puts a mistake in its middle, and one at its last line; for each kind the median and the
// slowest time from the change sent to its diagnostics received are printed.

#include "lsp_client.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The program: FUNCTIONs first (behind a HALT-guarded jump), then the main part's blocks.
std::string make_program(int lines) {
    std::string p = "INCLUDE RUNTIME.INC\nINCLUDE MATH.INC\nGOTO MAIN\n";
    int n = 3;
    for (int f = 0; f < 100 && n < lines / 4; f++) {
        p += "FUNCTION F" + std::to_string(f) + "(2)\n  $0=MIN($1,$2)+" + std::to_string(f) +
             "\nEND\n";
        n += 3;
    }
    p += "LABEL MAIN\n";
    n++;
    for (int i = 0; n + 8 < lines; i++) {
        std::string v = "V" + std::to_string(i % 900);
        p += "FOR " + v + "=1 TO 10\n  IF " + v + " BG 5 THEN\n    X=F" + std::to_string(i % 100) +
             "(" + v + ",3)\n  ELSE\n    PRINTNUM(" + v + ")\n  ENDIF\nNEXT\n";
        n += 7;
    }
    while (n < lines - 1) {
        p += "REM padding\n";
        n++;
    }
    return p + "HALT\n";
}

struct edit_kind {
    const char *name;
    int line; // where "Y=1" becomes "Y =1" and back
};

double milliseconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

} // namespace

int main(int argc, char **argv) {
    int lines = argc > 1 ? atoi(argv[1]) : 10000;
    int edits = argc > 2 ? atoi(argv[2]) : 30;
    std::string text = make_program(lines);
    lsp_client c;
    start_server(&c);
    auto t0 = std::chrono::steady_clock::now();
    json first = open_document(&c, "file:///bench.bas", text);
    printf("corvex-lsp on %d lines (%zu bytes): open to diagnostics %.2f ms, %zu diagnostics\n",
           lines, text.size(), milliseconds_since(t0), first.size());
    if (!first.is_array()) return 1;
    const edit_kind kinds[] = {{"correct edit", lines / 2},
                               {"mistake in the middle", lines / 2},
                               {"mistake at the end", lines - 2}};
    printf("| change | median | slowest | edits |\n|---|---|---|---|\n");
    int version = 2;
    for (const edit_kind &k : kinds) {
        std::vector<double> times;
        bool mistake = k.name[0] == 'm';
        for (int i = 0; i < edits; i++) {
            // a statement of its own at the line's start, in and out again
            bool in = i % 2 == 0;
            json change = {{"range",
                            {{"start", {{"line", k.line}, {"character", 0}}},
                             {"end", {{"line", k.line}, {"character", in ? 0 : 5}}}}},
                           {"text", in ? (mistake ? "Y =1 " : "Y=11 ") : ""}};
            auto t = std::chrono::steady_clock::now();
            send_notification(
                &c, "textDocument/didChange",
                {{"textDocument", {{"uri", "file:///bench.bas"}, {"version", version++}}},
                 {"contentChanges", json::array({change})}});
            json d = next_diagnostics(&c, "file:///bench.bas");
            if (!d.is_array()) return 1;
            if (in) times.push_back(milliseconds_since(t));
        }
        std::sort(times.begin(), times.end());
        printf("| %s | %.2f ms | %.2f ms | %zu |\n", k.name, times[times.size() / 2], times.back(),
               times.size());
    }
    return shut_down(&c) == 0 ? 0 : 1;
}
