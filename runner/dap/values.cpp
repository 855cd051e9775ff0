// What the program holds: its memory read and written through the link, its names, the frames
// of its FUNCTION calls and GOSUBs, and the dialect's expressions evaluated over them.

#include "dap/dap.h"

#include <algorithm>
#include <cctype>
#include <cstring>

// Answers questions about a stopped program: one word of its memory, its call frames, or the value
// or address that a text names. A text is read by recursive descent over one cursor: expression
// calls sum, sum calls product, product calls operand, and operand goes back to expression for
// parentheses or on to place_of for a name. The first failure leaves its reason in why and is
// passed up as false. build_frames must have filled s->frames before a $ parameter can be
// resolved. The link's lock is held for one word at a time, so a series of reads is not one
// snapshot.
bool read_word(dap_session *s, uint32_t addr, uint32_t *v) {
    std::lock_guard<std::mutex> g(s->link.lock);
    // Subtracting after the first comparison cannot wrap, as addr + 4 could near the top of 32
    // bits. With size 0x1000, address 0xFFC leaves 4 bytes and passes, while 0xFFD leaves 3 and
    // fails.
    if (!s->link.memory || addr > s->link.size || s->link.size - addr < 4) return false;
    memcpy(v, s->link.memory + addr, 4);
    return true;
}

// Takes the same bounds as read_word; a refused write changes nothing.
bool write_word(dap_session *s, uint32_t addr, uint32_t v) {
    std::lock_guard<std::mutex> g(s->link.lock);
    if (!s->link.memory || addr > s->link.size || s->link.size - addr < 4) return false;
    memcpy(s->link.memory + addr, &v, 4);
    return true;
}

std::string show_value(const dap_session *s, uint32_t v) {
    if (s->hex) {
        char b[16];
        snprintf(b, sizeof b, "0x%08X", v);
        return b;
    }
    return std::to_string(v); // the dialect's numbers are unsigned, as its comparisons are
}

static std::string upper(std::string t) {
    for (char &c : t) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return t;
}

// Matches exactly, case included. Names from the text arrive in upper case through word, so a cell
// is found only if its table holds it that way. The pointer leads into the vector and lasts only
// while that is unchanged.
static const debug_cell *find_cell(const std::vector<debug_cell> &cells, const std::string &n) {
    for (const debug_cell &c : cells)
        if (c.name == n) return &c;
    return nullptr;
}

// The frames of the stop: the line itself, then each caller, found from the innermost out. A
// GOSUB's return address lies on the stack between the line's stack pointer and its FUNCTION's
// frame; a FUNCTION's is at ebp-4, with its caller's ebp at ebp.
void build_frames(dap_session *s) {
    s->frames.clear();
    const source_map &m = s->built.map;
    uint32_t addr = s->at.eip, esp = s->at.esp, ebp = s->at.regs[EBP];
    // The cap ends the walk even when damaged ebp links lead round in a circle.
    for (int depth = 0; depth < 256; depth++) {
        source_place p = locate(m, addr);
        dap_frame f;
        f.line = p.basic_line;
        f.ebp = ebp;
        f.function = p.function.empty() ? nullptr : find_function(s->map, p.function);
        f.name = p.function.empty() ? "main program" : p.function; // a GOSUB's: below
        // The innermost frame is kept even at an unknown address, so a stop has at least one
        // frame; an unknown caller ends the walk.
        if (!p.known && depth > 0) break;
        s->frames.push_back(f);
        // Inside a FUNCTION the search stops short of ebp-4, which holds the FUNCTION's own return
        // address and not a GOSUB's.
        uint32_t limit = f.function ? ebp - 4 : 0x100000, ret = 0;
        bool gosub = false;
        for (uint32_t at = esp; at < limit && at - esp < 0x10000; at += 4) {
            uint32_t w = 0;
            if (!read_word(s, at, &w)) break;
            // The binary search needs gosub_returns in ascending order, with gosub_targets
            // parallel to it, since the position found in one indexes the other.
            auto it = std::lower_bound(s->map.gosub_returns.begin(), s->map.gosub_returns.end(), w);
            if (it != s->map.gosub_returns.end() && *it == w) {
                // The return address shows that the frame just pushed is running inside this
                // GOSUB, so that frame takes the name; its caller is pushed on the next round.
                s->frames.back().name =
                    "GOSUB " + s->map.gosub_targets[it - s->map.gosub_returns.begin()];
                ret = w;
                // The next search starts above this return address and so finds an enclosing
                // GOSUB. ebp stays, because the caller shares the same FUNCTION frame.
                esp = at + 4;
                gosub = true;
                break;
            }
        }
        if (!gosub && f.function) {
            if (!read_word(s, ebp - 4, &ret)) break;
            // esp must be set before the next line replaces ebp. With ebp 0x5000, the return
            // address comes from 0x4FFC, esp becomes 0x5004 and the caller's ebp is read from
            // 0x5000.
            esp = ebp + 4;
            if (!read_word(s, ebp, &ebp)) break;
        } else if (!gosub) {
            // Without a FUNCTION or a GOSUB return there is no caller left: this is the outermost
            // frame.
            break;
        }
        addr = ret - 1; // inside the call that returns there
    }
}

