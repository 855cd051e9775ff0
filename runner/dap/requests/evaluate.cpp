// evaluate: a name, an array element or an expression of the dialect, for the console, a watch
// or a hover.

#include "dap/dap.h"

void request_evaluate(dap_session *s, const json &req) {
    json args = req.value("arguments", json::object());
    std::string text = args.value("expression", "");
    if (!s->stopped) {
        send_error(s, req, "the program is not stopped");
        return;
    }
    set_format(s, args);
    int frame = args.value("frameId", 0);
    int64_t v = 0;
    std::string why;
    for (size_t i = 0; i < s->map.arrays.size(); i++) // an array's name alone shows its elements
        if (s->map.arrays[i].name == text ||
            (text.size() == s->map.arrays[i].name.size() &&
             strcasecmp(text.c_str(), s->map.arrays[i].name.c_str()) == 0)) {
            send_response(s, req,
                          {{"result", "array(" + std::to_string(s->map.arrays[i].count) + ")"},
                           {"variablesReference", VARS_ARRAY + static_cast<int>(i)},
                           {"indexedVariables", s->map.arrays[i].count}});
            return;
        }
    if (!evaluate_text(s, text, frame, &v, &why)) {
        send_error(s, req, why);
        return;
    }
    send_response(s, req,
                  {{"result", show_value(s, static_cast<uint32_t>(v))}, {"variablesReference", 0}});
}
