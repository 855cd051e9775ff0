// textDocument/foldingRange: each IF, ELSE, FOR, FUNCTION and ASM block of more than one line,
// from its opening line to the line before its closer (a block the text leaves open folds to
// the end).

#include "server.h"

json handle_folding_range(const json &params) {
    document *doc = find_document(params);
    json out = json::array();
    uint32_t last = static_cast<uint32_t>(doc->line_starts.size() - 1);
    for (const block_site &b : doc->facts.blocks) {
        uint32_t end = b.closed ? b.to_line - (b.to_line > b.from_line) : last;
        if (end > b.from_line) out.push_back({{"startLine", b.from_line}, {"endLine", end}});
    }
    return out;
}
