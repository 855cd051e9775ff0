// scopes: the variables (every one is global), a FUNCTION frame's arguments, the registers.

#include "dap/dap.h"

// Turns one frame of the stopped program into the scopes a client can open. No values are read
// here: each scope only carries a reference, which list_variables resolves when the client asks
// for its contents.
void request_scopes(dap_session *s, const json &req) {
    json args = req.value("arguments", json::object());
    int frame = args.value("frameId", 0);
    if (!s->stopped || frame < 0 || static_cast<size_t>(frame) >= s->frames.size()) {
        send_error(s, req, s->stopped ? "no such frame" : "the program is not stopped");
        return;
    }
    json scopes = json::array();
    scopes.push_back({{"name", "Variables"},
                      {"variablesReference", VARS_GLOBALS},
                      {"namedVariables", s->map.variables.size() + s->map.arrays.size()},
                      {"expensive", false}});
    const dap_frame &f = s->frames[frame];
    // The frame index travels inside the reference: frame 2 gives VARS_ARGUMENTS + 2, from which
    // frame_of_reference gets 2 back.
    if (f.function)
        scopes.push_back({{"name", "Arguments of " + f.function->name},
                          {"presentationHint", "arguments"},
                          {"variablesReference", VARS_ARGUMENTS + frame},
                          {"expensive", false}});
    // The session keeps one set of registers, those of the stop itself in s->at, so outer frames
    // offer none.
    if (frame == 0)
        scopes.push_back({{"name", "Registers"},
                          {"presentationHint", "registers"},
                          {"variablesReference", VARS_REGISTERS},
                          {"expensive", false}});
    send_response(s, req, {{"scopes", scopes}});
}
