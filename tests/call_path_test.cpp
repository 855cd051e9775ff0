// The native engine's call path against Unicorn and against the processor itself. Hand-written
// sequences (each form at its edges, faults at the memory limit, what lies outside the subset)
// and seeded random sequences run one instruction at a time on the path and on Unicorn, whose
// registers, flags and memory must agree after every step; register forms run on the host
// processor, whose flags the path must leave to the bit, undefined ones included; and the
// library's routines, with the compiled BASIC around them, run from call to call on the path.

#include "compile.h"
#include "run.h"

#include "engines/call_path.h"

#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <cstring>
#include <random>
#include <sys/mman.h>

namespace {

// The program's memory in these tests: 64 KiB from address 0, code from CODE_AT, data from
// AREA, the stack below STACK_TOP.
constexpr uint32_t MEM_SIZE = 0x10000, CODE_AT = 0x1000, AREA = 0x4000, STACK_TOP = 0xFF00;
constexpr uint32_t CF = 0x1, PF = 0x4, AF = 0x10, ZF = 0x40, SF = 0x80, OF = 0x800;
constexpr uint32_t TF = 0x100, IF = 0x200, DF = 0x400, AC = 0x40000;
constexpr uint32_t ARITH = CF | PF | AF | ZF | SF | OF;
// Steps after which a sequence that has not reached its end has gone astray.
constexpr unsigned MAX_STEPS = 5000;

const char *const GPR_NAMES[8] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
const int UC_GPR[8] = {UC_X86_REG_EAX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_EBX,
                       UC_X86_REG_ESP, UC_X86_REG_EBP, UC_X86_REG_ESI, UC_X86_REG_EDI};

uint32_t load32(const std::vector<uint8_t> &mem, uint32_t at) {
    uint32_t v;
    memcpy(&v, mem.data() + at, 4);
    return v;
}

// Every register and flag of a and b that differ, outside the flags in ignored; empty when none.
std::string state_difference(const cpu_state &a, const cpu_state &b, uint32_t ignored = 0) {
    std::string d;
    char line[80];
    for (int i = 0; i < 8; i++) {
        if (a.r[i] == b.r[i]) continue;
        snprintf(line, sizeof line, " %s %08x/%08x", GPR_NAMES[i], a.r[i], b.r[i]);
        d += line;
    }
    if (a.eip != b.eip) snprintf(line, sizeof line, " eip %08x/%08x", a.eip, b.eip), d += line;
    if ((a.eflags ^ b.eflags) & ~ignored) {
        snprintf(line, sizeof line, " eflags %08x/%08x", a.eflags, b.eflags);
        d += line;
    }
    return d;
}

// A program on the call path and, beside it, the same program on Unicorn.
struct twin {
    std::vector<uint8_t> mem;
    cpu_state s{};
    uc_engine *uc = nullptr;
    int vector = -1; // the interrupt Unicorn raised in the last step; -1 for none
    twin() = default;
    twin(const twin &) = delete;
    ~twin() {
        if (uc) uc_close(uc);
    }
};

void on_interrupt(uc_engine *uc, uint32_t intno, void *data) {
    static_cast<twin *>(data)->vector = static_cast<int>(intno);
    uc_emu_stop(uc);
}

// Unicorn's registers, in the call path's form.
cpu_state emulator_state(uc_engine *uc) {
    cpu_state e{};
    for (int i = 0; i < 8; i++) uc_reg_read(uc, UC_GPR[i], &e.r[i]);
    uc_reg_read(uc, UC_X86_REG_EIP, &e.eip);
    uc_reg_read(uc, UC_X86_REG_EFLAGS, &e.eflags);
    return e;
}

void set_emulator_state(uc_engine *uc, const cpu_state &s) {
    for (int i = 0; i < 8; i++) uc_reg_write(uc, UC_GPR[i], &s.r[i]);
    uc_reg_write(uc, UC_X86_REG_EIP, &s.eip);
    uc_reg_write(uc, UC_X86_REG_EFLAGS, &s.eflags);
}

// Gives w the memory mem and the registers s, on the path and on Unicorn (32-bit, flat at 0).
void start_twin(twin *w, const std::vector<uint8_t> &mem, const cpu_state &s) {
    w->mem = mem;
    w->s = s;
    ASSERT_EQ(uc_open(UC_ARCH_X86, UC_MODE_32, &w->uc), UC_ERR_OK);
    ASSERT_EQ(uc_mem_map(w->uc, 0, MEM_SIZE, UC_PROT_ALL), UC_ERR_OK);
    ASSERT_EQ(uc_mem_write(w->uc, 0, mem.data(), MEM_SIZE), UC_ERR_OK);
    uc_hook h;
    ASSERT_EQ(uc_hook_add(w->uc, &h, UC_HOOK_INTR, reinterpret_cast<void *>(on_interrupt), w, 1, 0),
              UC_ERR_OK);
    set_emulator_state(w->uc, s);
}

std::vector<uint8_t> emulator_memory(uc_engine *uc) {
    std::vector<uint8_t> m(MEM_SIZE);
    uc_mem_read(uc, 0, m.data(), MEM_SIZE);
    return m;
}

// The flags that the instruction of len bytes at code (run with the registers of s) leaves
// undefined. Unicorn need not compute those as the processor does, so against Unicorn only the
// defined ones are compared; the processor itself is checked for all of them by HostProcessor.
uint32_t undefined_flags(const uint8_t *code, unsigned len, const cpu_state &s) {
    unsigned op = code[0], ext = (code[1] >> 3) & 7;
    bool alu_op = op < 0x40 && ((op & 7) == 1 || (op & 7) == 3 || (op & 7) == 5);
    bool logic_op = alu_op && ((op >> 3) == 1 || (op >> 3) == 4 || (op >> 3) == 6);
    bool logic_ext = (op == 0x81 || op == 0x83) && (ext == 1 || ext == 4 || ext == 6);
    if (logic_op || logic_ext || op == 0x85 || op == 0xA9 || (op == 0xF7 && ext == 0)) return AF;
    bool multiply = (op == 0xF7 && (ext == 4 || ext == 5)) || op == 0x69 || op == 0x6B ||
                    (op == 0x0F && code[1] == 0xAF);
    if (multiply) return SF | ZF | AF | PF;
    if (op == 0xF7 && ext == 6) return ARITH; // div
    if (op != 0xC1 && op != 0xD1 && op != 0xD3) return 0;
    unsigned count = (op == 0xD1 ? 1 : op == 0xD3 ? s.r[1] : code[len - 1]) & 31;
    if (count == 0) return 0; // no flag changes
    uint32_t over = count == 1 ? 0 : OF;
    return ext <= 1 ? over : over | AF; // rotates leave AF alone
}

// What one step did: the path's verdict and whether Unicorn failed to run the instruction
// (a fault, an interrupt other than the call, or a jump to outside the memory).
struct step_result {
    path_end end;
    unsigned done;
    bool emulator_stopped;
};

// Runs the instruction at w->s.eip on the path and on Unicorn and checks that they agree:
// after an instruction the path ran, the same registers, defined flags and memory; an
// instruction it left to the processor changed nothing at all.
step_result step(twin *w) {
    cpu_state before = w->s;
    uint8_t code[16] = {};
    memcpy(code, w->mem.data() + before.eip, std::min<uint32_t>(16, MEM_SIZE - before.eip));
    step_result r;
    r.end = run_call_path(&w->s, w->mem.data(), MEM_SIZE, 1, &r.done);
    if (r.done == 0) {
        EXPECT_EQ(state_difference(w->s, before), "") << "at " << std::hex << before.eip;
        EXPECT_TRUE(w->mem == emulator_memory(w->uc))
            << "memory written at " << std::hex << before.eip;
    }
    w->vector = -1;
    uc_err err = uc_emu_start(w->uc, before.eip, 0xFFFFFFFF, 0, 1);
    cpu_state e = emulator_state(w->uc);
    if (err == UC_ERR_OK && w->vector < 0 && e.eip == before.eip && w->s.eip != before.eip) {
        // Unicorn 2.0.1 makes no progress in a run of one instruction whose store hits the page
        // of its own code (the count is spent on the attempt it restarts); a count of two that
        // stops where the path went completes it. (A run without a count would flush every
        // translation, which costs Unicorn far more.)
        err = uc_emu_start(w->uc, before.eip, w->s.eip, 0, 2);
        e = emulator_state(w->uc);
    }
    r.emulator_stopped =
        err != UC_ERR_OK || (w->vector >= 0 && w->vector != 0x40) || e.eip >= MEM_SIZE;
    if (r.done == 0) return r;
    EXPECT_FALSE(r.emulator_stopped)
        << "Unicorn stopped at " << std::hex << before.eip << ": " << uc_strerror(err)
        << ", vector " << w->vector << ", eip " << e.eip;
    if (r.end == path_end::call) { EXPECT_EQ(w->vector, 0x40); }
    unsigned len = e.eip - before.eip; // for the shifts, whose count may be the last byte
    uint32_t ignored = undefined_flags(code, len < 16 ? len : 15, before) | ~(ARITH | DF | TF);
    EXPECT_EQ(state_difference(w->s, e, ignored), "") << "at " << std::hex << before.eip;
    EXPECT_TRUE(w->mem == emulator_memory(w->uc))
        << "memory differs after " << std::hex << before.eip;
    // Unicorn takes the path's undefined flags, so that they cannot differ later.
    uc_reg_write(w->uc, UC_X86_REG_EFLAGS, &w->s.eflags);
    return r;
}

// Steps w until the path reaches a call or leaves an instruction to the processor; every step
// before the one at stop_at must run on the path. The last step's result.
step_result step_to_end(twin *w, uint32_t stop_at) {
    for (unsigned n = 0; n < MAX_STEPS; n++) {
        uint32_t at = w->s.eip;
        step_result r = step(w);
        if (testing::Test::HasFailure()) return r;
        if (at == stop_at || r.done == 0 || r.end == path_end::call) {
            EXPECT_EQ(at, stop_at) << "stopped early, " << std::hex << at;
            return r;
        }
    }
    ADD_FAILURE() << "no end after " << MAX_STEPS << " steps";
    return {path_end::native, 0, false};
}

// The same run in one call of the path, from the start, must end as the steps did, with the
// same registers and memory.
void expect_same_in_one_run(const std::vector<uint8_t> &mem, const cpu_state &start,
                            const twin &stepped, path_end end) {
    std::vector<uint8_t> m = mem;
    cpu_state s = start;
    unsigned done;
    EXPECT_EQ(run_call_path(&s, m.data(), MEM_SIZE, MAX_STEPS, &done), end);
    EXPECT_EQ(state_difference(s, stepped.s), "");
    EXPECT_TRUE(m == stepped.mem);
}

// The bytes fasm makes of text, at CODE_AT, with AREA and LIMIT (the memory's end) defined.
std::vector<uint8_t> assemble(const std::string &text) {
    std::string dir = make_temp_dir();
    char head[160];
    snprintf(head, sizeof head, "use32\norg 0x%x\nAREA = 0x%x\nLIMIT = 0x%x\nSTACK_TOP = 0x%x\n",
             CODE_AT, AREA, MEM_SIZE, STACK_TOP);
    write_file(dir + "/in.asm", head + text + "\n");
    run_result r = run_program({"fasm", "in.asm", "out.bin"}, dir);
    EXPECT_EQ(r.status, 0) << r.out << r.err << text;
    std::string bin = read_file(dir + "/out.bin");
    return std::vector<uint8_t>(bin.begin(), bin.end());
}

// How a hand-written sequence ends: every instruction runs and the last is the call; or the
// instruction at stop_at is left to the processor, where it faults (Unicorn fails it too), or
// because it lies outside the subset.
enum class ending { call, fault, outside };

struct sequence {
    const char *name;
    std::string code;
    ending end;
    const char *stop; // fault, outside: defines stop_at (the call's sequences end in int 0x40)
};

// Runs a sequence with the arithmetic flags set to flags at the start: step by step on the path
// and on Unicorn, then in one run of the path.
void run_sequence(const sequence &c, const std::vector<uint8_t> &mem, uint32_t flags) {
    cpu_state start{};
    start.r[ESP] = STACK_TOP;
    start.eip = CODE_AT + 4;
    start.eflags = 0x2 | IF | flags;
    twin w;
    start_twin(&w, mem, start);
    step_result r = step_to_end(&w, load32(mem, CODE_AT));
    if (testing::Test::HasFailure()) return;
    if (c.end == ending::call) {
        EXPECT_EQ(r.end, path_end::call);
    } else {
        EXPECT_EQ(r.done, 0u);
        if (c.end == ending::fault) { EXPECT_TRUE(r.emulator_stopped); }
    }
    expect_same_in_one_run(mem, start, w, r.end);
}

// Shifts and rotates of two values by cl = 0, 1, 31, 32 and 33 (the processor masks the count
// to five bits, and a count of 0 changes no flag), by 1 and by an immediate, each after a
// compare that sets flags for the shift to keep or replace.
std::string shift_sequence() {
    std::string text;
    for (const char *op : {"shl", "shr", "sar", "rol", "ror"})
        for (const char *value : {"0x80000001", "0x40000000"})
            for (int count : {0, 1, 31, 32, 33}) {
                text += "mov ecx," + std::to_string(count) + "\nmov eax," + value +
                        "\ncmp eax,0x7FFFFFFF\n" + op + " eax,cl\n" + op + " eax,1\n" + op +
                        " dword [AREA],cl\n" + op + " ebx," + std::to_string(count) + "\n";
            }
    return text;
}

const sequence SEQUENCES[] = {
    {"add and adc carry into the next word",
     "mov eax,0xFFFFFFFF\nadd eax,1\nadc ebx,0\nmov ecx,0x7FFFFFFF\nadd ecx,1\n"
     "add ecx,0x80000000\nadc ecx,ecx\nadd eax,-1\nadd eax,0x12345678\nadd edx,0x80000000\n"
     "add dword [AREA],0xFFFFFFFF\nadc dword [AREA+4],ebx\nadd esi,dword [AREA]\n",
     ending::call, nullptr},
    {"sub, sbb, cmp and neg borrow and overflow",
     "mov eax,0\nsub eax,1\nsbb ebx,ebx\nmov ecx,0x80000000\nsub ecx,1\ncmp ecx,0x7FFFFFFF\n"
     "cmp eax,ecx\nmov edx,0\nneg edx\nmov edx,0x80000000\nneg edx\nneg ebx\n"
     "sbb dword [AREA],1\ncmp dword [AREA],eax\ncmp eax,-1\nsub eax,eax\nsbb eax,[AREA]\n",
     ending::call, nullptr},
    {"and, or, xor and test leave zero, sign and parity",
     "mov eax,0xF0F0F0F0\nand eax,0x0F0F0F0F\nor eax,0x80000001\nxor eax,eax\nmov ebx,3\n"
     "test ebx,ebx\ntest ebx,4\ntest eax,0xFFFF\nmov dword [AREA],0x80000000\n"
     "test dword [AREA],0x80000000\nxor dword [AREA],ebx\nor ecx,dword [AREA]\n"
     "and dword [AREA+4],0x7F\nor edx,-1\nxor edx,0x55\n",
     ending::call, nullptr},
    {"inc and dec keep the carry",
     "mov eax,0xFFFFFFFF\nadd eax,1\ninc eax\nmov ebx,0x7FFFFFFF\ninc ebx\ndec ebx\nmov ecx,0\n"
     "dec ecx\ninc dword [AREA]\ndec dword [AREA+8]\ninc edi\ndec esi\nmov edx,0xFFFFFFFF\n"
     "inc edx\n",
     ending::call, nullptr},
    {"not and neg of registers and memory",
     "mov dword [AREA],5\nnot dword [AREA]\nneg dword [AREA]\nnot eax\nneg eax\nneg ecx\n",
     ending::call, nullptr},
    {"mul and imul, widening and not",
     "mov eax,0xFFFFFFFF\nmov ecx,0xFFFFFFFF\nmul ecx\nmov eax,3\nmul ecx\nmov eax,2\nmov ecx,3\n"
     "mul ecx\nmov eax,-2\nmov ebx,3\nimul ebx\nmov eax,0x40000000\nimul ebx\nimul eax,ebx\n"
     "imul ecx,ebx,-3\nmov dword [AREA],7\nimul edx,dword [AREA],100000\nmul dword [AREA]\n"
     "imul dword [AREA]\nimul esi,dword [AREA]\nmov eax,0x10000\nimul eax,eax,0x10000\n",
     ending::call, nullptr},
    {"div: remainders, the largest quotient, a zero quotient, memory divisors",
     "mov edx,0\nmov eax,100\nmov ecx,7\ndiv ecx\nmov edx,6\nmov eax,0xFFFFFFFF\ndiv ecx\n"
     "mov edx,0\nmov eax,5\nmov ecx,10\ndiv ecx\nmov dword [AREA],3\nmov edx,2\n"
     "div dword [AREA]\nmov ebp,AREA\nmov edx,0\nmov eax,1000\ndiv dword [ebp+0]\n"
     "mov ecx,0xFFFFFFFF\nmov edx,0xFFFFFFFE\nmov eax,0xFFFFFFFF\ndiv ecx\n",
     ending::call, nullptr},
    {"shifts and rotates by 0, 1, 31, 32 and 33", shift_sequence(), ending::call, nullptr},
    {"push, pop and esp-relative operands",
     "mov eax,0x11111111\npush eax\npush -2\npush 0x12345678\npush dword [esp]\n"
     "push dword [esp+8]\npush esp\npop ebx\nmov ecx,[esp+4]\nmov [esp],ecx\npop edx\npop edi\n"
     "add esp,8\npop esi\nlea eax,[esp-4]\nmov dword [esp-4],9\nadd esp,4\npop esp\n",
     ending::call, nullptr},
    {"an ebp frame as the compiler builds one",
     "push 5\npush 7\npush ebp\nmov ebp,esp\nmov eax,[ebp+4]\nsub eax,[ebp+8]\nmov [ebp-4],eax\n"
     "mov ebx,[ebp-4]\nmov esp,ebp\npop ebp\nadd esp,8\n",
     ending::call, nullptr},
    {"call, ret and ret imm16",
     "push 1\npush 2\ncall add_two\njmp done\nadd_two: mov eax,[esp+4]\nadd eax,[esp+8]\nret 8\n"
     "done: call plain\njmp near over\nplain: ret\nover:\n",
     ending::call, nullptr},
    {"jcc and jmp, rel8 and rel32, taken and not",
     "mov ecx,3\nback: dec ecx\njnz back\ncmp ecx,0\nje near one\nmov eax,1\none: jne near two\n"
     "mov eax,2\ntwo: mov eax,-1\ncmp eax,1\njl three\nmov ebx,1\nthree: jb four\nja four\n"
     "mov ebx,2\nfour: jg near five\njs five\nmov ebx,3\nfive: jmp six\nmov ebx,4\nsix:\n",
     ending::call, nullptr},
    {"setcc and cmovcc after signed and unsigned compares",
     "mov eax,-1\ncmp eax,1\nsetb bl\nsetl bh\nseta cl\nsetg ch\nsetz dl\nsetnz dh\n"
     "sets byte [AREA]\nsetpe byte [AREA+1]\nmov esi,5\ncmovl esi,eax\ncmovb edi,eax\n"
     "cmovg esi,dword [AREA+4]\ncmovl edx,dword [AREA]\nsetno al\nseto ah\n",
     ending::call, nullptr},
    {"mov of 8 and 32 bits, immediates and moffs",
     "mov eax,0x11223344\nmov ah,0x55\nmov bl,0xFE\nmov byte [AREA],0x7F\n"
     "mov dword [AREA+4],0xDEADBEEF\nmov [AREA+8],eax\nmov ecx,[AREA+4]\nmov eax,[AREA+4]\n"
     "mov [AREA+12],al\nmov al,[AREA]\nmov [AREA+13],bh\nmov dh,[AREA+4]\nmov esi,eax\n"
     "mov ch,dh\nmov edi,0xFFFFFFFF\n",
     ending::call, nullptr},
    {"movzx and movsx of bytes and words",
     "mov dword [AREA],0x80FF7F01\nmovzx eax,byte [AREA+1]\nmovsx ebx,byte [AREA+1]\n"
     "movzx ecx,word [AREA+2]\nmovsx edx,word [AREA+2]\nmovsx esi,bl\nmovzx edi,ah\n"
     "movsx eax,cx\nmovsx ecx,byte [AREA+3]\n",
     ending::call, nullptr},
    {"ModRM and SIB: index, scale, no base, esp and ebp bases, wrapping at 4 GiB",
     "mov esi,AREA\nmov ecx,3\nmov dword [esi+ecx*4],1\nmov dword [ecx*8+AREA+64],2\n"
     "mov eax,[esi+ecx*4]\nadd eax,[AREA+64+24]\nlea ebx,[esi+ecx*2+7]\nlea edx,[ecx*4]\n"
     "lea edi,[esp+ecx]\nmov ebp,AREA\nmov eax,[ebp]\nmov ebx,0xFFFFFFFC\n"
     "mov eax,[ebx+AREA+4]\nmov edx,[ebx+ecx*2+AREA+0x100]\nmov eax,[esp]\n"
     "lea eax,[eax+eax*8]\nmov eax,[ebp+esi*1-AREA]\nmov eax,[esi+ebp*2-AREA*2]\n"
     "lea eax,[0xFFFFFFF0+ecx*8]\nmov dword [ebp+0x100],ebx\n",
     ending::call, nullptr},
    {"xchg, cdq, nop and lea",
     "mov eax,0x80000000\ncdq\nmov eax,5\ncdq\nxchg eax,ebx\nxchg ecx,edx\nxchg [AREA],esi\n"
     "nop\nlea eax,[eax+ebx*2+3]\nxchg eax,eax\nxchg ebx,ebx\n",
     ending::call, nullptr},
    {"a store that rewrites the next instructions",
     "mov dword [patch+1],1234\npatch: mov eax,0\nmov byte [next_op],0x40\nnext_op: nop\n",
     ending::call, nullptr},
    {"accesses up to the memory limit and a stack at address 0",
     "mov eax,[LIMIT-4]\nmov byte [LIMIT-1],0x55\nmovzx ebx,byte [LIMIT-1]\nmov esp,LIMIT\n"
     "push 1\npop eax\nmov esp,4\npush 2\npop ecx\nmov esp,STACK_TOP\n",
     ending::call, nullptr},
    // faults the processor raises itself
    {"a read across the limit", "mov eax,1", ending::fault, "stop_at: mov eax,[LIMIT-3]"},
    {"a write across the limit", "", ending::fault, "stop_at: mov dword [LIMIT-2],0"},
    {"a byte write at the limit", "", ending::fault, "stop_at: mov byte [LIMIT],1"},
    {"a word read across the limit", "", ending::fault, "stop_at: movzx eax,word [LIMIT-1]"},
    {"a read at the top of 4 GiB", "mov ebx,0xFFFFFFFE", ending::fault, "stop_at: mov eax,[ebx]"},
    {"an add to memory across the limit", "", ending::fault, "stop_at: add dword [LIMIT-1],1"},
    {"a push below address 0", "mov esp,2", ending::fault, "stop_at: push eax"},
    {"a pop across the limit", "mov esp,LIMIT-2", ending::fault, "stop_at: pop eax"},
    {"a push of memory across the limit", "", ending::fault, "stop_at: push dword [LIMIT-2]"},
    {"a call with no room to push", "mov esp,0", ending::fault, "stop_at: call 0x1000"},
    {"a return to past the limit", "push LIMIT", ending::fault, "stop_at: ret"},
    {"a jump to past the limit", "", ending::fault, "stop_at: jmp LIMIT+0x100"},
    {"a jcc to past the limit", "cmp eax,eax", ending::fault, "stop_at: je LIMIT"},
    {"a call to past the limit", "", ending::fault, "stop_at: call LIMIT"},
    {"a division by zero", "mov edx,0\nmov eax,1\nmov ecx,0", ending::fault, "stop_at: div ecx"},
    {"a quotient that overflows", "mov edx,7\nmov eax,0\nmov ecx,7", ending::fault,
     "stop_at: div ecx"},
    {"a division by zero in memory", "mov dword [AREA],0", ending::fault,
     "stop_at: div dword [AREA]"},
    {"a cmov that moves nothing still reads", "cmp eax,eax", ending::fault,
     "stop_at: cmovne eax,[LIMIT-2]"},
    // outside the subset
    {"an operand-size prefix", "mov eax,1", ending::outside, "stop_at: mov ax,1"},
    {"a segment prefix", "", ending::outside, "stop_at: mov eax,[fs:0]"},
    {"a lock prefix", "", ending::outside, "stop_at: lock inc dword [AREA]"},
    {"a rep prefix", "", ending::outside, "stop_at: rep movsb"},
    {"arithmetic on bytes", "", ending::outside, "stop_at: add al,1"},
    {"another interrupt", "", ending::outside, "stop_at: int 0x80"},
    {"pop to memory", "", ending::outside, "stop_at: pop dword [AREA]"},
    {"an indirect call", "", ending::outside, "stop_at: call eax"},
    {"a signed division", "mov ecx,3", ending::outside, "stop_at: idiv ecx"},
    {"a rotate through the carry", "", ending::outside, "stop_at: rcl eax,1"},
    {"lea of a register", "", ending::outside, "stop_at: db 0x8D,0xC0"},
    {"test's undocumented alias F7 /1", "", ending::outside, "stop_at: db 0xF7,0xC8,0,0,0,0"},
    {"C6 with a reg field other than 0", "", ending::outside, "stop_at: db 0xC6,0xC8,1"},
    {"an unknown two-byte opcode", "", ending::outside, "stop_at: cpuid"},
    {"a privileged instruction", "", ending::outside, "stop_at: cli"},
};

TEST(CallPath, HandWrittenSequencesAgreeWithUnicorn) {
    for (const sequence &c : SEQUENCES) {
        SCOPED_TRACE(c.name);
        std::string stop = c.end == ending::call ? "stop_at: int 0x40" : c.stop;
        std::vector<uint8_t> image = assemble("dd stop_at\n" + c.code + "\n" + stop);
        ASSERT_FALSE(image.empty());
        std::vector<uint8_t> mem(MEM_SIZE);
        memcpy(mem.data() + CODE_AT, image.data(), image.size());
        for (uint32_t flags : {0u, ARITH | DF}) run_sequence(c, mem, flags); // DF: kept
    }
}

// Code that ends at the memory limit: an instruction whose last bytes lie past it is left to
// the processor, which faults fetching it (Unicorn cannot show this one step at a time: it
// fails the jump there already, translating ahead).
TEST(CallPath, CodeRunsUpToTheLimitAndNoFurther) {
    struct {
        std::vector<uint8_t> tail; // the memory's last bytes, run from the first
        path_end end;
        unsigned done;
    } const CASES[] = {
        {{0x90, 0x90, 0x90, 0xB8}, path_end::native, 3}, // mov eax,imm32 from the last byte
        {{0x90, 0x90, 0x90, 0x0F}, path_end::native, 3}, // a two-byte opcode cut short
        {{0x90, 0x90, 0xCD, 0x40}, path_end::call, 3},   // the call in the last two bytes
        {{0x90, 0x90, 0x90, 0xCD}, path_end::native, 3},
        {{0x40, 0xC1, 0xE0}, path_end::native, 1}, // shl eax,imm8 without its imm8
    };
    for (const auto &c : CASES) {
        std::vector<uint8_t> mem(MEM_SIZE);
        uint32_t from = MEM_SIZE - static_cast<uint32_t>(c.tail.size());
        memcpy(mem.data() + from, c.tail.data(), c.tail.size());
        cpu_state s{};
        s.eip = from;
        s.eflags = 0x202;
        unsigned done;
        EXPECT_EQ(run_call_path(&s, mem.data(), MEM_SIZE, 10, &done), c.end);
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(s.eip, c.end == path_end::call ? MEM_SIZE : from + c.done);
    }
}

TEST(CallPath, NothingRunsUnderSingleStepOrAlignmentChecks) {
    for (uint32_t flag : {TF, AC}) {
        std::vector<uint8_t> mem(MEM_SIZE);
        mem[CODE_AT] = 0x40; // inc eax
        cpu_state s{};
        s.eip = CODE_AT;
        s.eflags = 0x202 | flag;
        cpu_state before = s;
        unsigned done = 99;
        EXPECT_EQ(run_call_path(&s, mem.data(), MEM_SIZE, 10, &done), path_end::native);
        EXPECT_EQ(done, 0u);
        EXPECT_EQ(state_difference(s, before), "");
    }
}

TEST(CallPath, TheCountEndsAPathBetweenInstructions) {
    std::vector<uint8_t> mem(MEM_SIZE);
    for (uint32_t i = 0; i < 10; i++) mem[CODE_AT + i] = 0x40; // inc eax, ten times
    for (unsigned max : {0u, 1u, 7u}) {
        cpu_state s{};
        s.eip = CODE_AT;
        s.eflags = 0x202;
        unsigned done = 99;
        EXPECT_EQ(run_call_path(&s, mem.data(), MEM_SIZE, max, &done), path_end::native);
        EXPECT_EQ(done, max);
        EXPECT_EQ(s.r[EAX], max);
        EXPECT_EQ(s.eip, CODE_AT + max);
    }
}

// A seeded generator of sequences of the subset whose memory operands stay inside the data area
// and whose stack stays inside the stack area, so that every instruction must run on the path.
// esi and ebp hold fixed bases and are never written; esp moves only by the stack instructions;
// the other registers take any value.
struct generator {
    static constexpr uint32_t DATA_LOW = 0x2000, DATA_HIGH = 0xBFF0; // every access inside
    static constexpr uint32_t BASE_ESI = 0x2000, BASE_EBP = 0x3000;
    static constexpr unsigned MAX_DEPTH = 48; // words the stack holds beyond the start
    std::mt19937 rng;
    std::vector<uint8_t> code;
    unsigned depth = 0;

