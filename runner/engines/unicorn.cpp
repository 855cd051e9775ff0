// The emulator: memory and CPU state for each target under the Unicorn CPU emulator, and the
// hooks that turn interrupts, exceptions and bad accesses into calls and stops.
//
// A Corvex application runs in 32-bit protected mode at privilege level 3, so that the CPU
// itself refuses privileged instructions (cli, hlt, ...) with a general protection fault. The
// descriptor table stays mapped read-only above the program's memory, so that the program may
// reload its own flat selectors, and any other selector is a protection fault.

#include "engines/unicorn.h"
#include "build/source_map.h"
#include "common/run_types.h"
#include "engines/engine.h"
#include "engines/refusals.h"
#include "engines/sandbox.h"

#include <algorithm>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unicorn/unicorn.h>
#include <unistd.h>

constexpr uint64_t GDT_PAGE = 0xFFFFF000;
constexpr uint32_t PAGE = 0x1000;
constexpr uint32_t RUN_UNTIL = 0xFFFFFFFF; // the engine needs an end address; no program has it

// The one emulator of the process and what its hooks need.
static uc_engine *uc;
static guest_space space;
static uint8_t *gdt_page; // the descriptor table's page (Corvex)
static call_service serve;
static bool stopped; // a hook has ended the run; stop says how
static engine_stop stop;
static bool fetch_fault; // the stop is an instruction fetch outside the program's memory
static uint32_t fetch_address;
constexpr uint32_t MAX_BLOCK_BYTES = 4096; // a translated block never spans more
constexpr uint32_t MAX_INSN_BYTES = 15;    // the processor decodes no longer instruction
constexpr uint32_t MAX_ACCESS_BYTES = 16;  // nor makes a wider access to memory
static const source_map *trace_map;        // set when --trace prints the lines reached
static FILE *trace_out;
constexpr int MAX_KEPT = 8;
static int sandbox_keep[MAX_KEPT];  // the descriptors a sandboxed child keeps; -1: none
static int sandbox_keep_count = -1; // -1: no sandbox asked for
static bool sandbox_may_sleep;
static bool sandboxed;
static char trace_buffer[BUFSIZ]; // the trace's own, so that its first line asks the system nothing
// The data segments that hold a null selector, a bit (1 << sreg) each; read again after every
// instruction that may have loaded one, since the engine itself lets such a segment be used.
static unsigned null_segments;
static bool segments_may_change;
// Instructions the current start of the engine may still run: counted in the hook every
// instruction of the program's memory has anyway, which costs less than the engine's own count
// (a second hook on each instruction).
static uint64_t insns_to_run;
// The alignment-check flag: the engine checks no alignment, so a program that sets the flag
// runs on an engine with a hook on its accesses, opened afresh whenever the flag changes.
constexpr uint32_t AC_FLAG = 0x40000;
static bool alignment_checked; // the engine has the hook
static bool flags_may_change;  // the last instruction may have loaded eflags
static bool renew_requested;   // the flag changed: the engine stopped to be opened afresh
// Where an abort of the engine's translator returns to, while the engine runs; and set once the
// engine was left that way, when nothing of it may be used but its registers.
static sigjmp_buf translator_abort;
static volatile sig_atomic_t abort_returns;
static bool engine_abandoned;
static void (*abort_handler_before)(int); // a handler of the process's own, which the rest go to

void unicorn_trace(const source_map *map, FILE *out) {
    trace_map = map;
    trace_out = out;
}

void unicorn_sandbox(const int *keep, int n, bool may_sleep) {
    sandbox_keep_count = n < MAX_KEPT - 2 ? n : MAX_KEPT - 2; // room for the engine's own two
    for (int i = 0; i < sandbox_keep_count; i++) sandbox_keep[i] = keep[i];
    sandbox_may_sleep = may_sleep;
}

// Reads the current instruction pointer, as the messages show it.
static uint32_t current_pc() {
    uint32_t eip = 0;
    uc_reg_read(uc, UC_X86_REG_EIP, &eip);
    return eip;
}

// The linear address of offset off in the code segment: in real mode the segment's base is
// cs*16; the Corvex segments are flat.
static uint32_t code_address(uint32_t off) {
    if (!space.real_mode) return off;
    uint32_t cs = 0;
    uc_reg_read(uc, UC_X86_REG_CS, &cs);
    return ((cs & 0xFFFF) << 4) + (off & 0xFFFF);
}

// Reads guest memory; false where nothing is mapped.
static bool read_bytes(uint64_t addr, void *buf, size_t n) {
    return uc_mem_read(uc, addr, buf, n) == UC_ERR_OK;
}

