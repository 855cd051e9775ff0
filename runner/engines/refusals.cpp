// A decoder of just enough of an instruction to tell its prefixes, whether it has a ModRM
// byte, which segment its memory operands go through, and whether it may take a lock. The
// emulator runs a lock prefix before a mov, or a read through a null selector, where the
// processor refuses both; these facts let its hook refuse them too.

#include "engines/refusals.h"

namespace {

constexpr unsigned TWO_BYTE = 0x100; // two-byte opcodes (0F xx) are numbered from here
constexpr unsigned NO_SEGMENT = 8;   // no override prefix seen

// Whether byte b is a prefix, and which segment it overrides (NO_SEGMENT for the others).
bool is_prefix(uint8_t b, unsigned *segment) {
    switch (b) {
    case 0x26: *segment = SEG_ES; return true;
    case 0x2E: *segment = SEG_CS; return true;
    case 0x36: *segment = SEG_SS; return true;
    case 0x3E: *segment = SEG_DS; return true;
    case 0x64: *segment = SEG_FS; return true;
    case 0x65: *segment = SEG_GS; return true;
    case 0x66:
    case 0x67:
    case 0xF0:
    case 0xF2:
    case 0xF3: return true;
    default: return false;
    }
}

// Whether the one-byte opcode op is followed by a ModRM byte.
bool one_byte_modrm(unsigned op) {
    if (op < 0x40) return (op & 7) < 4;
    switch (op) {
    case 0x62:
    case 0x63:
    case 0x69:
    case 0x6B:
    case 0xC0:
    case 0xC1:
    case 0xC4:
    case 0xC5:
    case 0xC6:
    case 0xC7:
    case 0xF6:
    case 0xF7:
    case 0xFE:
    case 0xFF: return true;
    default:
        return (op >= 0x80 && op <= 0x8F) || (op >= 0xD0 && op <= 0xD3) ||
               (op >= 0xD8 && op <= 0xDF);
    }
}

// Whether the two-byte opcode 0F op is followed by a ModRM byte (the three-byte maps 0F 38 and
// 0F 3A always are).
bool two_byte_modrm(unsigned op) {
    if ((op >= 0x05 && op <= 0x0B) || op == 0x0E || (op >= 0x30 && op <= 0x37) || op == 0x77)
        return false;
    if ((op >= 0x80 && op <= 0x8F) || (op >= 0xC8 && op <= 0xCF)) return false;
    return !(op == 0xA0 || op == 0xA1 || op == 0xA2 || op == 0xA8 || op == 0xA9 || op == 0xAA);
}

// Whether a ModRM memory operand of the opcode is really read or written: lea computes an
// address only, and the hint instructions (prefetches, the long nops) touch nothing.
bool touches_memory(unsigned op) {
    return op != 0x8D && op != TWO_BYTE + 0x0D && !(op >= TWO_BYTE + 0x18 && op <= TWO_BYTE + 0x1F);
}

// Whether the opcode, with the ModRM reg field ext and a memory destination, takes a lock.
bool takes_lock(unsigned op, unsigned ext) {
    if (op < 0x38) return (op & 7) < 2; // add or adc sbb and sub xor, to memory
    switch (op) {
    case 0x80:
    case 0x81:
    case 0x82:
    case 0x83: return ext != 7; // not cmp
    case 0x86:
    case 0x87: return true; // xchg
    case 0xF6:
    case 0xF7: return ext == 2 || ext == 3; // not neg
    case 0xFE:
    case 0xFF: return ext <= 1; // inc dec
    case TWO_BYTE + 0xAB:
    case TWO_BYTE + 0xB3:
    case TWO_BYTE + 0xBB: // bts btr btc
    case TWO_BYTE + 0xB0:
    case TWO_BYTE + 0xB1: // cmpxchg
    case TWO_BYTE + 0xC0:
    case TWO_BYTE + 0xC1: return true;     // xadd
    case TWO_BYTE + 0xBA: return ext >= 5; // bts btr btc imm
    case TWO_BYTE + 0xC7: return ext == 1; // cmpxchg8b
    default: return false;
    }
}

// The segment a ModRM memory operand uses by default: the stack's for an address based on esp
// or ebp (bp in 16-bit addressing), the data segment's otherwise.
unsigned modrm_segment(const uint8_t *p, size_t n, size_t at, bool small_address) {
    unsigned mod = p[at] >> 6, rm = p[at] & 7;
    if (small_address) return (rm == 2 || rm == 3 || (rm == 6 && mod != 0)) ? SEG_SS : SEG_DS;
    if (rm == 4) {
        if (at + 1 >= n) return SEG_DS;
        unsigned base = p[at + 1] & 7;
        return base == 4 || (base == 5 && mod != 0) ? SEG_SS : SEG_DS;
    }
    return rm == 5 && mod != 0 ? SEG_SS : SEG_DS;
}

// The segments of the string and memory-offset instructions, whose operands have no ModRM: the
// source through ds (or the override), the destination through es (never overridden).
unsigned implicit_segments(unsigned op, unsigned source) {
    if (op >= 0xA0 && op <= 0xA3) return 1u << source;                    // mov to or from moffs
    if (op >= 0xA4 && op <= 0xA7) return (1u << source) | (1u << SEG_ES); // movs cmps
    if (op == 0xAA || op == 0xAB || op == 0xAE || op == 0xAF) return 1u << SEG_ES; // stos scas
    if (op == 0xAC || op == 0xAD || op == 0xD7) return 1u << source;               // lods xlat
    return 0;
}

// Whether the opcode writes a data segment register: mov sreg, pop es/ds/ss/fs/gs, les lds lss
// lfs lgs.
bool loads_segment(unsigned op) {
    switch (op) {
    case 0x07:
    case 0x17:
    case 0x1F:
    case 0x8E:
    case 0xC4:
    case 0xC5:
    case TWO_BYTE + 0xA1:
    case TWO_BYTE + 0xA9:
    case TWO_BYTE + 0xB2:
    case TWO_BYTE + 0xB4:
    case TWO_BYTE + 0xB5: return true;
    default: return false;
    }
}

// The bytes of immediate (and relative or absolute address) that follow the opcode and its
// ModRM operand, in an operand size of word bytes (2 or 4) and an address size of address bytes;
// ext is the ModRM reg field where the opcode has one.
size_t immediate_bytes(unsigned op, unsigned ext, size_t word, size_t address) {
    if (op >= TWO_BYTE) {
        unsigned b = op - TWO_BYTE;
        if (b >= 0x80 && b <= 0x8F) return word;
        bool imm8 = (b >= 0x70 && b <= 0x73) || b == 0xA4 || b == 0xAC || b == 0xBA ||
                    (b >= 0xC2 && b <= 0xC6) || b == 0x3A || b == 0x0F;
        return imm8 ? 1 : 0;
    }
    if (op < 0x40 && (op & 7) == 4) return 1; // the ALU's al, imm8
    if (op < 0x40 && (op & 7) == 5) return word;
    if ((op >= 0x70 && op <= 0x7F) || (op >= 0xB0 && op <= 0xB7) || (op >= 0xE0 && op <= 0xE7))
        return 1;
    if (op >= 0xB8 && op <= 0xBF) return word;
    if (op >= 0xA0 && op <= 0xA3) return address;
    switch (op) {
    case 0x6A:
    case 0x6B:
    case 0x80:
    case 0x82:
    case 0x83:
    case 0xA8:
    case 0xC0:
    case 0xC1:
    case 0xC6:
    case 0xCD:
    case 0xD4:
    case 0xD5:
    case 0xEB: return 1;
    case 0x68:
    case 0x69:
    case 0x81:
    case 0xA9:
    case 0xC7:
    case 0xE8:
    case 0xE9: return word;
    case 0xC2:
    case 0xCA: return 2;
    case 0xC8: return 3;
    case 0x9A:
    case 0xEA: return 2 + word;
    case 0xF6: return ext <= 1 ? 1 : 0;
    case 0xF7: return ext <= 1 ? word : 0;
    default: return 0;
    }
}

// The bytes of the ModRM byte at p[at] with its SIB byte and displacement.
size_t modrm_bytes(const uint8_t *p, size_t n, size_t at, bool small_address) {
    unsigned mod = p[at] >> 6, rm = p[at] & 7;
    if (mod == 3) return 1;
    if (small_address) return 1 + (mod == 1 ? 1 : mod == 2 || (mod == 0 && rm == 6) ? 2 : 0);
    size_t sib = rm == 4 ? 1 : 0;
    bool no_base = sib && at + 1 < n && (p[at + 1] & 7) == 5;
    return 1 + sib + (mod == 1 ? 1 : mod == 2 || (mod == 0 && (rm == 5 || no_base)) ? 4 : 0);
}

// Whether the opcode, with the ModRM reg field ext, may go elsewhere than the next instruction:
// a jump, call or return of any kind, an interrupt, hlt, or a way into a system.
bool transfers_control(unsigned op, unsigned ext) {
    if (op >= TWO_BYTE) {
        unsigned b = op - TWO_BYTE;
        return (b >= 0x80 && b <= 0x8F) || b == 0x05 || b == 0x07 || b == 0x0B || b == 0x34 ||
               b == 0x35;
    }
    if ((op >= 0x70 && op <= 0x7F) || (op >= 0xE0 && op <= 0xE3) || (op >= 0xE8 && op <= 0xEB))
        return true;
    if (op >= 0xC2 && op <= 0xC3) return true;
    if (op >= 0xCA && op <= 0xCF) return true;
    return op == 0x9A || op == 0xF4 || (op == 0xFF && ext >= 2 && ext <= 5);
}

} // namespace