    explicit generator(uint32_t seed) : rng(seed) {}
    uint32_t pick(uint32_t n) { return rng() % n; }
    // A value at the edges more often than at random.
    uint32_t value() {
        static const uint32_t EDGES[] = {0,          1,          2,          0x7F, 0x80, 0xFF,
                                         0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 31,   32,   33};
        return pick(2) ? EDGES[pick(12)] : static_cast<uint32_t>(rng());
    }
    unsigned writable() {
        static const unsigned WRITABLE[] = {EAX, ECX, EDX, EBX, EDI};
        return WRITABLE[pick(5)];
    }
    void byte(uint32_t b) { code.push_back(static_cast<uint8_t>(b)); }
    void dword(uint32_t v) {
        for (int i = 0; i < 4; i++) byte(v >> (8 * i));
    }
    uint32_t data_address() { return DATA_LOW + pick(DATA_HIGH - DATA_LOW); }
    uint32_t fixed_base(unsigned r) { return r == ESI ? BASE_ESI : BASE_EBP; }

    // A memory operand inside the data area: [disp32], [esi or ebp + disp], or a SIB form with
    // esi and ebp as base and index, any scale, or no base.
    void memory(unsigned reg) {
        unsigned kind = pick(3);
        if (kind == 0) { // [disp32]
            byte(reg << 3 | 5);
            dword(data_address());
            return;
        }
        unsigned base = pick(2) ? ESI : EBP;
        if (kind == 1) { // [base], [base+disp8], [base+disp32]
            unsigned mod = base == ESI ? pick(3) : 1 + pick(2);
            byte(mod << 6 | reg << 3 | base);
            if (mod == 1) byte(pick(256));
            if (mod == 2) dword(data_address() - fixed_base(base));
            return;
        }
        bool no_base = pick(3) == 0, no_index = pick(4) == 0;
        unsigned index = pick(2) ? ESI : EBP, scale = no_index ? pick(4) : pick(2);
        uint32_t at =
            (no_base ? 0 : fixed_base(base)) + (no_index ? 0 : fixed_base(index) << scale);
        unsigned mod = no_base ? 0 : 1 + pick(2);
        byte(mod << 6 | reg << 3 | 4);
        byte(scale << 6 | (no_index ? 4 : index) << 3 | (no_base ? 5 : base));
        if (mod == 1) {
            byte(pick(64)); // the bases and indexes above leave room for it
        } else {
            dword(data_address() - at);
        }
    }
    // A register (any, or only a writable one) or a memory operand, with reg in the reg field.
    void operand(unsigned reg, bool dest) {
        if (pick(2)) return memory(reg);
        byte(0xC0 | reg << 3 | (dest ? writable() : pick(8)));
    }
    // An 8-bit register operand (each of them lies in eax to ebx) or memory.
    void byte_operand(unsigned reg) {
        if (pick(2)) return memory(reg);
        byte(0xC0 | reg << 3 | pick(8));
    }
    // Any address, for lea alone: it never reaches memory.
    void any_address(unsigned reg) {
        unsigned mod = pick(3), rm = pick(8);
        byte(mod << 6 | reg << 3 | rm);
        unsigned sib = rm == 4 ? pick(256) : 0;
        if (rm == 4) byte(sib);
        if (mod == 1) byte(pick(256));
        if (mod == 2 || (mod == 0 && (rm == 5 || (rm == 4 && (sib & 7) == 5)))) dword(rng());
    }