// Ends the run with status and what happened at pc (nothing to report when what is empty).
static void end_run(int status, const std::string &what, uint32_t pc) {
    if (stopped) return;
    stopped = true;
    stop = stop_at(status, what, pc);
    uc_emu_stop(uc);
}

// What a CPU exception vector means, for the report.
static const char *exception_name(uint32_t intno) {
    switch (intno) {
    case 0: return "divide error";
    case 1: return "debug exception";
    case 4: return "overflow exception";
    case 5: return "bound range exceeded";
    case 6: return "invalid instruction";
    case 7: return "no math coprocessor";
    case 8: return "double fault";
    case 10: return "invalid task state";
    case 11: return "segment not present";
    case 12: return "stack fault";
    case 13: return "general protection fault (privileged instruction or bad segment)";
    case 14: return "page fault";
    case 16: return "floating-point error";
    case 17: return "alignment check";
    case 19: return "SIMD floating-point error";
    default: return "CPU exception";
    }
}

// Whether the instruction at linear address at is a div, an idiv or an aam, the only
// instructions that raise a divide error (aam divides by its immediate byte).
static bool is_divide(uint32_t at) {
    uint8_t b[6] = {};
    if (!read_bytes(at, b, sizeof b) && !read_bytes(at, b, 2)) return false;
    int i = 0;
    while (i < 4 && (b[i] == 0x66 || b[i] == 0x67 || b[i] == 0xF0 || b[i] == 0xF2 || b[i] == 0xF3 ||
                     b[i] == 0x26 || b[i] == 0x2E || b[i] == 0x36 || b[i] == 0x3E || b[i] == 0x64 ||
                     b[i] == 0x65))
        i++;
    return ((b[i] == 0xF6 || b[i] == 0xF7) && ((b[i + 1] >> 3) & 7) >= 6) || b[i] == 0xD4;
}

// The hook sees both int instructions (eip past them) and CPU exceptions (eip on the faulting
// instruction). The machine has no interrupt controller, so vectors from 32 up come only from
// int instructions, and vector 3 only from int3 or int 3. A divide error is told by the div at
// eip; any other low vector is an exception unless an int of that vector precedes eip.
static bool is_cpu_exception(uint32_t intno, uint32_t pc) {
    if (intno >= 32 || intno == 3) return false;
    if (intno == 0) return is_divide(code_address(pc));
    uint8_t b[2];
    if (pc < 2 || !read_bytes(code_address(pc - 2), b, 2)) return true;
    return !(b[0] == 0xCD && b[1] == intno);
}

static const uc_x86_reg CALL_REGS[] = {UC_X86_REG_EAX,    UC_X86_REG_EBX, UC_X86_REG_ECX,
                                       UC_X86_REG_EDX,    UC_X86_REG_ESI, UC_X86_REG_EDI,
                                       UC_X86_REG_EFLAGS, UC_X86_REG_DS};

// The registers a system call reads and writes, in the order of guest_regs.
static guest_regs read_call_regs() {
    uint32_t v[8] = {};
    for (int i = 0; i < 8; i++) uc_reg_read(uc, CALL_REGS[i], &v[i]);
    return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
}

static void write_call_regs(const guest_regs &r) {
    const uint32_t v[7] = {r.eax, r.ebx, r.ecx, r.edx, r.esi, r.edi, r.eflags};
    for (int i = 0; i < 7; i++) uc_reg_write(uc, CALL_REGS[i], &v[i]);
}

// Hands an int instruction to the machine's call service, or ends the run on a CPU exception.
static void hook_interrupt(uc_engine *, uint32_t intno, void *) {
    if (stopped) return; // an instruction the run ended before has nothing to ask
    uint32_t pc = current_pc();
    if (is_cpu_exception(intno, pc)) {
        end_run(RUN_FAULT, exception_name(intno), pc);
        return;
    }
    uint8_t b = 0;
    bool one_byte = intno == 3 && pc >= 1 && read_bytes(code_address(pc - 1), &b, 1) && b == 0xCC;
    uint32_t at = pc - (one_byte ? 1 : 2); // the int instruction itself
    guest_regs r = read_call_regs();
    engine_stop s;
    if (serve(intno, at, &r, &s)) {
        write_call_regs(r);
        return;
    }
    end_run(s.status, s.what, s.eip);
}

// Ends the run on any access outside the mapped memory (or against its protection).
static bool hook_bad_memory(uc_engine *, uc_mem_type type, uint64_t addr, int size, int64_t,
                            void *) {
    const char *what = "access";
    if (type == UC_MEM_READ_UNMAPPED || type == UC_MEM_READ_PROT) what = "read";
    if (type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT) what = "write";
    if (type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT) what = "instruction fetch";
    end_run(RUN_FAULT,
            std::string(what) + " of " + std::to_string(size) + " bytes at " + hex(addr) +
                ", outside the program's memory",
            current_pc());
    fetch_fault = type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT;
    fetch_address = static_cast<uint32_t>(addr);
    return false;
}