bool may_lock_or_load(const uint8_t *p, size_t n) {
    size_t i = 0;
    for (unsigned s = NO_SEGMENT; i < n && is_prefix(p[i], &s); i++)
        if (p[i] == 0xF0) return true;
    if (i >= n) return false;
    unsigned op = p[i];
    if (op == 0x0F) op = i + 1 < n ? TWO_BYTE + p[i + 1] : 0;
    return loads_segment(op) || op == 0x9D || op == 0xCF;
}

insn_facts read_insn_facts(const uint8_t *p, size_t n, bool real_mode) {
    insn_facts f;
    unsigned segment = NO_SEGMENT;
    bool lock = false, rep = false, small_address = real_mode, operand_16 = false;
    size_t i = 0;
    for (unsigned s = NO_SEGMENT; i < n && i < 15 && is_prefix(p[i], &s); i++) {
        if (s != NO_SEGMENT) segment = s;
        lock = lock || p[i] == 0xF0;
        rep = rep || p[i] == 0xF2 || p[i] == 0xF3;
        if (p[i] == 0x67) small_address = !real_mode;
        if (p[i] == 0x66) operand_16 = true;
        s = NO_SEGMENT;
    }
    if (i >= n) return f;
    unsigned op = p[i++];
    bool modrm = one_byte_modrm(op);
    if (op == 0x0F) {
        if (i >= n) return f;
        op = TWO_BYTE + p[i++];
        modrm = two_byte_modrm(op & 0xFF);
        if ((op == TWO_BYTE + 0x38 || op == TWO_BYTE + 0x3A) && i < n) i++; // the third byte
    }
    // in 32-bit code C4 and C5 with a register ModRM are the vector extensions' prefixes
    bool vector_prefix = !real_mode && (op == 0xC4 || op == 0xC5) && i < n && p[i] >> 6 == 3;
    f.loads_segment = loads_segment(op) && !vector_prefix;
    f.loads_flags = op == 0x9D || op == 0xCF;
    unsigned source = segment == NO_SEGMENT ? unsigned(SEG_DS) : segment;
    f.segments = implicit_segments(op, source);
    f.repeated_string = rep && op >= 0xA4 && op <= 0xAF;
    bool memory = modrm && i < n && p[i] >> 6 != 3 && !vector_prefix;
    if (memory && touches_memory(op)) {
        unsigned base = modrm_segment(p, n, i, small_address);
        f.segments |= 1u << (segment == NO_SEGMENT ? base : segment);
    }
    unsigned ext = modrm && i < n ? (p[i] >> 3) & 7 : 0;
    f.lock_refused = lock && !(memory && takes_lock(op, ext));
    f.transfers = transfers_control(op, ext);
    if (vector_prefix || (modrm && i >= n)) return f; // its length is not the decoder's
    size_t word = (real_mode != operand_16) ? 2 : 4, address = small_address ? 2 : 4;
    size_t length = i + (modrm ? modrm_bytes(p, n, i, small_address) : 0) +
                    immediate_bytes(op, ext, word, address);
    f.length = length <= n && length <= 15 ? length : 0;
    return f;
}

int64_t first_refused_lock(const uint8_t *memory, uint32_t size, uint32_t at, uint32_t max_bytes,
                           bool real_mode) {
    for (uint32_t start = at; at < size && at - start < max_bytes;) {
        size_t n = size - at < 15 ? size - at : 15;
        insn_facts f = read_insn_facts(memory + at, n, real_mode);
        if (f.lock_refused) return at;
        if (f.length == 0 || f.transfers) return -1;
        at += static_cast<uint32_t>(f.length);
    }
    return -1;
}

bool refused_lock_at(const uint8_t *memory, uint32_t size, uint32_t at) {
    if (at >= size) return false;
    size_t n = size - at < 15 ? size - at : 15;
    return read_insn_facts(memory + at, n, false).lock_refused;
}