// Where a FUNCTION's parameter n lies in frame f: its caller pushed them in order, then ebp.
static bool param_address(dap_session *s, int frame, uint32_t n, uint32_t *addr, std::string *why) {
    // The sign is tested before the cast, which would turn a negative frame into a huge index.
    if (frame < 0 || static_cast<size_t>(frame) >= s->frames.size() || !s->frames[frame].function) {
        *why = "$" + std::to_string(n) + " is read only inside a FUNCTION";
        return false;
    }
    // The last parameter lies nearest to ebp. With two parameters and ebp 0x5000, $1 is at 0x5008
    // and $2 at 0x5004.
    const dap_frame &f = s->frames[frame];
    // Parameters count from 1; the upper bound also keeps params - n below from wrapping.
    if (n == 0 || n > f.function->params) {
        *why = f.function->name + " has no parameter $" + std::to_string(n);
        return false;
    }
    *addr = f.ebp + (f.function->params - n) * 4 + 4;
    return true;
}

// The expression expr_reader: a cursor over the text.
struct expr_reader {
    dap_session *s;
    int frame;
    // A reference, so the text must outlive the reader.
    const std::string &t;
    size_t at = 0;
    std::string why;
};

static void blanks(expr_reader *r) {
    while (r->at < r->t.size() && isspace(static_cast<unsigned char>(r->t[r->at]))) r->at++;
}

// Declared early because an array index and a parenthesis each hold a whole expression.
static bool expression(expr_reader *r, int64_t *v);

// Returns an empty string, with the cursor unmoved, when no letter, digit or underscore is there.
// Numbers are taken this way too, so 0xff comes back as 0XFF, which strtoull still reads as
// hexadecimal.
static std::string word(expr_reader *r) {
    size_t start = r->at;
    while (r->at < r->t.size() &&
           (isalnum(static_cast<unsigned char>(r->t[r->at])) || r->t[r->at] == '_'))
        r->at++;
    return upper(r->t.substr(start, r->at - start));
}

// The address of a name at the cursor (a variable, an array element, a parameter).
static bool place_of(expr_reader *r, uint32_t *addr) {
    // The callers have checked that the cursor is on a character.
    if (r->t[r->at] == '$') {
        r->at++;
        std::string n = word(r);
        char *end = nullptr;
        unsigned long k = strtoul(n.c_str(), &end, 10);
        if (n.empty() || *end) {
            r->why = "a parameter is $ and its number";
            return false;
        }
        return param_address(r->s, r->frame, static_cast<uint32_t>(k), addr, &r->why);
    }
    std::string name = word(r);
    // The bracket must follow the name directly; after a blank the name is looked up as a
    // variable.
    if (r->at < r->t.size() && r->t[r->at] == '[') {
        const debug_cell *a = find_cell(r->s->map.arrays, name);
        if (!a) {
            r->why = "no array " + name;
            return false;
        }
        r->at++;
        int64_t i = 0;
        if (!expression(r, &i)) return false;
        blanks(r);
        if (r->at >= r->t.size() || r->t[r->at] != ']') {
            r->why = "']' expected";
            return false;
        }
        r->at++;
        // An index of -1 arrives as 4294967295 and is refused by the upper bound.
        if (i < 0 || i >= a->count) {
            r->why = "index " + std::to_string(i) + " outside " + name + "(0.." +
                     std::to_string(a->count - 1) + ")";
            return false;
        }
        *addr = a->addr + static_cast<uint32_t>(i) * 4;
        return true;
    }
    const debug_cell *c = find_cell(r->s->map.variables, name);
    if (!c) {
        r->why = name.empty() ? "a name or a number expected" : "no variable " + name;
        return false;
    }
    *addr = c->addr;
    return true;
}