// A fetch fault while the engine translates a block is reported at the block's start; the
// instructions before the one that cannot be fetched are run one at a time, so that the fault
// is reported at that instruction, as the processor reports it.
static void place_fetch_fault(run_budget *left) {
    uint32_t pc = current_pc();
    if (fetch_address <= pc || fetch_address - pc > MAX_BLOCK_BYTES) return;
    engine_stop fault = stop;
    stopped = fetch_fault = false;
    // up to the address that cannot be fetched, stopping before it
    insns_to_run = left->insns;
    uc_err err = uc_emu_start(uc, code_address(pc), code_address(fetch_address), 0, 0);
    if (stopped) return; // on the way, the run ended its own way
    stop = fault;
    stopped = true;
    if (err == UC_ERR_OK && current_pc() == fetch_address) stop.eip = fetch_address;
}

// An instruction that begins at the end of the program's memory or runs past it: the page
// after the memory can be fetched from (and nothing else), so that the engine translates such an
// instruction as the processor decodes it, and this hook reports it before it runs, at its own
// address. Without that page the engine fails the whole stretch it translates at once, and
// reports the fault at the stretch's start, before the instructions ahead of it have run.
static void hook_end_of_memory(uc_engine *, uint64_t addr, uint32_t size, void *) {
    uint32_t end = program_end(space);
    if (addr + size <= end) return;
    uint64_t outside = std::max<uint64_t>(addr, end);
    end_run(RUN_FAULT,
            "instruction fetch of 1 bytes at " + hex(outside) + ", outside the program's memory",
            static_cast<uint32_t>(addr));
}

// A read or write in the last page past the end of a memory that ends inside it: the engine
// maps whole pages, the program has only the bytes its header asks for.
static void hook_past_the_end(uc_engine *, uc_mem_type type, uint64_t addr, int size, int64_t,
                              void *) {
    uint32_t end = program_end(space);
    if (addr + static_cast<uint64_t>(size) <= end) return;
    const char *what = type == UC_MEM_WRITE ? "write" : "read";
    uint64_t outside = std::max<uint64_t>(addr, end);
    end_run(RUN_FAULT,
            std::string(what) + " of " + std::to_string(size) + " bytes at " + hex(outside) +
                ", outside the program's memory",
            current_pc());
}

// With --trace: each time the program reaches the first instruction of a statement, its line.
static void hook_trace(uc_engine *, uint64_t addr, uint32_t, void *) {
    const std::vector<uint32_t> &starts = trace_map->statement_starts;
    auto it = std::lower_bound(starts.begin(), starts.end(), static_cast<uint32_t>(addr));
    if (it == starts.end() || *it != addr) return;
    fprintf(trace_out, "%s:%u\n", trace_map->bas.c_str(),
            trace_map->statement_lines[static_cast<size_t>(it - starts.begin())]);
}

// The data segments that hold a null selector now (none in real mode, where 0 is a segment).
static unsigned read_null_segments() {
    if (space.real_mode) return 0;
    const uc_x86_reg regs[] = {UC_X86_REG_ES, UC_X86_REG_CS, UC_X86_REG_SS,
                               UC_X86_REG_DS, UC_X86_REG_FS, UC_X86_REG_GS};
    unsigned bits = 0;
    for (int s : {SEG_ES, SEG_DS, SEG_FS, SEG_GS}) {
        uint32_t v = 0;
        uc_reg_read(uc, regs[s], &v);
        if ((v & 0xFFFC) == 0) bits |= 1u << s;
    }
    return bits;
}

// Before each instruction of the program's memory: stops the engine when the instructions it
// was started for have run, traces a statement's start, and ends the run on what the processor
// refuses and the engine would run, a lock prefix on an instruction that takes none (invalid
// instruction) and a memory access through a null selector (general protection fault), at the
// instruction.
static void hook_instruction(uc_engine *, uint64_t addr, uint32_t size, void *) {
    if (insns_to_run == 0) {
        uc_emu_stop(uc);
        return;
    }
    insns_to_run--;
    if (trace_map && !trace_map->statement_starts.empty()) hook_trace(uc, addr, size, nullptr);
    if (segments_may_change) null_segments = read_null_segments();
    segments_may_change = false;
    if (flags_may_change && !space.real_mode) {
        flags_may_change = false;
        uint32_t eflags = 0;
        uc_reg_read(uc, UC_X86_REG_EFLAGS, &eflags);
        if (((eflags & AC_FLAG) != 0) != alignment_checked) { // before this instruction runs
            renew_requested = true;
            insns_to_run++;
            uc_emu_stop(uc);
            return;
        }
    }
    if (addr >= space.size) return; // outside the memory: hook_end_of_memory reports it
    const uint8_t *p = space.base + addr;
    size_t n = std::min<uint64_t>(size, space.size - addr);
    if (!null_segments && !may_lock_or_load(p, n)) return;
    insn_facts f = read_insn_facts(p, n, space.real_mode);
    segments_may_change = f.loads_segment;
    flags_may_change = f.loads_flags;
    if (f.lock_refused) {
        end_run(RUN_FAULT, exception_name(6), current_pc());
        return;
    }
    unsigned through_null = f.segments & null_segments;
    uint32_t count = 1;
    if (through_null && f.repeated_string) uc_reg_read(uc, UC_X86_REG_ECX, &count);
    if (through_null && count != 0) end_run(RUN_FAULT, exception_name(13), current_pc());
}

