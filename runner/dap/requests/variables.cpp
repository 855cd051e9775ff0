// variables: the program's variables, an array's elements by index, a FUNCTION's arguments
// and the registers, read from the stopped program's memory.

#include "dap/dap.h"

// Resolves the references that request_scopes and list_variables hand out, to lists for reading
// and to addresses for writing. A reference is a fixed number or an index added to VARS_ARGUMENTS
// or VARS_ARRAY. Reads go from request_variables through list_variables to cell; writes come from
// request_set_variable into variable_address, which checks the reference before using it as an
// index. These names must keep the order of s->at.regs, since one index serves both.
static const char *const REG_NAMES[8] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};

// A request without a format turns hex off again, so the setting does not carry over from an
// earlier request.
void set_format(dap_session *s, const json &args) {
    json f = args.value("format", json::object());
    s->hex = f.is_object() && f.value("hex", false);
}

// A word that cannot be read shows as "?" and the rest of the list still goes out. Reference 0
// tells the client there is nothing to expand.
static json cell(dap_session *s, const std::string &name, uint32_t addr) {
    uint32_t v = 0;
    bool ok = read_word(s, addr, &v);
    return {{"name", name}, {"value", ok ? show_value(s, v) : "?"}, {"variablesReference", 0}};
}

json list_variables(dap_session *s, int ref, size_t start, size_t count) {
    json out = json::array();
    const debug_map &m = s->map;
    if (ref == VARS_GLOBALS) {
        for (const debug_cell &c : m.variables) out.push_back(cell(s, c.name, c.addr));
        for (size_t i = 0; i < m.arrays.size(); i++)
            out.push_back({{"name", m.arrays[i].name},
                           {"value", "array(" + std::to_string(m.arrays[i].count) + ")"},
                           {"variablesReference", VARS_ARRAY + static_cast<int>(i)},
                           {"indexedVariables", m.arrays[i].count}});
    } else if (ref == VARS_REGISTERS) {
        for (int r = 0; r < 8; r++)
            out.push_back({{"name", REG_NAMES[r]},
                           {"value", show_value(s, s->at.regs[r])},
                           {"variablesReference", 0}});
        out.push_back(
            {{"name", "eip"}, {"value", show_value(s, s->at.eip)}, {"variablesReference", 0}});
    } else if (ref >= VARS_ARRAY && static_cast<size_t>(ref - VARS_ARRAY) < m.arrays.size()) {
        const debug_cell &a = m.arrays[ref - VARS_ARRAY];
        // A count of 0 means up to the last element. With 10 elements, start 4 and count 3 the end
        // is 7, which lists [4], [5] and [6].
        size_t end = count ? std::min<size_t>(a.count, start + count) : a.count;
        // One answer holds at most 100000 elements, whatever was asked for. Elements are 4-byte
        // words, so [5] lies 20 bytes after a.addr.
        for (size_t i = start; i < end && i < start + 100000; i++)
            out.push_back(
                cell(s, "[" + std::to_string(i) + "]", a.addr + 4 * static_cast<uint32_t>(i)));
    } else if (ref >= VARS_ARGUMENTS && ref < VARS_ARRAY) {
        size_t frame = static_cast<size_t>(ref - VARS_ARGUMENTS);
        if (frame < s->frames.size() && s->frames[frame].function)
            for (uint32_t n = 1; n <= s->frames[frame].function->params; n++) {
                uint32_t addr = 0;
                std::string why;
                // Arguments count from $1; one that locate_name cannot place is left out of the
                // list.
                std::string name = "$" + std::to_string(n);
                if (locate_name(s, name, static_cast<int>(frame), &addr, &why))
                    out.push_back(cell(s, name, addr));
            }
    }
    return out;
}

// References other than a frame's arguments give frame 0.
int frame_of_reference(int ref) {
    return ref >= VARS_ARGUMENTS && ref < VARS_ARRAY ? ref - VARS_ARGUMENTS : 0;
}

// Whether the stopped program's scopes or values hand out ref: the variables, the registers, an
// array of the program, or the arguments of a frame that is a FUNCTION's.
static bool handed_out(const dap_session *s, int ref) {
    if (ref == VARS_GLOBALS || ref == VARS_REGISTERS) return true;
    // Arrays are tested before arguments because their range has no upper bound but the array
    // count; past this line ref lies below VARS_ARRAY.
    if (ref >= VARS_ARRAY) return static_cast<size_t>(ref - VARS_ARRAY) < s->map.arrays.size();
    if (ref < VARS_ARGUMENTS) return false;
    size_t frame = static_cast<size_t>(ref - VARS_ARGUMENTS);
    return frame < s->frames.size() && s->frames[frame].function;
}

bool variable_address(dap_session *s, int ref, const std::string &name, uint32_t *addr,
                      std::string *why) {
    if (!handed_out(s, ref)) { // a made-up reference never sets a variable of another scope
        *why = "no such variables reference";
        return false;
    }
    if (ref == VARS_REGISTERS) {
        for (int r = 0; r < 8; r++)
            if (name == REG_NAMES[r] && r != ESP && s->at.saved_at) {
                // For ecx, r is 1 and its slot 6, so its saved word is at saved_at + 24.
                const int slot[8] = {7, 6, 5, 4, 3, 2, 1, 0}; // pushad's order, edi first
                *addr = s->at.saved_at + 4 * slot[r];
                return true;
            }
        *why = s->at.saved_at ? "only eax, ebx, ecx, edx, esi, edi and ebp can be set"
                              : "the registers of a fault cannot be set";
        return false;
    }
    // The name arrives as list_variables wrote it, such as "[3]", so joining it to the array's
    // name gives the full element name.
    if (ref >= VARS_ARRAY)
        return locate_name(s, s->map.arrays[ref - VARS_ARRAY].name + name, 0, addr, why);
    return locate_name(s, name, frame_of_reference(ref), addr, why);
}

void request_variables(dap_session *s, const json &req) {
    if (!s->stopped) {
        send_error(s, req, "the program is not stopped");
        return;
    }
    json args = req.value("arguments", json::object());
    set_format(s, args);
    send_response(
        s, req,
        {{"variables", list_variables(s, args.value("variablesReference", 0),
                                      args.value("start", 0u), args.value("count", 0u))}});
}
