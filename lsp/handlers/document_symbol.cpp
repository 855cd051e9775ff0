// textDocument/documentSymbol: the program's FUNCTIONs, over their bodies, and its LABELs.

#include "keyword_names.h"
#include "server.h"

// The values are the protocol's SymbolKind numbers, so they must not be renumbered.
enum symbol_kind { SYMBOL_FUNCTION = 12, SYMBOL_KEY = 20 };

json handle_document_symbol(const json &params) {
    document *doc = find_document(params);
    json out = json::array();
    for (const name_site &n : doc->facts.names) {
        if (!n.defines || (n.kind != NAME_FUNCTION && n.kind != NAME_LABEL)) continue;
        // A label, or a FUNCTION with no block found, keeps just its name as range; the protocol
        // wants selectionRange inside range.
        json selection = range_of(*doc, n.at, n.len), range = selection;
        // The name is paired with its block by the line on which both were recorded.
        for (const block_site &b : doc->facts.blocks)
            if (b.kind == KW_FUNCTION && b.from_line == n.line && n.kind == NAME_FUNCTION) {
                // A FUNCTION never closed runs to the last line; lines count from 0, so three line
                // starts give 2.
                uint32_t last =
                    b.closed ? b.to_line : static_cast<uint32_t>(doc->line_starts.size() - 1);
                range = {{"start", position_of(*doc, b.from)},
                         {"end", line_range(*doc, last)["end"]}};
            }
        out.push_back({{"name", n.name},
                       {"kind", n.kind == NAME_FUNCTION ? SYMBOL_FUNCTION : SYMBOL_KEY},
                       {"detail", n.kind == NAME_FUNCTION ? "FUNCTION" : "LABEL"},
                       {"range", range},
                       {"selectionRange", selection}});
    }
    return out;
}