// With the alignment-check flag set: a read or write of 2, 4 or 8 bytes at an address that is
// not a multiple of its size is the program's alignment check.
static void hook_alignment(uc_engine *, uc_mem_type, uint64_t addr, int size, int64_t, void *) {
    if ((size == 2 || size == 4 || size == 8) && addr % uint64_t(size) != 0)
        end_run(RUN_FAULT, exception_name(17), current_pc());
}

// Ends the run on an encoding the CPU does not know.
static bool hook_invalid_insn(uc_engine *, void *) {
    end_run(RUN_FAULT, "invalid instruction", current_pc());
    return false;
}

// in and out have no devices behind them, and a ring-3 program may not use them at all.
static uint32_t hook_in(uc_engine *, uint32_t port, int, void *) {
    end_run(RUN_FAULT, "port input from " + hex(port) + " (privileged instruction)", current_pc());
    return 0;
}

static void hook_out(uc_engine *, uint32_t port, int, uint32_t, void *) {
    end_run(RUN_FAULT, "port output to " + hex(port) + " (privileged instruction)", current_pc());
}

// syscall and sysenter: a way into an operating system that the target does not offer. Left to
// itself the emulator runs past them as if they did nothing.
static void hook_syscall_insn(uc_engine *, void *) {
    end_run(RUN_BAD_SYSCALL, "unsupported system call instruction", current_pc());
}

// Installs every hook of the run; false when the emulator refuses one.
static bool add_hooks() {
    uc_hook h;
    // first, so that an instruction past the count is neither traced nor checked, and a
    // statement's start is traced before anything ends the run there
    bool ok = uc_hook_add(uc, &h, UC_HOOK_CODE, reinterpret_cast<void *>(hook_instruction), nullptr,
                          0, uint64_t(space.size) - 1) == UC_ERR_OK;
    ok = ok && uc_hook_add(uc, &h, UC_HOOK_INTR, reinterpret_cast<void *>(hook_interrupt), nullptr,
                           1, 0) == UC_ERR_OK;
    ok = ok && uc_hook_add(uc, &h, UC_HOOK_MEM_INVALID, reinterpret_cast<void *>(hook_bad_memory),
                           nullptr, 1, 0) == UC_ERR_OK;
    ok = ok && uc_hook_add(uc, &h, UC_HOOK_INSN_INVALID,
                           reinterpret_cast<void *>(hook_invalid_insn), nullptr, 1, 0) == UC_ERR_OK;
    ok = ok && uc_hook_add(uc, &h, UC_HOOK_INSN, reinterpret_cast<void *>(hook_in), nullptr, 1, 0,
                           UC_X86_INS_IN) == UC_ERR_OK;
    ok = ok && uc_hook_add(uc, &h, UC_HOOK_INSN, reinterpret_cast<void *>(hook_out), nullptr, 1, 0,
                           UC_X86_INS_OUT) == UC_ERR_OK;
    uint32_t end = program_end(space);
    if (!space.real_mode)
        ok = ok && uc_hook_add(uc, &h, UC_HOOK_CODE, reinterpret_cast<void *>(hook_end_of_memory),
                               nullptr, end - MAX_INSN_BYTES,
                               uint64_t(space.size) + PAGE - 1) == UC_ERR_OK;
    // only where the memory ends inside a page: a memory hook slows every access down
    if (!space.real_mode && end < space.size)
        ok = ok && uc_hook_add(uc, &h, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                               reinterpret_cast<void *>(hook_past_the_end), nullptr,
                               end - MAX_ACCESS_BYTES, space.size - 1) == UC_ERR_OK;
    if (alignment_checked)
        ok = ok && uc_hook_add(uc, &h, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                               reinterpret_cast<void *>(hook_alignment), nullptr, 0,
                               uint64_t(space.size) - 1) == UC_ERR_OK;
    for (int insn : {UC_X86_INS_SYSCALL, UC_X86_INS_SYSENTER})
        ok = ok && uc_hook_add(uc, &h, UC_HOOK_INSN, reinterpret_cast<void *>(hook_syscall_insn),
                               nullptr, 1, 0, insn) == UC_ERR_OK;
    return ok;
}

