// Finding where a program's data ends and moving its stack above it.

#include "build/data_room.h"
#include "build/inputs.h"
#include "run/runner.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

// Adds up the space that the generated assembly reserves and checks it against what the target
// allows. The reservations are parsed into a list in file order, and the limit checks walk it with
// a running end address, so the entry that crosses the limit supplies the name to report. For a
// non-DOS image whose data would crowd the stack, the header and first instruction are patched to
// a higher stack top. The remaining functions turn the reported name into a source line and
// message text. No state is kept between calls.
constexpr uint32_t FRAME_MEMORY = 0x100000, FRAME_STACK = 0x9FFFF; // the compiler's header
constexpr uint64_t KEPT_STACK_ROOM = 0x10000;   // the least stack a program with today's header has
constexpr uint64_t MOVED_STACK_ROOM = 0x100000; // the stack above data that needs more memory
constexpr uint64_t PAGE = 0x1000;
constexpr size_t MEMORY_FIELD = 20, STACK_FIELD = 24, ENTRY = 36; // offsets in the image
constexpr uint8_t MOV_ESP = 0xBC;                                 // mov esp,imm32
// A .COM program is loaded at offset 0x100 of its one segment (its stack is a block of the
// image itself, below the data).
constexpr uint64_t DOS_LOAD = 0x100, DOS_SEGMENT = 0x10000;

// Sizes count four-byte units: "A: rd 10" sets name to "A" and gives 40. An operand that does not
// start with a digit gives 0, as does any other line.
uint64_t reserved_by(const std::string &line, std::string *name) {
    size_t at = 0, colon = line.find(": ");
    name->clear();
    // A label counts only when no space precedes its colon, so a ": " later in the line is not
    // taken for one.
    if (colon != std::string::npos && line.find(' ') > colon) {
        *name = line.substr(0, colon);
        at = colon + 2;
    }
    for (const char *op : {"rd ", "resd "}) {
        size_t n = strlen(op);
        if (line.compare(at, n, op) != 0) continue;
        const char *digits = line.c_str() + at + n;
        if (!isdigit(static_cast<unsigned char>(*digits))) return 0;
        return 4 * strtoull(digits, nullptr, 10);
    }
    return 0;
}

std::vector<reservation> read_reservations(const std::string &asm_path) {
    std::vector<reservation> data;
    line_reader r;
    if (!open_lines(asm_path, &r)) return data;
    std::string line;
    bool in_data = false, arrays = false;
    while (next_line(&r, &line)) {
        if (line == "VAR_POOL_BEGIN:") { // the last one counts: a copied block may hold the text
            data.clear();
            in_data = true;
            arrays = false;
        } else if (line == "VAR_POOL_END:") {
            // in_data stays set here, so reservations after this marker are still collected, now
            // flagged as arrays.
            arrays = true;
        } else if (in_data) {
            reservation res;
            res.bytes = reserved_by(line, &res.name);
            res.array = arrays;
            if (res.bytes) data.push_back(res);
        }
    }
    close_lines(&r);
    return data;
}

// The end is rounded up to a page and given its stack exactly as make_room does it, so both agree
// on what fits. start is where the data begins: 0 tests the data alone, before any image exists.
std::string array_past_limit(const std::vector<reservation> &data, uint64_t start) {
    uint64_t end = start;
    for (const reservation &res : data) {
        end += res.bytes;
        if ((end + PAGE - 1) / PAGE * PAGE + MOVED_STACK_ROOM > CORVEX_MAX_MEMORY) return res.name;
    }
    return "";
}

std::string dos_array_past_segment(size_t image_size, bool nasm,
                                   const std::vector<reservation> &data) {
    uint64_t reserved = 0;
    for (const reservation &res : data) reserved += res.bytes;
    // nasm's image already holds the reserved bytes, so they are taken off before the loop adds
    // them one by one; the min keeps the unsigned subtraction from wrapping. With fasm, a
    // 60000-byte image and a 6000-byte array end at 256 + 60000 + 6000 = 66256, past 65536.
    uint64_t end = DOS_LOAD + image_size - (nasm ? std::min<uint64_t>(reserved, image_size) : 0);
    for (const reservation &res : data) {
        end += res.bytes;
        // The caller reads an empty string as a fit, so an unnamed reservation is reported as "?".
        if (end > DOS_SEGMENT) return res.name.empty() ? "?" : res.name;
    }
    return "";
}