static bool operand(expr_reader *r, int64_t *v) {
    blanks(r);
    if (r->at >= r->t.size()) {
        r->why = "an operand expected";
        return false;
    }
    char c = r->t[r->at];
    if (c == '(') {
        r->at++;
        if (!expression(r, v)) return false;
        blanks(r);
        if (r->at >= r->t.size() || r->t[r->at] != ')') {
            r->why = "')' expected";
            return false;
        }
        r->at++;
        return true;
    }
    // The minus binds to one operand, so -2*3 is (-2)*3. The result is kept to 32 bits: -1 becomes
    // 4294967295.
    if (c == '-') {
        r->at++;
        if (!operand(r, v)) return false;
        *v = static_cast<uint32_t>(-*v);
        return true;
    }
    if (isdigit(static_cast<unsigned char>(c))) {
        std::string n = word(r);
        char *end = nullptr;
        // Base 0 lets the prefix choose: 0x10 is 16, 010 is 8 and 10 is ten.
        unsigned long long k = strtoull(n.c_str(), &end, 0);
        // The whole word must be a number, so 1EQ 2 fails here: a blank is needed before the
        // comparison.
        if (*end) {
            r->why = "not a number: " + n;
            return false;
        }
        *v = static_cast<uint32_t>(k);
        return true;
    }
    uint32_t addr = 0, w = 0;
    if (!place_of(r, &addr)) return false;
    if (!read_word(r->s, addr, &w)) {
        r->why = "the program's memory cannot be read now";
        return false;
    }
    *v = w;
    return true;
}

// Products, then sums, in 32-bit unsigned arithmetic as the program computes.
static bool product(expr_reader *r, int64_t *v) {
    if (!operand(r, v)) return false;
    // Works from left to right: 8/2*3 is 12. Any other character is left for the caller to judge.
    for (;;) {
        blanks(r);
        if (r->at >= r->t.size() || (r->t[r->at] != '*' && r->t[r->at] != '/')) return true;
        char op = r->t[r->at++];
        int64_t b = 0;
        if (!operand(r, &b)) return false;
        // Operands are already within 32 bits, so the casts below cannot turn a nonzero divisor
        // into 0.
        if (op == '/' && b == 0) {
            r->why = "division by zero";
            return false;
        }
        uint32_t x = static_cast<uint32_t>(*v), y = static_cast<uint32_t>(b);
        *v = op == '*' ? static_cast<uint32_t>(x * y) : x / y;
    }
}

static bool sum(expr_reader *r, int64_t *v) {
    if (!product(r, v)) return false;
    for (;;) {
        blanks(r);
        if (r->at >= r->t.size() || (r->t[r->at] != '+' && r->t[r->at] != '-')) return true;
        char op = r->t[r->at++];
        int64_t b = 0;
        if (!product(r, &b)) return false;
        // Wraps below zero: 3 - 5 gives 4294967294.
        uint32_t x = static_cast<uint32_t>(*v), y = static_cast<uint32_t>(b);
        *v = static_cast<uint32_t>(op == '+' ? x + y : x - y);
    }
}

// A sum, or two compared with a word of the dialect (only its first two letters count):
// 1 when the comparison holds, else 0.
static bool expression(expr_reader *r, int64_t *v) {
    if (!sum(r, v)) return false;
    blanks(r);
    size_t before = r->at;
    std::string w = word(r);
    // Anything shorter than two characters is no comparison; the cursor goes back so that the
    // caller sees it, such as a closing parenthesis.
    if (w.size() < 2) {
        r->at = before;
        return true;
    }
    std::string op = w.substr(0, 2);
    static const char *words[] = {"EQ", "NE", "BG", "LW", "BE", "LE"};
    // Only the six known words pass, which lets the chain below treat its last case as LE.
    if (std::find_if(std::begin(words), std::end(words), [&](const char *x) { return op == x; }) ==
        std::end(words)) {
        r->why = "unknown comparison " + w + " (EQ, NE, BG, LW, BE, LE)";
        return false;
    }
    int64_t b = 0;
    if (!sum(r, &b)) return false;
    uint32_t x = static_cast<uint32_t>(*v), y = static_cast<uint32_t>(b);
    bool holds = op == "EQ"   ? x == y
                 : op == "NE" ? x != y
                 : op == "BG" ? x > y
                 : op == "LW" ? x < y
                 : op == "BE" ? x >= y
                              : x <= y;
    *v = holds;
    return true;
}

bool evaluate_text(dap_session *s, const std::string &text, int frame, int64_t *v,
                   std::string *why) {
    expr_reader r = {s, frame, text, 0, ""};
    if (!expression(&r, v)) {
        *why = r.why;
        return false;
    }
    blanks(&r);
    // Text left over is an error; a second comparison ends up here unless the first is in
    // parentheses.
    if (r.at != text.size()) {
        *why = "unexpected text: " + text.substr(r.at);
        return false;
    }
    return true;
}

bool locate_name(dap_session *s, const std::string &text, int frame, uint32_t *addr,
                 std::string *why) {
    expr_reader r = {s, frame, text, 0, ""};
    blanks(&r);
    // Calls place_of directly, so only something with an address is accepted: A[2] passes, (A)
    // does not.
    if (r.at >= text.size() || !place_of(&r, addr)) {
        *why = r.why.empty() ? "a name expected" : r.why;
        return false;
    }
    blanks(&r);
    if (r.at == text.size()) return true;
    *why = "not a name: " + text;
    return false;
}