// A flat segment descriptor with the given access byte.
static uint64_t descriptor(uint8_t access) {
    // base 0, limit 0xFFFFF in pages (4 GiB), 32-bit; the accessed bit is preset so loading a
    // segment never writes the table
    return 0xFFFFull | (uint64_t(access | 1) << 40) | (0xFull << 48) | (0xCull << 52);
}

// Enters ring 3 with flat segments at eip and esp.
static bool enter_user_mode(uint32_t eip, uint32_t esp) {
    uint64_t gdt[5] = {0, descriptor(0x9A), descriptor(0x92), descriptor(0xFA), descriptor(0xF2)};
    const uint32_t kernel_cs = 0x08, kernel_ss = 0x10, user_cs = CORVEX_CODE_SELECTOR,
                   user_ds = CORVEX_DATA_SELECTOR;
    if (uc_mem_map_ptr(uc, GDT_PAGE, PAGE, UC_PROT_READ | UC_PROT_EXEC, gdt_page) != UC_ERR_OK)
        return false;
    uc_mem_write(uc, GDT_PAGE, gdt, sizeof gdt);
    const uint8_t iret = 0xCF;
    const uint64_t trampoline = GDT_PAGE + 0x800;
    uc_mem_write(uc, trampoline, &iret, 1);
    uint32_t frame[5] = {eip, user_cs, 0x202, esp, user_ds};
    uint32_t kernel_esp = static_cast<uint32_t>(GDT_PAGE + 0xF00);
    uc_mem_write(uc, kernel_esp, frame, sizeof frame);
    uc_x86_mmr gdtr = {0, GDT_PAGE, sizeof gdt - 1, 0};
    // SSE on as a system that saves it turns it on: without it fxsave leaves MXCSR and the xmm
    // registers out and fxrstor leaves them as they were
    const uint64_t cr4 = 0x200 | 0x400;
    bool ok = uc_reg_write(uc, UC_X86_REG_CR4, &cr4) == UC_ERR_OK &&
              uc_reg_write(uc, UC_X86_REG_GDTR, &gdtr) == UC_ERR_OK &&
              uc_reg_write(uc, UC_X86_REG_SS, &kernel_ss) == UC_ERR_OK &&
              uc_reg_write(uc, UC_X86_REG_CS, &kernel_cs) == UC_ERR_OK &&
              uc_reg_write(uc, UC_X86_REG_DS, &user_ds) == UC_ERR_OK &&
              uc_reg_write(uc, UC_X86_REG_ES, &user_ds) == UC_ERR_OK &&
              uc_reg_write(uc, UC_X86_REG_FS, &user_ds) == UC_ERR_OK &&
              uc_reg_write(uc, UC_X86_REG_GS, &user_ds) == UC_ERR_OK &&
              uc_reg_write(uc, UC_X86_REG_ESP, &kernel_esp) == UC_ERR_OK;
    // the iret alone, stopped where it lands; never through the engine's own count, whose removal
    // at the next start drops every translation (and touches its whole code buffer). The engine
    // translates the instruction the iret lands on before it stops there, and aborts on some the
    // processor refuses (a locked compare): it finds a nop there for the while, and the first
    // start reports the instruction.
    bool refused = refused_lock_at(space.base, space.size, eip);
    uint8_t first = refused ? space.base[eip] : 0;
    if (refused) space.base[eip] = 0x90;
    ok = ok && uc_emu_start(uc, trampoline, eip, 0, 0) == UC_ERR_OK;
    if (refused) space.base[eip] = first;
    // the engine may keep a translation of the entry made to stop there; the program's own run
    // must start with a fresh one (an entry point of 0 otherwise stopped at once)
    uc_ctl_remove_cache(uc, eip, uint64_t(eip) + 1);
    uint32_t cs = 0;
    uc_reg_read(uc, UC_X86_REG_CS, &cs);
    ok = ok && current_pc() == eip && cs == user_cs;
    // readable, so that the program can reload its own selectors; never writable or executable
    return uc_mem_protect(uc, GDT_PAGE, PAGE, UC_PROT_READ) == UC_ERR_OK && ok;
}

static const uc_x86_reg STATE_REGS[8] = {UC_X86_REG_EAX, UC_X86_REG_ECX, UC_X86_REG_EDX,
                                         UC_X86_REG_EBX, UC_X86_REG_ESP, UC_X86_REG_EBP,
                                         UC_X86_REG_ESI, UC_X86_REG_EDI};
