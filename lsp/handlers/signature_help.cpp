// textDocument/signatureHelp: inside a call's brackets, the routine's or FUNCTION's arguments
// and the one being written.

#include "server.h"

// The call the place at is inside on its line: the name before its "(" and the number of commas
// before at; false outside any.
static bool call_around(const document &doc, size_t at, std::string *name, int *argument) {
    size_t start = doc.line_starts[line_of(doc, at)];
    int depth = 0, commas = 0;
    for (size_t i = at; i > start; i--) {
        char c = doc.text[i - 1];
        if (c == '"') return false; // inside or after a string: not worth the guess
        if (c == ')') depth++;
        if (c == ',' && depth == 0) commas++;
        if (c != '(') continue;
        if (depth-- > 0) continue;
        size_t end = i - 1, begin = end;
        while (begin > start && (isalnum(static_cast<unsigned char>(doc.text[begin - 1])) ||
                                 doc.text[begin - 1] == '_'))
            begin--;
        if (begin == end) return false;
        *name = doc.text.substr(begin, end - begin);
        for (char &ch : *name) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
        *argument = commas;
        return true;
    }
    return false;
}

// The parameters written in a signature "NAME(a,b)".
static json parameters_of(const std::string &signature) {
    json out = json::array();
    size_t open = signature.find('('), close = signature.find(')');
    if (open == std::string::npos || close == std::string::npos || close == open + 1) return out;
    std::string list = signature.substr(open + 1, close - open - 1);
    for (size_t from = 0;;) {
        size_t comma = list.find(',', from);
        out.push_back({{"label", list.substr(from, comma - from)}});
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return out;
}

json handle_signature_help(const json &params) {
    document *doc = find_document(params);
    std::string name;
    int argument = 0;
    if (!call_around(*doc, offset_of(*doc, params.at("position")), &name, &argument))
        return nullptr;
    std::string label, documentation;
    int count = function_params(*doc, name);
    if (count >= 0) {
        label = name + "(";
        for (int i = 1; i <= count; i++) label += (i > 1 ? ",$" : "$") + std::to_string(i);
        label += ")";
        documentation = "FUNCTION of the program";
    } else {
        std::string line = routine_description(*doc, name);
        if (line.empty()) return nullptr;
        size_t close = line.find(')');
        label = line.substr(0, close + 1);
        size_t what = line.find_first_not_of(" \t", close + 1);
        documentation = what == std::string::npos ? "" : line.substr(what);
    }
    json signature = {
        {"label", label}, {"documentation", documentation}, {"parameters", parameters_of(label)}};
    return {{"signatures", json::array({signature})},
            {"activeSignature", 0},
            {"activeParameter", argument}};
}