    // One instruction (or a short block) that neither branches nor moves the stack.
    void plain() {
        unsigned w = writable(), form = pick(4);
        switch (pick(14)) {
        case 0: alu(); break;
        case 1: // test r/m,r; eax,imm32; r/m,imm32
            if (form == 0) {
                byte(0xA9), dword(value());
            } else if (form == 1) {
                byte(0x85), operand(pick(8), false);
            } else {
                byte(0xF7), operand(0, true), dword(value());
            }
            break;
        case 2: // inc, dec of r32 and r/m32; not, neg
            if (form == 0) {
                byte((pick(2) ? 0x40 : 0x48) | w);
            } else if (form == 1) {
                byte(0xFF), operand(pick(2), true);
            } else {
                byte(0xF7), operand(2 + pick(2), true);
            }
            break;
        case 3: shift(); break;
        case 4: // mul, imul into edx:eax; imul r,r/m; imul r,r/m,imm32 and imm8
            if (form == 0) {
                byte(0xF7), operand(4 + pick(2), false);
            } else if (form == 1) {
                byte(0x0F), byte(0xAF), operand(w, false);
            } else if (form == 2) {
                byte(0x69), operand(w, false), dword(value());
            } else {
                byte(0x6B), operand(w, false), byte(value());
            }
            break;
        case 5: divide(); break;
        case 6:
        case 7: move(w); break;
        case 8: // movzx, movsx of a byte or a word
            byte(0x0F), byte(0xB6 | (form & 1) | (form & 2) << 2);
            form & 1 ? operand(w, false) : byte_operand(w);
            break;
        case 9: byte(0x8D), any_address(w); break; // lea
        case 10:                                   // setcc, cmovcc
            if (form < 2) {
                byte(0x0F), byte(0x90 | pick(16)), byte_operand(pick(8));
            } else {
                byte(0x0F), byte(0x40 | pick(16)), operand(w, false);
            }
            break;
        case 11: // xchg eax,r32 (nop too), xchg r/m32,r32
            if (form < 2) {
                byte(0x90 | w);
            } else {
                byte(0x87), operand(w, true);
            }
            break;
        case 12: byte(0x99); break; // cdq
        default: byte(0x90); break;
        }
    }
    // add or adc sbb and sub xor cmp: r/m,r; r,r/m; eax,imm32; r/m,imm32; r/m,imm8.
    void alu() {
        unsigned op = pick(8);
        switch (pick(5)) {
        case 0: byte(op << 3 | 1), operand(pick(8), true); break;
        case 1: byte(op << 3 | 3), operand(writable(), false); break;
        case 2: byte(op << 3 | 5), dword(value()); break;
        case 3: byte(0x81), operand(op, true), dword(value()); break;
        default: byte(0x83), operand(op, true), byte(value()); break;
        }
    }
    // rol ror shl shr sar by an immediate, by 1 and by cl.
    void shift() {
        static const unsigned EXT[] = {0, 1, 4, 5, 7};
        unsigned form = pick(3);
        byte(form == 0 ? 0xC1 : form == 1 ? 0xD1 : 0xD3);
        operand(EXT[pick(5)], true);
        if (form == 0) byte(value());
    }
    // A div that cannot fault: a divisor set to a nonzero value D, edx below it.
    void divide() {
        uint32_t d = value() | 1, high = rng() % d;
        byte(0xBA), dword(high); // mov edx,high
        if (pick(2)) {
            static const unsigned DIVISORS[] = {EAX, ECX, EBX, EDI}; // not edx, the dividend
            unsigned r = DIVISORS[pick(4)];
            byte(0xB8 | r), dword(d);   // mov r,d
            byte(0xF7), byte(0xF0 | r); // div r
        } else {
            uint32_t at = data_address();
            byte(0xC7), byte(0x05), dword(at), dword(d); // mov dword [at],d
            byte(0xF7), byte(0x35), dword(at);           // div dword [at]
        }
    }
    void move(unsigned w) {
        switch (pick(8)) {
        case 0: byte(0x89), operand(pick(8), true); break;
        case 1: byte(0x8B), operand(w, false); break;
        case 2: byte(0xB8 | w), dword(value()); break;
        case 3: byte(0xC7), operand(0, true), dword(value()); break;
        case 4: byte(0xB0 | pick(8)), byte(value()); break;
        case 5: byte(0xC6), byte_operand(0), byte(value()); break;
        case 6: byte(0x88 | (pick(2) << 1)), byte_operand(pick(8)); break;
        default: byte(0xA0 | pick(4)), dword(data_address()); break;
        }
    }
    // push and pop, esp-relative reads, or a call of a few plain instructions.
    void stack() {
        unsigned kind = pick(6);
        if (kind == 5 || (kind == 4 && depth == 0)) return call_block();
        if (depth == 0 || (kind < 2 && depth < MAX_DEPTH)) {
            unsigned form = pick(4);
            if (form == 0) byte(0x50 | pick(8));
            if (form == 1) byte(0x6A), byte(value());
            if (form == 2) byte(0x68), dword(value());
            if (form == 3) byte(0xFF), memory(6);
            depth++;
            return;
        }
        if (kind == 2) { // pop
            byte(0x58 | writable());
            depth--;
            return;
        }
        if (kind == 3) { // push dword [esp+disp8] or mov r,[esp+disp8], within what was pushed
            bool push_it = depth < MAX_DEPTH && pick(2);
            byte(push_it ? 0xFF : 0x8B), byte(0x44 | (push_it ? 6 : writable()) << 3), byte(0x24);
            byte(4 * pick(std::min(depth, 31u))); // a positive disp8
            depth += push_it;
            return;
        }
        return call_block();
    }
    // call body; jmp over; body: plain instructions, then ret or ret imm16 (dropping pushed words).
    void call_block() {
        byte(0xE8), dword(2);
        size_t jump_at = code.size();
        byte(0xEB), byte(0);
        for (unsigned n = 1 + pick(3); n > 0; n--) plain();
        unsigned drop = pick(3) ? 0 : pick(std::min(depth, 3u) + 1);
        if (drop) {
            byte(0xC2), byte(4 * drop), byte(0);
            depth -= drop;
        } else {
            byte(0xC3);
        }
        code[jump_at + 1] = static_cast<uint8_t>(code.size() - jump_at - 2);
    }
    // jcc or jmp, rel8 or rel32, forward over a few plain instructions.
    void branch() {
        unsigned form = pick(4);
        if (form == 0) byte(0x70 | pick(16));
        if (form == 1) byte(0x0F), byte(0x80 | pick(16));
        if (form == 2) byte(0xEB);
        if (form == 3) byte(0xE9);
        bool near = form == 1 || form == 3;
        size_t rel_at = code.size();
        near ? dword(0) : byte(0);
        size_t from = code.size();
        for (unsigned n = pick(4); n > 0; n--) plain();
        uint32_t rel = static_cast<uint32_t>(code.size() - from);
        if (near)
            memcpy(&code[rel_at], &rel, 4);
        else
            code[rel_at] = static_cast<uint8_t>(rel);
    }
    // A sequence of blocks, ending in the call.
    void sequence(unsigned blocks) {
        for (; blocks > 0; blocks--) {
            unsigned kind = pick(8);
            kind < 5 ? plain() : kind < 7 ? stack() : branch();
        }
        byte(0xCD), byte(0x40);
    }
};

TEST(CallPath, RandomSequencesAgreeWithUnicorn) {
    constexpr unsigned SEQUENCE_COUNT = 300, BLOCKS = 50;
    for (uint32_t seed = 1; seed <= SEQUENCE_COUNT; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        generator g(seed);
        g.sequence(BLOCKS);
        ASSERT_LT(g.code.size(), generator::DATA_LOW - CODE_AT);
        std::vector<uint8_t> mem(MEM_SIZE);
        for (uint32_t i = generator::DATA_LOW; i < STACK_TOP; i++) mem[i] = g.rng() & 0xFF;
        memcpy(mem.data() + CODE_AT, g.code.data(), g.code.size());
        cpu_state start{};
        for (unsigned r = 0; r < 8; r++) start.r[r] = g.value();
        start.r[ESP] = STACK_TOP;
        start.r[ESI] = generator::BASE_ESI;
        start.r[EBP] = generator::BASE_EBP;
        start.eip = CODE_AT;
        start.eflags = 0x202 | (g.rng() & (ARITH | DF));
        twin w;
        start_twin(&w, mem, start);
        step_result r = step_to_end(&w, CODE_AT + static_cast<uint32_t>(g.code.size()) - 2);
        if (testing::Test::HasFailure()) return;
        EXPECT_EQ(r.end, path_end::call);
        expect_same_in_one_run(mem, start, w, path_end::call);
    }
}

// The registers as the host stub loads and stores them (esp aside), and the flags.
struct host_regs {
    uint32_t r[8];
    uint64_t flags;
};

// Runs one instruction on the host processor over host_regs: a stub in a page of its own loads
// every register but esp and the flags, runs the instruction, and stores them back. In 64-bit
// mode the register forms used here (no 40-4F, which are prefixes there, and no stack) do what
// they do in 32-bit code.
struct host_stub {
    uint8_t *page = nullptr;
    static constexpr size_t PAGE = 4096;
    host_stub() {
        void *p = mmap(nullptr, PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        page = p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
    }
    ~host_stub() {
        if (page) munmap(page, PAGE);
    }
    // Makes the stub run insn; false when the page cannot be made executable.
    bool load(const std::vector<uint8_t> &insn) {
        static const uint8_t ENTER[] = {
            0x53, 0x55, 0x49, 0x89, 0xF8,                   // push rbx; push rbp; mov r8,rdi
            0x41, 0x8B, 0x00, 0x41, 0x8B, 0x48, 0x04,       // mov eax,[r8]; mov ecx,[r8+4]
            0x41, 0x8B, 0x50, 0x08, 0x41, 0x8B, 0x58, 0x0C, // edx, ebx
            0x41, 0x8B, 0x68, 0x14, 0x41, 0x8B, 0x70, 0x18, // ebp, esi
            0x41, 0x8B, 0x78, 0x1C,                         // edi
            0x41, 0xFF, 0x70, 0x20, 0x9D,                   // push qword [r8+32]; popfq
        };
        static const uint8_t LEAVE[] = {
            0x9C, 0x41, 0x8F, 0x40, 0x20,                   // pushfq; pop qword [r8+32]
            0x41, 0x89, 0x00, 0x41, 0x89, 0x48, 0x04,       // mov [r8],eax; mov [r8+4],ecx
            0x41, 0x89, 0x50, 0x08, 0x41, 0x89, 0x58, 0x0C, // edx, ebx
            0x41, 0x89, 0x68, 0x14, 0x41, 0x89, 0x70, 0x18, // ebp, esi
            0x41, 0x89, 0x78, 0x1C, 0x5D, 0x5B, 0xC3,       // edi; pop rbp; pop rbx; ret
        };
        if (!page || mprotect(page, PAGE, PROT_READ | PROT_WRITE) != 0) return false;
        uint8_t *p = page;
        p = std::copy(std::begin(ENTER), std::end(ENTER), p);
        p = std::copy(insn.begin(), insn.end(), p);
        std::copy(std::begin(LEAVE), std::end(LEAVE), p);
        return mprotect(page, PAGE, PROT_READ | PROT_EXEC) == 0;
    }
    void run(host_regs *r) const { reinterpret_cast<void (*)(host_regs *)>(page)(r); }
};

// The register forms whose flags come from the processor, each with eax as the destination and
// ecx (or cl) as the source; an immediate form once with each of a few immediates.
std::vector<std::vector<uint8_t>> host_forms() {
    std::vector<std::vector<uint8_t>> forms;
    const uint32_t IMMEDIATES[] = {0, 1, 0x7F, 0x80, 0xFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    auto with_imm = [&forms](std::vector<uint8_t> f, uint32_t imm, unsigned bytes) {
        for (unsigned i = 0; i < bytes; i++) f.push_back(static_cast<uint8_t>(imm >> (8 * i)));
        forms.push_back(f);
    };
    for (uint8_t op = 0; op < 8; op++) {
        forms.push_back({uint8_t(op << 3 | 1), 0xC8}); // op eax,ecx as r/m,r
        forms.push_back({uint8_t(op << 3 | 3), 0xC1}); // op eax,ecx as r,r/m
        for (uint32_t imm : IMMEDIATES) {
            with_imm({uint8_t(op << 3 | 5)}, imm, 4);
            with_imm({0x81, uint8_t(0xC0 | op << 3)}, imm, 4);
            with_imm({0x83, uint8_t(0xC0 | op << 3)}, imm, 1);
        }
    }
    forms.push_back({0x85, 0xC8});
    for (uint32_t imm : IMMEDIATES) with_imm({0xA9}, imm, 4), with_imm({0xF7, 0xC0}, imm, 4);
    for (uint8_t modrm : {0xC0, 0xC8}) forms.push_back({0xFF, modrm}); // inc, dec
    for (uint8_t modrm : {0xD0, 0xD8}) forms.push_back({0xF7, modrm}); // not, neg
    for (uint8_t ext : {0, 1, 4, 5, 7}) {
        forms.push_back({0xD1, uint8_t(0xC0 | ext << 3)});
        forms.push_back({0xD3, uint8_t(0xC0 | ext << 3)});
        for (uint32_t count : {0, 1, 2, 7, 31, 32, 33, 255})
            with_imm({0xC1, uint8_t(0xC0 | ext << 3)}, count, 1);
    }
    forms.push_back({0xF7, 0xE1});       // mul ecx
    forms.push_back({0xF7, 0xE9});       // imul ecx
    forms.push_back({0x0F, 0xAF, 0xC1}); // imul eax,ecx
    for (uint32_t imm : IMMEDIATES) with_imm({0x6B, 0xC1}, imm, 1), with_imm({0x69, 0xC1}, imm, 4);
    forms.push_back({0xF7, 0xF1}); // div ecx
    for (uint8_t cc = 0; cc < 16; cc++) {
        forms.push_back({0x0F, uint8_t(0x90 | cc), 0xC0}); // setcc al
        forms.push_back({0x0F, uint8_t(0x40 | cc), 0xC1}); // cmovcc eax,ecx
    }
    return forms;
}

TEST(CallPath, EveryFlagAsTheHostProcessorLeavesIt) {
    const uint32_t EDGES[] = {0,          1,          2,         0x7F,       0x80,
                              0xFF,       0x7FFF,     0x8000,    0x7FFFFFFF, 0x80000000,
                              0x80000001, 0xFFFFFFFE, 0xFFFFFFFF};
    std::vector<uint32_t> values(std::begin(EDGES), std::end(EDGES));
    std::mt19937 rng(7);
    for (int i = 0; i < 12; i++) values.push_back(rng());
    host_stub stub;
    std::vector<uint8_t> mem(MEM_SIZE);
    for (const std::vector<uint8_t> &form : host_forms()) {
        ASSERT_TRUE(stub.load(form));
        bool divide = form[0] == 0xF7 && form[1] == 0xF1;
        // setcc and cmovcc under every combination of the six flags; the others under none,
        // two mixes and all six
        bool condition = form[0] == 0x0F && form[1] != 0xAF;
        memcpy(mem.data() + CODE_AT, form.data(), form.size());
        for (uint32_t a : values)
            for (uint32_t c : values)
                for (uint32_t flags = 0; flags < 64; flags += condition ? 1 : 21) {
                    uint32_t arith = (flags & 1 ? CF : 0) | (flags & 2 ? PF : 0) |
                                     (flags & 4 ? AF : 0) | (flags & 8 ? ZF : 0) |
                                     (flags & 16 ? SF : 0) | (flags & 32 ? OF : 0);
                    uint32_t d = a ^ 0x5A5A5A5A;
                    if (divide && c == 0) continue;
                    if (divide) d %= c; // a quotient that fits
                    host_regs h = {{a, c, d, 0x12345678, 0, 0x9ABCDEF0, c ^ a, ~a}, arith | 0x2};
                    cpu_state s{};
                    memcpy(s.r, h.r, sizeof s.r);
                    s.eip = CODE_AT;
                    s.eflags = arith | 0x202;
                    stub.run(&h);
                    unsigned done;
                    EXPECT_EQ(run_call_path(&s, mem.data(), MEM_SIZE, 1, &done), path_end::native);
                    ASSERT_EQ(done, 1u);
                    h.r[ESP] = s.r[ESP];
                    cpu_state host = s;
                    memcpy(host.r, h.r, sizeof host.r);
                    host.eflags = (s.eflags & ~ARITH) | (static_cast<uint32_t>(h.flags) & ARITH);
                    ASSERT_EQ(state_difference(s, host), "")
                        << "form " << std::hex << int(form[0]) << " " << int(form[1]) << ", eax "
                        << a << ", ecx " << c << ", flags " << arith;
                }
    }
}

// A BASIC program that uses every routine of RUNTIME.INC, and those of FORMAT.INC, MATH.INC and
// MEMORY.INC, compiled and assembled as corvex-run builds it, runs from its first instruction
// to its exit on the path alone: each run of the path ends in a call, which the test serves.
TEST(CallPath, TheLibraryRunsFromCallToCall) {
    const char *SOURCE = "INCLUDE RUNTIME.INC\nINCLUDE FORMAT.INC\nINCLUDE MATH.INC\n"
                         "INCLUDE MEMORY.INC\n"
                         "DIM SQ(11)\nFOR I = 1 TO 10\n  SQ[I]=I*I\nNEXT\nS=0\n"
                         "FOR I = 1 TO 10\n  S=S+SQ[I]\nNEXT\n"
                         "PRINTSTR(\"squares \") PRINTNUM(S) NEWLINE()\n"
                         "PRINTNUM(0) PRINTCHAR(32) PRINTNUM(4294967295) NEWLINE()\n"
                         "PRINTINT(4294967295) PRINTCHAR(32) PRINTHEX(3735928559) PRINTCHAR(32)\n"
                         "PRINTPAD(42,5) NEWLINE()\n"
                         "PRINTNUM(MODULO(100,7)) PRINTCHAR(32) PRINTNUM(SHIFTL(1,31))\n"
                         "PRINTCHAR(32) PRINTNUM(SHIFTR(256,4)) PRINTCHAR(32)\n"
                         "PRINTNUM(MIN(3,4)) PRINTNUM(MAX(3,4)) PRINTCHAR(32)\n"
                         "PRINTNUM(BAND(12,10)) PRINTNUM(BOR(12,10)) PRINTNUM(BXOR(12,10))\n"
                         "NEWLINE()\n"
                         "SEED(7) PRINTNUM(RANDOM(1000)) PRINTCHAR(32) PRINTNUM(RANDOM(0))\n"
                         "NEWLINE()\n"
                         "POKE(524288,305419896) PRINTHEX(PEEK(524288)) PRINTCHAR(32)\n"
                         "POKEB(524288,255) PRINTHEX(PEEK(524288)) PRINTCHAR(32)\n"
                         "PRINTNUM(PEEKB(524289)) NEWLINE()\n"
                         "LABEL echo\nC=READCHAR()\nIF C NE 4294967295 THEN\n"
                         "  PRINTCHAR(C)\n  GOTO echo\nENDIF\n";
    uint32_t state = 7u * 1103515245u + 12345u; // SEED(7), then RANDOM's generator
    std::string expected = "squares 385\n0 4294967295\n-1 DEADBEEF    42\n"
                           "2 2147483648 16 34 8146\n" +
                           std::to_string((state >> 16) % 1000) + " 0\n" +
                           "12345678 123456FF 86\nechoed\n";
    std::string input = "echoed\n";

    std::string dir = make_temp_dir();
    compile_result c = compile_in(dir, SOURCE);
    ASSERT_EQ(c.run.status, 0) << c.run.err;
    run_result a = run_program({"env", std::string("INCLUDE=") + CORVEX_SOURCE_DIR + "/lib/corvex",
                                "fasm", "out.asm", "out.bin"},
                               dir);
    ASSERT_EQ(a.status, 0) << a.out << a.err;
    std::string image = read_file(dir + "/out.bin");
    ASSERT_GE(image.size(), 32u);
    std::vector<uint8_t> mem(image.begin(), image.end());
    uint32_t entry = load32(mem, 12), size = load32(mem, 20); // from the header
    ASSERT_GE(size, mem.size());
    mem.resize(size);

    cpu_state s{};
    s.eip = entry;
    s.eflags = 0x202;
    std::string out;
    size_t read_at = 0;
    for (unsigned calls = 0;; calls++) {
        ASSERT_LT(calls, 1000u);
        unsigned done;
        uint32_t from = s.eip;
        ASSERT_EQ(run_call_path(&s, mem.data(), size, 1000000, &done), path_end::call)
            << "left to the processor at " << std::hex << s.eip << ", after " << std::dec << done
            << " instructions from " << std::hex << from;
        if (s.r[EAX] == 0xFFFFFFFF) break; // the exit
        ASSERT_EQ(s.r[EAX], 63u);
        if (s.r[EBX] == 1) {
            out += static_cast<char>(s.r[ECX] & 0xFF);
        } else {
            ASSERT_EQ(s.r[EBX], 2u);
            bool more = read_at < input.size();
            s.r[EAX] = more ? static_cast<uint8_t>(input[read_at++]) : 0;
            s.r[EBX] = more;
        }
    }
    EXPECT_EQ(out, expected);
}

} // namespace