static const uc_x86_reg SEGMENT_REGS[6] = {UC_X86_REG_CS, UC_X86_REG_SS, UC_X86_REG_DS,
                                           UC_X86_REG_ES, UC_X86_REG_FS, UC_X86_REG_GS};

// Opens an engine over the guest memory with every hook installed.
static bool open_engine() {
    if (uc_open(UC_ARCH_X86, space.real_mode ? UC_MODE_16 : UC_MODE_32, &uc) != UC_ERR_OK) {
        uc = nullptr;
        return false;
    }
    bool ok = uc_mem_map_ptr(uc, 0, space.size, UC_PROT_ALL, space.base) == UC_ERR_OK;
    // the page after a Corvex program's memory, fetched from only (see hook_end_of_memory);
    // a read or write there is the same fault as anywhere outside the memory
    if (!space.real_mode) ok = ok && uc_mem_map(uc, space.size, PAGE, UC_PROT_EXEC) == UC_ERR_OK;
    return ok && add_hooks();
}

// Loads the x87 and SSE registers from an fxsave area: the x87 registers are stored there from
// the top of the stack, the emulator takes them by their physical number, and its tag word has
// two bits a register where fxsave's has one.
static void load_fpu(const uint8_t *area) {
    uint16_t control, status, tags = 0;
    uint32_t mxcsr;
    memcpy(&control, area, 2);
    memcpy(&status, area + 2, 2);
    memcpy(&mxcsr, area + 24, 4);
    for (int i = 0; i < 8; i++)
        if (!(area[4] & (1 << i))) tags |= 3 << (2 * i); // empty
    uc_reg_write(uc, UC_X86_REG_FPCW, &control);
    uc_reg_write(uc, UC_X86_REG_FPSW, &status);
    uc_reg_write(uc, UC_X86_REG_FPTAG, &tags);
    unsigned top = (status >> 11) & 7;
    for (unsigned i = 0; i < 8; i++) {
        uint8_t value[16] = {}; // the mantissa's 8 bytes, then sign and exponent, as fxsave
        memcpy(value, area + 32 + 16 * i, 10);
        uc_reg_write(uc, UC_X86_REG_FP0 + ((top + i) & 7), value);
    }
    uc_reg_write(uc, UC_X86_REG_MXCSR, &mxcsr);
    for (int i = 0; i < 8; i++) uc_reg_write(uc, UC_X86_REG_XMM0 + i, area + 160 + 16 * i);
}

// Keeps the x87 and SSE registers in an fxsave area, the inverse of load_fpu.
static void save_fpu(uint8_t *area) {
    uint16_t control = 0, status = 0, tags = 0;
    uint32_t mxcsr = 0;
    uc_reg_read(uc, UC_X86_REG_FPCW, &control);
    uc_reg_read(uc, UC_X86_REG_FPSW, &status);
    uc_reg_read(uc, UC_X86_REG_FPTAG, &tags);
    uc_reg_read(uc, UC_X86_REG_MXCSR, &mxcsr);
    memset(area, 0, FXSAVE_SIZE);
    memcpy(area, &control, 2);
    memcpy(area + 2, &status, 2);
    for (int i = 0; i < 8; i++)
        if (((tags >> (2 * i)) & 3) != 3) area[4] |= static_cast<uint8_t>(1 << i);
    memcpy(area + 24, &mxcsr, 4);
    unsigned top = (status >> 11) & 7;
    for (unsigned i = 0; i < 8; i++) {
        uint8_t value[16] = {};
        uc_reg_read(uc, UC_X86_REG_FP0 + ((top + i) & 7), value);
        memcpy(area + 32 + 16 * i, value, 10);
    }
    for (int i = 0; i < 8; i++) uc_reg_read(uc, UC_X86_REG_XMM0 + i, area + 160 + 16 * i);
}

// The x87 and SSE registers a program finds at its start, as the processor's reset and the
// system leave them: every exception masked, double-extended precision, an empty stack.
static void reset_fpu() {
    uint8_t area[FXSAVE_SIZE] = {}; // an empty stack, no exception flagged, the registers 0
    const uint16_t control = 0x37F;
    const uint32_t mxcsr = 0x1F80;
    memcpy(area, &control, 2);
    memcpy(area + 24, &mxcsr, 4);
    load_fpu(area);
}