std::string dos_limit_text(const std::string &name) {
    return "the array " + name + " does not fit in a DOS program's 64 KiB segment: its code and " +
           "data share 65536 bytes; make the arrays smaller";
}

// The little-endian word at off, and its replacement.
static uint32_t word_at(const std::vector<uint8_t> &image, size_t off) {
    uint32_t v;
    memcpy(&v, image.data() + off, 4);
    return v;
}

// memcpy is used because the operand at ENTRY + 1 is at offset 37, which is not aligned for a
// 32-bit access.
static void set_word(std::vector<uint8_t> *image, size_t off, uint32_t v) {
    memcpy(image->data() + off, &v, 4);
}

// Whether the image begins with the compiler's own header and stack set-up, unchanged.
static bool has_frame_header(const std::vector<uint8_t> &image) {
    // ENTRY + 5 covers the opcode and its four-byte operand, so the reads below stay inside the
    // image.
    return image.size() >= ENTRY + 5 && memcmp(image.data(), "CORVEX01", 8) == 0 &&
           word_at(image, MEMORY_FIELD) == FRAME_MEMORY &&
           word_at(image, STACK_FIELD) == FRAME_STACK && image[ENTRY] == MOV_ESP &&
           word_at(image, ENTRY + 1) == FRAME_STACK;
}

room_result make_room(std::vector<uint8_t> *image, bool nasm, const std::vector<reservation> &data,
                      std::string *culprit) {
    uint64_t reserved = 0;
    for (const reservation &res : data) reserved += res.bytes;
    uint64_t end = image->size() + (nasm ? 0 : reserved);
    // The old header stays while the end is at most 0x90000, which leaves 0x10000 bytes below the
    // stack top. An image with any other header is left untouched too, since the patch offsets
    // would mean nothing there.
    if (end + KEPT_STACK_ROOM <= FRAME_STACK + 1 || !has_frame_header(*image))
        return room_result::kept;
    *culprit = array_past_limit(data, end - reserved);
    if (!culprit->empty()) return room_result::lacking;
    // An end of 0x90001 rounds up to 0x91000 and gives a top of 0x191000. The three words below
    // must all carry this value.
    uint32_t top = static_cast<uint32_t>((end + PAGE - 1) / PAGE * PAGE + MOVED_STACK_ROOM);
    set_word(image, MEMORY_FIELD, top);
    set_word(image, STACK_FIELD, top);
    set_word(image, ENTRY + 1, top);
    return room_result::made;
}

// Whether c may stand in a BASIC name.
static bool is_name_char(char c) {
    return isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Lines are upper-cased before the search but name is not, so it must arrive in capitals. The
// result counts from 1; 0 means no DIM was found.
uint32_t dim_line(const std::vector<std::string> &source, const std::string &name) {
    for (size_t i = 0; i < source.size(); i++) {
        std::string up = source[i];
        for (char &c : up) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        for (size_t at = up.find("DIM"); at != std::string::npos; at = up.find("DIM", at + 1)) {
            // Skips a DIM that is the tail of a longer word, such as REDIM.
            if (at > 0 && is_name_char(up[at - 1])) continue;
            size_t n = up.find_first_not_of(" \t", at + 3);
            if (n == std::string::npos || n == at + 3 || up.compare(n, name.size(), name) != 0)
                continue;
            // The name must end here too, so looking for A does not stop at DIM AB.
            if (n + name.size() == up.size() || !is_name_char(up[n + name.size()]))
                return static_cast<uint32_t>(i + 1);
        }
    }
    return 0;
}

std::string data_limit_text(const std::string &name) {
    return "the array " + name + " does not fit in memory: a program's code and data may take " +
           std::to_string((CORVEX_MAX_MEMORY - MOVED_STACK_ROOM) >> 20) + " MiB (" +
           std::to_string(CORVEX_MAX_MEMORY >> 20) + " MiB less " +
           std::to_string(MOVED_STACK_ROOM >> 20) + " MiB of stack)";
}
