// setVariable: a variable, an array element, an argument or a register gets the value of an
// expression.

#include "dap/dap.h"

void request_set_variable(dap_session *s, const json &req) {
    json args = req.value("arguments", json::object());
    if (!s->stopped) {
        send_error(s, req, "the program is not stopped");
        return;
    }
    set_format(s, args);
    int ref = args.value("variablesReference", 0);
    std::string name = args.value("name", ""), value = args.value("value", "");
    int frame = frame_of_reference(ref);
    uint32_t addr = 0;
    int64_t v = 0;
    std::string why;
    if (!variable_address(s, ref, name, &addr, &why) || !evaluate_text(s, value, frame, &v, &why)) {
        send_error(s, req, why);
        return;
    }
    if (!write_word(s, addr, static_cast<uint32_t>(v))) {
        send_error(s, req, "the program's memory cannot be written now");
        return;
    }
    if (ref == VARS_REGISTERS)
        for (int r = 0; r < 8; r++) { // the shown registers follow the saved ones
            uint32_t w = 0;
            const int slot[8] = {7, 6, 5, 4, 3, 2, 1, 0};
            if (r != ESP && read_word(s, s->at.saved_at + 4 * slot[r], &w)) s->at.regs[r] = w;
        }
    send_response(s, req, {{"value", show_value(s, static_cast<uint32_t>(v))}});
}