// The engine aborts translating some lock prefixes the processor refuses (a locked compare with
// nothing loaded before it in the stretch): where the stretch it was translating has one, the
// run goes back into run_slices, which reports it as the processor does. Any other abort goes
// to the handler the process had before (the fuzz target's), or else on as the engine's
// failure: the handler is gone by then (SA_RESETHAND) and the signal is not held back
// (SA_NODEFER), so raising it again ends the child by it at once, never returning into the
// rest of abort's own way (rt_sigreturn, then setting the default action itself, calls the
// sandbox refuses).
static void on_abort(int sig) {
    uint32_t from = abort_returns ? code_address(current_pc()) : 0;
    if (abort_returns &&
        first_refused_lock(space.base, space.size, from, MAX_BLOCK_BYTES, space.real_mode) >= 0) {
        abort_returns = 0;
        siglongjmp(translator_abort, 1);
    }
    if (abort_handler_before) {
        abort_handler_before(sig);
        return;
    }
    raise(sig);
}

// Installs on_abort, keeping a handler the process had of its own; false when it cannot be.
static bool catch_aborts() {
    struct sigaction sa = {}, old = {};
    sa.sa_handler = on_abort;
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&sa.sa_mask);
    if (sigaction(SIGABRT, &sa, &old) != 0) return false;
    bool own = !(old.sa_flags & SA_SIGINFO) && old.sa_handler != SIG_DFL &&
               old.sa_handler != SIG_IGN && old.sa_handler != on_abort;
    if (own) abort_handler_before = old.sa_handler;
    return true;
}

// Opens a fresh engine with the registers s: the general registers and eflags as they are, the
// Corvex segments through ring 3 (then the program's own data selectors, or null).
static bool open_engine_at(const cpu_state &s) {
    alignment_checked = !space.real_mode && (s.eflags & AC_FLAG);
    flags_may_change = false;
    if (!open_engine()) return false;
    int first_segment = 0;
    if (!space.real_mode) {
        if (!enter_user_mode(s.eip, s.r[ESP])) return false;
        first_segment = 2; // cs and ss are the user's flat ones
    }
    const uint16_t seg[6] = {s.cs, s.ss, s.ds, s.es, s.fs, s.gs};
    for (int i = first_segment; i < 6; i++) {
        uint32_t v = seg[i];
        uc_reg_write(uc, SEGMENT_REGS[i], &v);
    }
    for (int i = 0; i < 8; i++) uc_reg_write(uc, STATE_REGS[i], &s.r[i]);
    uc_reg_write(uc, UC_X86_REG_EFLAGS, &s.eflags);
    uc_reg_write(uc, UC_X86_REG_EIP, &s.eip);
    segments_may_change = true;
    if (s.has_fpu)
        load_fpu(s.fpu);
    else
        reset_fpu();
    return true;
}

static void unicorn_get_state(cpu_state *s) {
    s->has_fpu = true;
    save_fpu(s->fpu);
    for (int i = 0; i < 8; i++) uc_reg_read(uc, STATE_REGS[i], &s->r[i]);
    uc_reg_read(uc, UC_X86_REG_EFLAGS, &s->eflags);
    s->eip = current_pc();
    uint16_t *seg[6] = {&s->cs, &s->ss, &s->ds, &s->es, &s->fs, &s->gs};
    for (int i = 0; i < 6; i++) {
        uint32_t v = 0;
        uc_reg_read(uc, SEGMENT_REGS[i], &v);
        *seg[i] = static_cast<uint16_t>(v);
    }
}

static void unicorn_close() {
    if (uc && !engine_abandoned) uc_close(uc); // an abandoned one goes with the process
    engine_abandoned = false;
    if (gdt_page) munmap(gdt_page, PAGE);
    uc = nullptr;
    gdt_page = nullptr;
}

