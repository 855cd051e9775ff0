// stackTrace: the stopped line, then each FUNCTION call and GOSUB out to the main program.

#include "dap/dap.h"

// The program's source, as frames name it.
json source_of(const dap_session *s) {
    std::string p = s->source_path;
    size_t slash = p.rfind('/');
    return {{"name", slash == std::string::npos ? p : p.substr(slash + 1)}, {"path", p}};
}

void request_stack_trace(dap_session *s, const json &req) {
    if (!s->stopped) {
        send_error(s, req, "the program is not stopped");
        return;
    }
    json args = req.value("arguments", json::object());
    size_t start = args.value("startFrame", 0u), levels = args.value("levels", 0u);
    json frames = json::array();
    for (size_t i = start; i < s->frames.size() && (levels == 0 || i < start + levels); i++) {
        const dap_frame &f = s->frames[i];
        json fr = {{"id", i}, {"name", f.name}, {"line", f.line}, {"column", 1}};
        if (f.line) fr["source"] = source_of(s);
        frames.push_back(fr);
    }
    send_response(s, req, {{"stackFrames", frames}, {"totalFrames", s->frames.size()}});
}
