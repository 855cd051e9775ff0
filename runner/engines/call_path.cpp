// The call path's interpreter: a decoder of the subset, one function per group of instructions,
// and the host operations that give each instruction the processor's own flags. Every
// instruction is decoded from memory afresh (code may rewrite itself), and each group makes
// every check (limits, divisors, targets) before it changes anything, so that an instruction
// left to the processor has changed nothing; the registers are not copied to make that so,
// which keeps the path fast.

#include "engines/call_path.h"

#include <cstring>

#if !defined(__x86_64__)
#error "the call path takes its flags from an x86-64 host processor"
#endif

namespace {

constexpr uint32_t CF = 0x1, PF = 0x4, AF = 0x10, ZF = 0x40, SF = 0x80, OF = 0x800;
constexpr uint32_t TF = 0x100, AC = 0x40000;
// What an arithmetic instruction may change; every other bit of eflags stays as it was.
constexpr uint32_t ARITH_FLAGS = CF | PF | AF | ZF | SF | OF;
// Flags under which the processor traps where an interpreter would not: a single step after
// every instruction, and alignment checks (Linux enables them, so a program that sets AC faults
// on a misaligned access).
constexpr uint32_t UNINTERPRETED_FLAGS = TF | AC;
// The system call that ends a path: int 0x40.
constexpr unsigned INT_OPCODE = 0xCD, CALL_VECTOR = 0x40;
// Two-byte opcodes (0F xx) are numbered from here.
constexpr unsigned TWO_BYTE = 0x100;
// The ModRM extensions of the ALU group (81 /n, and the order of opcodes 00-3F), and test.
enum alu_op { ADD, OR, ADC, SBB, AND, SUB, XOR, CMP, TEST };
// The ModRM extensions of the shift group (C1, D1, D3) in the subset.
enum shift_op { ROL = 0, ROR = 1, SHL = 4, SHR = 5, SAR = 7 };

// What an instruction does, as the decoder tells the groups apart.
enum class group {
    alu,       // add or adc sbb and sub xor cmp test
    unary,     // inc dec neg not
    shift,     // rol ror shl shr sar
    multiply,  // mul imul
    divide,    // div
    move,      // mov
    extend,    // movzx movsx
    stack,     // push pop
    branch,    // jcc jmp call ret
    condition, // setcc cmovcc
    exchange,  // xchg nop
    address,   // lea
    widen,     // cdq
    call,      // int 0x40
};

// What follows an opcode: a ModRM byte or not, and how many bytes of immediate.
struct form {
    group g;
    bool modrm;
    unsigned imm;
};

// The ModRM r/m operand: a register (its number) or memory (its address).
struct operand {
    bool in_memory;
    uint32_t where;
};

// One decoded instruction of the subset.
struct insn {
    group g;
    unsigned op;   // the opcode; TWO_BYTE + the second byte for 0F xx
    unsigned reg;  // the ModRM reg field: a register or an extension of the opcode
    operand rm;    // the ModRM r/m operand, when the form has one
    uint32_t imm;  // the immediate or relative target, an imm8 sign-extended
    uint32_t next; // eip after the instruction
};

// What an instruction runs on: the program's registers and memory.
struct path {
    cpu_state *t;
    uint8_t *mem;
    uint32_t size;
};

// The form of an opcode of the subset; false for any other opcode (prefixes included).
bool form_of(unsigned op, form *f) {
    auto set = [f](group g, bool modrm, unsigned imm) {
        *f = {g, modrm, imm};
        return true;
    };
    if (op < 0x40) { // the ALU group: r/m32,r32 (x1), r32,r/m32 (x3), eax,imm32 (x5)
        if ((op & 7) == 1 || (op & 7) == 3) return set(group::alu, true, 0);
        return (op & 7) == 5 && set(group::alu, false, 4);
    }
    if (op < 0x50) return set(group::unary, false, 0);                 // inc, dec r32
    if (op < 0x60) return set(group::stack, false, 0);                 // push, pop r32
    if (op >= 0x70 && op <= 0x7F) return set(group::branch, false, 1); // jcc rel8
    if (op >= 0x90 && op <= 0x97) return set(group::exchange, false, 0);
    if (op >= 0xB0 && op <= 0xB7) return set(group::move, false, 1); // mov r8,imm8
    if (op >= 0xB8 && op <= 0xBF) return set(group::move, false, 4); // mov r32,imm32
    if (op >= 0xA0 && op <= 0xA3) return set(group::move, false, 4); // mov with moffs32
    if (op >= TWO_BYTE + 0x40 && op <= TWO_BYTE + 0x4F) return set(group::condition, true, 0);
    if (op >= TWO_BYTE + 0x80 && op <= TWO_BYTE + 0x8F) return set(group::branch, false, 4);
    if (op >= TWO_BYTE + 0x90 && op <= TWO_BYTE + 0x9F) return set(group::condition, true, 0);
    switch (op) {
    case 0x68: return set(group::stack, false, 4);
    case 0x6A: return set(group::stack, false, 1);
    case 0x69: return set(group::multiply, true, 4);
    case 0x6B: return set(group::multiply, true, 1);
    case 0x81: return set(group::alu, true, 4);
    case 0x83: return set(group::alu, true, 1);
    case 0x85: return set(group::alu, true, 0);
    case 0x87: return set(group::exchange, true, 0);
    case 0x88:
    case 0x89:
    case 0x8A:
    case 0x8B: return set(group::move, true, 0);
    case 0x8D: return set(group::address, true, 0);
    case 0x99: return set(group::widen, false, 0);
    case 0xA9: return set(group::alu, false, 4);
    case 0xC1: return set(group::shift, true, 1);
    case 0xC2: return set(group::branch, false, 2);
    case 0xC3: return set(group::branch, false, 0);
    case 0xC6: return set(group::move, true, 1);
    case 0xC7: return set(group::move, true, 4);
    case INT_OPCODE: return set(group::call, false, 1);
    case 0xD1:
    case 0xD3: return set(group::shift, true, 0);
    case 0xE8:
    case 0xE9: return set(group::branch, false, 4);
    case 0xEB: return set(group::branch, false, 1);
    case 0xF7: return set(group::unary, true, 0); // the group and immediate follow from ModRM
    case 0xFF: return set(group::unary, true, 0);
    case TWO_BYTE + 0xAF: return set(group::multiply, true, 0);
    case TWO_BYTE + 0xB6:
    case TWO_BYTE + 0xB7:
    case TWO_BYTE + 0xBE:
    case TWO_BYTE + 0xBF: return set(group::extend, true, 0);
    default: return false;
    }
}

// Sets the group of an opcode whose ModRM reg field extends it, and the immediate of test;
// false for an extension outside the subset (or one the processor rejects).
bool resolve_extension(insn *in, form *f) {
    unsigned ext = in->reg;
    switch (in->op) {
    case 0xF7:
        if (ext == 0) { // test r/m32,imm32
            in->g = group::alu;
            f->imm = 4;
        }
        if (ext == 4 || ext == 5) in->g = group::multiply;
        if (ext == 6) in->g = group::divide;
        return ext != 1 && ext != 7; // 2 not, 3 neg stay unary
    case 0xFF:
        if (ext == 6) in->g = group::stack; // push r/m32
        return ext <= 1 || ext == 6;        // 0 inc, 1 dec stay unary
    case 0xC1:
    case 0xD1:
    case 0xD3: return ext == ROL || ext == ROR || ext == SHL || ext == SHR || ext == SAR;
    case 0xC6:
    case 0xC7: return ext == 0;
    case 0x8D: return in->rm.in_memory; // lea of a register is an invalid opcode
    default: return true;
    }
}

// The bytes of an instruction as they are taken from memory: at is the next one; ok turns false
// when a byte would lie past the limit (the processor would fault fetching it).
struct fetch {
    const uint8_t *mem;
    uint32_t size;
    uint32_t at;
    bool ok;
};

// Whether len bytes at addr lie inside the segment: an access that crosses its limit faults.
bool fits(uint32_t size, uint32_t addr, uint32_t len) {
    return addr <= size && len <= size - addr;
}

// The next n bytes (0 to 4) as a little-endian number; 0 once the fetch has failed.
uint32_t take(fetch *f, unsigned n) {
    if (!f->ok || !fits(f->size, f->at, n)) return f->ok = false, 0;
    uint32_t v = 0;
    memcpy(&v, f->mem + f->at, n);
    f->at += n;
    return v;
}

uint32_t sign_extend8(uint32_t v) {
    return static_cast<uint32_t>(static_cast<int8_t>(v));
}

// Reads the ModRM byte, with its SIB byte and displacement, into in->reg and in->rm; the address
// comes from the registers of s, those before the instruction, and wraps at 32 bits.
void decode_modrm(fetch *f, const cpu_state &s, insn *in) {
    unsigned m = take(f, 1), mod = m >> 6, rm = m & 7;
    in->reg = (m >> 3) & 7;
    if (mod == 3) {
        in->rm = {false, rm};
        return;
    }
    uint32_t addr;
    if (rm == ESP) { // a SIB byte follows
        unsigned sib = take(f, 1), index = (sib >> 3) & 7, base = sib & 7;
        addr = index == ESP ? 0 : s.r[index] << (sib >> 6);
        addr += base == EBP && mod == 0 ? take(f, 4) : s.r[base];
    } else {
        addr = rm == EBP && mod == 0 ? take(f, 4) : s.r[rm];
    }
    if (mod == 1) addr += sign_extend8(take(f, 1));
    if (mod == 2) addr += take(f, 4);
    in->rm = {true, addr};
}

// Decodes the instruction at s.eip in mem; false when it is outside the subset or any of its
// bytes lies past the limit.
bool decode(const cpu_state &s, const uint8_t *mem, uint32_t size, insn *in) {
    fetch f{mem, size, s.eip, true};
    unsigned op = take(&f, 1);
    if (op == 0x0F) op = TWO_BYTE + take(&f, 1);
    form fm;
    if (!f.ok || !form_of(op, &fm)) return false;
    *in = {fm.g, op, 0, {false, 0}, 0, 0};
    if (fm.modrm) decode_modrm(&f, s, in);
    if (!resolve_extension(in, &fm)) return false;
    in->imm = fm.imm == 1 ? sign_extend8(take(&f, 1)) : take(&f, fm.imm);
    in->next = f.at;
    return f.ok;
}

// Runs insn on the host with the program's arithmetic flags (in f) loaded, and leaves in f the
// flags it sets. The stack pointer steps past the red zone first: the compiler may keep values
// there, and push would overwrite them.
#define ON_HOST(insn)                                                                              \
    "lea -128(%%rsp),%%rsp\n\tpush %[f]\n\tpopfq\n\t" insn "\n\tpushfq\n\tpop %[f]\n\t"            \
    "lea 128(%%rsp),%%rsp"

// a op b on the host for an alu_op; the result (a itself for cmp and test), flags in f.
uint32_t host_alu(unsigned op, uint32_t a, uint32_t b, uint64_t *f) {
    switch (op) {
    case ADD: asm(ON_HOST("addl %[b],%[a]") : [a] "+r"(a), [f] "+r"(*f) : [b] "r"(b) : "cc"); break;
    case OR: asm(ON_HOST("orl %[b],%[a]") : [a] "+r"(a), [f] "+r"(*f) : [b] "r"(b) : "cc"); break;
    case ADC: asm(ON_HOST("adcl %[b],%[a]") : [a] "+r"(a), [f] "+r"(*f) : [b] "r"(b) : "cc"); break;
    case SBB: asm(ON_HOST("sbbl %[b],%[a]") : [a] "+r"(a), [f] "+r"(*f) : [b] "r"(b) : "cc"); break;
    case AND: asm(ON_HOST("andl %[b],%[a]") : [a] "+r"(a), [f] "+r"(*f) : [b] "r"(b) : "cc"); break;
    case SUB: asm(ON_HOST("subl %[b],%[a]") : [a] "+r"(a), [f] "+r"(*f) : [b] "r"(b) : "cc"); break;
    case XOR: asm(ON_HOST("xorl %[b],%[a]") : [a] "+r"(a), [f] "+r"(*f) : [b] "r"(b) : "cc"); break;
    case CMP: asm(ON_HOST("cmpl %[b],%[a]") : [f] "+r"(*f) : [a] "r"(a), [b] "r"(b) : "cc"); break;
    default: asm(ON_HOST("testl %[b],%[a]") : [f] "+r"(*f) : [a] "r"(a), [b] "r"(b) : "cc"); break;
    }
    return a;
}

// inc, dec or neg of a on the host (kind: 0, 1 or 3, as FF and F7 number them), flags in f.
uint32_t host_unary(unsigned kind, uint32_t a, uint64_t *f) {
    switch (kind) {
    case 0: asm(ON_HOST("incl %[a]") : [a] "+r"(a), [f] "+r"(*f) : : "cc"); break;
    case 1: asm(ON_HOST("decl %[a]") : [a] "+r"(a), [f] "+r"(*f) : : "cc"); break;
    default: asm(ON_HOST("negl %[a]") : [a] "+r"(a), [f] "+r"(*f) : : "cc"); break;
    }
    return a;
}

// a shifted or rotated by count on the host for a shift_op (the processor masks the count to
// five bits, and a count of 0 keeps every flag), flags in f.
uint32_t host_shift(unsigned op, uint32_t a, uint8_t count, uint64_t *f) {
    switch (op) {
    case ROL: asm(ON_HOST("roll %%cl,%[a]") : [a] "+r"(a), [f] "+r"(*f) : "c"(count) : "cc"); break;
    case ROR: asm(ON_HOST("rorl %%cl,%[a]") : [a] "+r"(a), [f] "+r"(*f) : "c"(count) : "cc"); break;
    case SHL: asm(ON_HOST("shll %%cl,%[a]") : [a] "+r"(a), [f] "+r"(*f) : "c"(count) : "cc"); break;
    case SHR: asm(ON_HOST("shrl %%cl,%[a]") : [a] "+r"(a), [f] "+r"(*f) : "c"(count) : "cc"); break;
    default: asm(ON_HOST("sarl %%cl,%[a]") : [a] "+r"(a), [f] "+r"(*f) : "c"(count) : "cc"); break;
    }
    return a;
}

// The 64-bit product of eax and b on the host, unsigned or signed, into *hi:*lo; flags in f.
void host_widening_multiply(bool is_signed, uint32_t b, uint32_t *lo, uint32_t *hi, uint64_t *f) {
    if (is_signed)
        asm(ON_HOST("imull %[b]") : "+a"(*lo), "=d"(*hi), [f] "+r"(*f) : [b] "r"(b) : "cc");
    else
        asm(ON_HOST("mull %[b]") : "+a"(*lo), "=d"(*hi), [f] "+r"(*f) : [b] "r"(b) : "cc");
}

// The low half of the signed product a * b on the host, flags in f.
uint32_t host_multiply(uint32_t a, uint32_t b, uint64_t *f) {
    asm(ON_HOST("imull %[b],%[a]") : [a] "+r"(a), [f] "+r"(*f) : [b] "r"(b) : "cc");
    return a;
}

// hi:lo divided by d on the host, quotient into *lo and remainder into *hi, flags in f. The
// caller has made sure that the division cannot fault.
void host_divide(uint32_t d, uint32_t *lo, uint32_t *hi, uint64_t *f) {
    asm(ON_HOST("divl %[d]") : "+a"(*lo), "+d"(*hi), [f] "+r"(*f) : [d] "r"(d) : "cc");
}

// The program's arithmetic flags as popfq takes them (bit 1 is always set).
uint64_t flags_in(const cpu_state &t) {
    return (t.eflags & ARITH_FLAGS) | 2;
}

// Takes the arithmetic flags the host left into the program's eflags.
void flags_out(cpu_state *t, uint64_t f) {
    t->eflags = (t->eflags & ~ARITH_FLAGS) | (static_cast<uint32_t>(f) & ARITH_FLAGS);
}

// Whether condition cc (the low nibble of jcc, setcc and cmovcc) holds for the flags.
bool condition(unsigned cc, uint32_t fl) {
    bool sign_ne_over = !(fl & SF) != !(fl & OF);
    bool holds = false;
    switch ((cc & 0xF) >> 1) {
    case 0: holds = fl & OF; break;
    case 1: holds = fl & CF; break;
    case 2: holds = fl & ZF; break;
    case 3: holds = fl & (CF | ZF); break;
    case 4: holds = fl & SF; break;
    case 5: holds = fl & PF; break;
    case 6: holds = sign_ne_over; break;
    default: holds = (fl & ZF) || sign_ne_over; break;
    }
    return holds != (cc & 1);
}

// Register n of len bytes (1: al cl dl bl ah ch dh bh, 2: the low word, 4: the whole).
uint32_t get_reg(const cpu_state &t, unsigned n, unsigned len) {
    if (len == 4) return t.r[n];
    if (len == 2) return t.r[n] & 0xFFFF;
    return n < 4 ? t.r[n] & 0xFF : (t.r[n - 4] >> 8) & 0xFF;
}

// Sets register n of len bytes (4 or 1) to v, keeping the rest of the full register.
void set_reg(cpu_state *t, unsigned n, unsigned len, uint32_t v) {
    if (len == 4) {
        t->r[n] = v;
    } else if (n < 4) {
        t->r[n] = (t->r[n] & ~0xFFu) | (v & 0xFF);
    } else {
        t->r[n - 4] = (t->r[n - 4] & ~0xFF00u) | ((v & 0xFF) << 8);
    }
}

// Reads len bytes of the operand into *v; false when it lies past the limit.
bool read_rm(const path &p, operand o, unsigned len, uint32_t *v) {
    if (!o.in_memory) return *v = get_reg(*p.t, o.where, len), true;
    if (!fits(p.size, o.where, len)) return false;
    *v = 0;
    memcpy(v, p.mem + o.where, len);
    return true;
}

// Writes the low len bytes of v to the operand; false, with nothing written, when it lies past
// the limit. Every instruction writes memory at most once, after its last check and before it
// changes any register, so a write that cannot be made leaves everything as it was.
bool write_rm(path *p, operand o, unsigned len, uint32_t v) {
    if (!o.in_memory) return set_reg(p->t, o.where, len, v), true;
    if (!fits(p->size, o.where, len)) return false;
    memcpy(p->mem + o.where, &v, len);
    return true;
}

operand reg_operand(unsigned n) {
    return {false, n};
}

// Pushes v; false, with nothing changed, when the stack would cross the limit.
bool push(path *p, uint32_t v) {
    uint32_t at = p->t->r[ESP] - 4;
    if (!write_rm(p, {true, at}, 4, v)) return false;
    p->t->r[ESP] = at;
    return true;
}

// Pops into *v; false when the stack top lies past the limit.
bool pop(path *p, uint32_t *v) {
    if (!read_rm(*p, {true, p->t->r[ESP]}, 4, v)) return false;
    p->t->r[ESP] += 4;
    return true;
}

// add or adc sbb and sub xor cmp test, each with r/m32,r32, r32,r/m32, eax,imm32, r/m32,imm.
bool run_alu(path *p, const insn &in) {
    unsigned op = in.op < 0x40 ? in.op >> 3 : in.reg;
    operand dst = in.rm;
    uint32_t src = in.imm;
    if (in.op == 0x85 || in.op == 0xA9 || in.op == 0xF7) op = TEST;
    if (in.op == 0xA9 || (in.op < 0x40 && (in.op & 7) == 5)) dst = reg_operand(EAX);
    if (in.op == 0x85 || (in.op < 0x40 && (in.op & 7) == 1)) src = p->t->r[in.reg];
    if (in.op < 0x40 && (in.op & 7) == 3) {
        dst = reg_operand(in.reg);
        if (!read_rm(*p, in.rm, 4, &src)) return false;
    }
    uint32_t a;
    if (!read_rm(*p, dst, 4, &a)) return false;
    uint64_t f = flags_in(*p->t);
    uint32_t result = host_alu(op, a, src, &f);
    if (op != CMP && op != TEST && !write_rm(p, dst, 4, result)) return false;
    flags_out(p->t, f);
    return true;
}

// inc and dec of r32 and r/m32, not and neg of r/m32.
bool run_unary(path *p, const insn &in) {
    operand o = in.op < 0x50 ? reg_operand(in.op & 7) : in.rm;
    unsigned kind = in.op < 0x50 ? (in.op >= 0x48) : in.reg; // 0 inc, 1 dec, 2 not, 3 neg
    uint32_t a;
    if (!read_rm(*p, o, 4, &a)) return false;
    if (kind == 2) return write_rm(p, o, 4, ~a); // not leaves the flags alone
    uint64_t f = flags_in(*p->t);
    uint32_t result = host_unary(kind, a, &f);
    if (!write_rm(p, o, 4, result)) return false;
    flags_out(p->t, f);
    return true;
}

// rol ror shl shr sar of r/m32 by 1 (D1), by imm8 (C1) or by cl (D3).
bool run_shift(path *p, const insn &in) {
    uint8_t count = in.op == 0xD1 ? 1 : in.op == 0xC1 ? in.imm & 0xFF : p->t->r[ECX] & 0xFF;
    uint32_t a;
    if (!read_rm(*p, in.rm, 4, &a)) return false;
    uint64_t f = flags_in(*p->t);
    uint32_t result = host_shift(in.reg, a, count, &f);
    if (!write_rm(p, in.rm, 4, result)) return false;
    flags_out(p->t, f);
    return true;
}

// mul and imul of r/m32 into edx:eax (F7 /4, /5); imul r32,r/m32 (0F AF) and with imm (69, 6B).
bool run_multiply(path *p, const insn &in) {
    uint32_t b;
    if (!read_rm(*p, in.rm, 4, &b)) return false;
    uint64_t f = flags_in(*p->t);
    if (in.op == 0xF7) {
        host_widening_multiply(in.reg == 5, b, &p->t->r[EAX], &p->t->r[EDX], &f);
    } else {
        uint32_t a = in.op == TWO_BYTE + 0xAF ? p->t->r[in.reg] : in.imm;
        p->t->r[in.reg] = host_multiply(a, b, &f);
    }
    flags_out(p->t, f);
    return true;
}

// div of edx:eax by r/m32; a zero divisor or a quotient past 32 bits is left to the processor,
// which raises the divide error itself.
bool run_divide(path *p, const insn &in) {
    uint32_t d;
    if (!read_rm(*p, in.rm, 4, &d) || d == 0 || p->t->r[EDX] >= d) return false;
    uint64_t f = flags_in(*p->t);
    host_divide(d, &p->t->r[EAX], &p->t->r[EDX], &f);
    flags_out(p->t, f);
    return true;
}

// mov in every form of the subset: r/m and r of 8 and 32 bits, immediates, moffs.
bool run_move(path *p, const insn &in) {
    unsigned op = in.op;
    if (op >= 0xB0 && op <= 0xBF) { // B0-B7: r8,imm8; B8-BF: r32,imm32
        set_reg(p->t, op & 7, op >= 0xB8 ? 4 : 1, in.imm);
        return true;
    }
    unsigned len = op & 1 ? 4 : 1; // every other form comes as a byte and a dword opcode
    operand mem_at_imm = {true, in.imm};
    uint32_t v;
    switch (op & ~1u) {
    case 0x88: return write_rm(p, in.rm, len, get_reg(*p->t, in.reg, len));
    case 0x8A:
        if (!read_rm(*p, in.rm, len, &v)) return false;
        return set_reg(p->t, in.reg, len, v), true;
    case 0xA0:
        if (!read_rm(*p, mem_at_imm, len, &v)) return false;
        return set_reg(p->t, EAX, len, v), true;
    case 0xA2: return write_rm(p, mem_at_imm, len, get_reg(*p->t, EAX, len));
    default: return write_rm(p, in.rm, len, in.imm); // C6, C7
    }
}

// movzx and movsx of a byte or a word.
bool run_extend(path *p, const insn &in) {
    unsigned len = in.op & 1 ? 2 : 1;
    uint32_t v;
    if (!read_rm(*p, in.rm, len, &v)) return false;
    if (in.op >= TWO_BYTE + 0xBE)
        v = len == 1 ? sign_extend8(v) : static_cast<uint32_t>(static_cast<int16_t>(v));
    p->t->r[in.reg] = v;
    return true;
}

// push r32, imm32, imm8 and r/m32; pop r32. push esp pushes esp as it was before.
bool run_stack(path *p, const insn &in) {
    uint32_t v = in.imm;
    if (in.op >= 0x58 && in.op <= 0x5F) {
        if (!pop(p, &v)) return false;
        p->t->r[in.op & 7] = v; // pop esp: esp is the value popped
        return true;
    }
    if (in.op < 0x58) v = p->t->r[in.op & 7];
    if (in.op == 0xFF && !read_rm(*p, in.rm, 4, &v)) return false;
    return push(p, v);
}

// Sets eip to target; false when target lies past the limit, where the processor faults on the
// jump itself rather than on the instruction it would reach.
bool jump(path *p, uint32_t target) {
    if (target >= p->size) return false;
    p->t->eip = target;
    return true;
}

// jcc rel8 and rel32, jmp rel8 and rel32, call rel32, ret and ret imm16.
bool run_branch(path *p, const insn &in) {
    uint32_t target = in.next + in.imm;
    if (in.op <= 0x7F || in.op >= TWO_BYTE)
        return !condition(in.op, p->t->eflags) || jump(p, target);
    if (in.op == 0xE8) return target < p->size && push(p, in.next) && jump(p, target);
    if (in.op == 0xE9 || in.op == 0xEB) return jump(p, target);
    uint32_t back; // C3 ret, C2 ret imm16
    if (!read_rm(*p, {true, p->t->r[ESP]}, 4, &back) || !jump(p, back)) return false;
    p->t->r[ESP] += 4 + (in.op == 0xC2 ? in.imm : 0);
    return true;
}

// setcc r/m8 and cmovcc r32,r/m32; cmovcc reads its operand even when it moves nothing.
bool run_condition(path *p, const insn &in) {
    bool holds = condition(in.op, p->t->eflags);
    if (in.op >= TWO_BYTE + 0x90) return write_rm(p, in.rm, 1, holds);
    uint32_t v;
    if (!read_rm(*p, in.rm, 4, &v)) return false;
    if (holds) p->t->r[in.reg] = v;
    return true;
}

// xchg eax,r32 (90 is nop) and xchg r/m32,r32.
bool run_exchange(path *p, const insn &in) {
    operand o = in.op == 0x87 ? in.rm : reg_operand(in.op & 7);
    unsigned r = in.op == 0x87 ? in.reg : unsigned{EAX};
    uint32_t a, b = p->t->r[r];
    if (!read_rm(*p, o, 4, &a) || !write_rm(p, o, 4, b)) return false;
    p->t->r[r] = a;
    return true;
}

// Runs a decoded instruction on p, eip already past it; false when it is for the processor after
// all (it would fault), with nothing changed but eip.
bool execute(path *p, const insn &in) {
    switch (in.g) {
    case group::alu: return run_alu(p, in);
    case group::unary: return run_unary(p, in);
    case group::shift: return run_shift(p, in);
    case group::multiply: return run_multiply(p, in);
    case group::divide: return run_divide(p, in);
    case group::move: return run_move(p, in);
    case group::extend: return run_extend(p, in);
    case group::stack: return run_stack(p, in);
    case group::branch: return run_branch(p, in);
    case group::condition: return run_condition(p, in);
    case group::exchange: return run_exchange(p, in);
    case group::address: // lea
        p->t->r[in.reg] = in.rm.where;
        return true;
    case group::widen: // cdq
        p->t->r[EDX] = p->t->r[EAX] & 0x80000000 ? ~0u : 0;
        return true;
    case group::call: return false; // the loop ends the path at the call before it runs
    }
    return false;
}

} // namespace

path_end run_call_path(cpu_state *s, uint8_t *mem, uint32_t size, unsigned max_insns,
                       unsigned *done) {
    *done = 0;
    if (s->eflags & UNINTERPRETED_FLAGS) return path_end::native;
    path p{s, mem, size};
    for (; *done < max_insns; ++*done) {
        insn in;
        if (!decode(*s, mem, size, &in)) return path_end::native;
        if (in.g == group::call && (in.imm & 0xFF) != CALL_VECTOR) return path_end::native;
        uint32_t at = s->eip;
        s->eip = in.next;
        if (in.g == group::call) {
            ++*done;
            return path_end::call;
        }
        if (!execute(&p, in)) {
            s->eip = at;
            return path_end::native;
        }
    }
    return path_end::native;
}