static bool unicorn_open(const guest_space &sp, const cpu_state &s, call_service service,
                         std::string *why) {
    space = sp;
    serve = service;
    stopped = false;
    if (!space.real_mode) {
        void *p = mmap(nullptr, PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        gdt_page = p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
    }
    if ((space.real_mode || gdt_page) && catch_aborts() && open_engine_at(s)) return true;
    unicorn_close();
    *why = "the emulator could not be set up";
    return false;
}

// Replaces the engine by a fresh one with the same memory and registers. Code that rewrites
// itself makes the engine translate it again on every pass, and its translation cache grows
// until host memory runs out; emptying the cache in place costs as much as the whole cache, so
// a new engine is cheaper.
static bool renew_engine() {
    cpu_state s;
    unicorn_get_state(&s);
    uc_close(uc);
    uc = nullptr;
    return open_engine_at(s);
}

// Whether a run that stopped quietly stopped on a real-mode hlt, which halts with eip past it.
static bool stopped_on_hlt() {
    uint32_t pc = current_pc();
    uint8_t b = 0;
    return space.real_mode && pc >= 1 && read_bytes(code_address(pc - 1), &b, 1) && b == 0xF4;
}

// The memory-use file, opened at the first use and kept open: it is read between every two
// slices, and in the sandbox nothing can be opened.
static int statm_fd() {
    static int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    return fd;
}

// The host memory the process holds now, in bytes, or 0 when it cannot be read.
static uint64_t resident_bytes() {
    int fd = statm_fd();
    char buf[128];
    ssize_t n = fd < 0 ? -1 : pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) return 0;
    buf[n] = 0;
    unsigned long long size = 0, rss = 0;
    if (sscanf(buf, "%llu %llu", &size, &rss) != 2) return 0;
    return rss * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// Runs the program in slices of instructions; between slices the host memory the run holds is
// checked, and past the bound the engine is renewed. The budget's count goes down by each slice.
static void run_slices(run_budget *left) {
    uint64_t begin = code_address(current_pc()), slice = RUN_SLICE_FIRST;
    uint64_t held = left->host_bytes ? resident_bytes() : 0;
    while (!stopped) {
        uint64_t n = left->insns < slice ? left->insns : slice;
        if (refused_lock_at(space.base, space.size, static_cast<uint32_t>(begin))) {
            end_run(RUN_FAULT, exception_name(6), current_pc()); // translating it may abort
            return;
        }
        insns_to_run = n;
        if (sigsetjmp(translator_abort, 1)) {
            engine_abandoned = true;
            uint32_t from = code_address(current_pc());
            int64_t at =
                first_refused_lock(space.base, space.size, from, MAX_BLOCK_BYTES, space.real_mode);
            end_run(RUN_FAULT, exception_name(6), current_pc() + uint32_t(at - from));
            return;
        }
        abort_returns = 1;
        uc_err err = uc_emu_start(uc, begin, RUN_UNTIL, 0, 0);
        abort_returns = 0;
        if (stopped) return;
        uint32_t pc = current_pc();
        if (err != UC_ERR_OK) {
            end_run(RUN_FAULT, std::string("emulation stopped: ") + uc_strerror(err), pc);
            return;
        }
        if (!space.real_mode && pc == RUN_UNTIL) { // the engine stops there before fetching
            end_run(RUN_FAULT,
                    "instruction fetch of 1 bytes at " + hex(pc) + ", outside the program's memory",
                    pc);
            return;
        }
        if (stopped_on_hlt()) {
            end_run(RUN_FAULT, "hlt instruction", pc - 1);
            return;
        }
        left->insns -= n - insns_to_run; // all n, unless the engine stopped to be renewed
        if (renew_requested) {
            renew_requested = false;
            if (!renew_engine()) {
                end_run(RUN_INTERNAL, "the emulator could not be set up", pc);
                return;
            }
        }
        if (left->insns == 0) {
            end_run(RUN_BUDGET, "", pc);
            return;
        }
        if (left->host_bytes) {
            uint64_t now = resident_bytes();
            slice = now > held + SLICE_GROWTH_LIMIT ? std::max(slice / 4, RUN_SLICE_MIN)
                                                    : std::min(slice * 2, RUN_SLICE_MAX);
            if (now > left->host_bytes &&
                (!renew_engine() || (now = resident_bytes()) > left->host_bytes)) {
                end_run(RUN_INTERNAL, "out of memory in the emulator", pc);
                return;
            }
            held = now;
        }
        begin = code_address(pc); // the engine starts from a linear address
    }
}

// Enters the sandbox asked for, once: the engine and its library are ready by now, the trace
// has its buffer and the memory-use file is open. False (stop set) when it cannot be entered.
static bool enter_sandbox() {
    if (sandbox_keep_count < 0 || sandboxed) return true;
    int keep[MAX_KEPT], n = sandbox_keep_count;
    for (int i = 0; i < n; i++) keep[i] = sandbox_keep[i];
    keep[n++] = statm_fd();
    if (trace_out) {
        setvbuf(trace_out, trace_buffer, _IOLBF, sizeof trace_buffer);
        keep[n++] = fileno(trace_out);
    }
    sandbox_limits lim; // the time and memory limits are the child's already
    lim.may_sleep = sandbox_may_sleep;
    lim.emulator = true;
    std::string why;
    sandboxed = sandbox_enter(keep, n, lim, &why);
    if (!sandboxed) end_run(RUN_INTERNAL, "", current_pc());
    if (!sandboxed) stop.message = "the emulator's sandbox could not be entered: " + why;
    return sandboxed;
}

static engine_stop unicorn_run(run_budget *left) {
    stopped = fetch_fault = false;
    if (!enter_sandbox()) return stop;
    if (left->insns == 0) end_run(RUN_BUDGET, "", current_pc());
    run_slices(left);
    if (fetch_fault) place_fetch_fault(left);
    return stop;
}

const engine_ops unicorn_engine = {"unicorn", unicorn_open, unicorn_run, unicorn_get_state,
                                   unicorn_close};
