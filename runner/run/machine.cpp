// The emulated machine: memory and CPU state for each target, the hooks that turn interrupts,
// exceptions and bad accesses into outcomes, and the run itself.
//
// A Corvex application runs in 32-bit protected mode at privilege level 3, so that the CPU
// itself refuses privileged instructions (cli, hlt, ...) with a general protection fault. The
// descriptor table stays mapped read-only above the program's memory, so that the program may
// reload its own flat selectors, and any other selector is a protection fault.

#include "run/machine.h"
#include "build/source_map.h"
#include "engines/kvm.h"
#include "run/runner.h"
#include "system/syscalls.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unicorn/unicorn.h>
#include <unistd.h>

constexpr uint64_t GDT_PAGE = 0xFFFFF000;
constexpr uint32_t PAGE = 0x1000;
constexpr uint32_t DOS_SEGMENT_SIZE = 0x10000;
constexpr uint32_t RUN_UNTIL = 0xFFFFFFFF; // the engine needs an end address; no program has it

// Reads the current instruction pointer, as the messages show it.
static uint32_t current_pc(uc_engine *uc) {
    uint32_t eip = 0;
    uc_reg_read(uc, UC_X86_REG_EIP, &eip);
    return eip;
}

// The linear address of offset off in the code segment: in real mode the segment's base is
// cs*16; the Corvex segments are flat.
static uint32_t code_address(uc_engine *uc, bool dos, uint32_t off) {
    if (!dos) return off;
    uint32_t cs = 0;
    uc_reg_read(uc, UC_X86_REG_CS, &cs);
    return ((cs & 0xFFFF) << 4) + (off & 0xFFFF);
}

// Reads guest memory; false where nothing is mapped.
static bool read_bytes(uc_engine *uc, uint64_t addr, void *buf, size_t n) {
    return uc_mem_read(uc, addr, buf, n) == UC_ERR_OK;
}

// v in hexadecimal with a 0x prefix, as the messages show addresses.
static std::string hex(uint64_t v) {
    char buf[32];
    snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}

void stop_machine(machine *m, int status, const std::string &what, uint32_t pc) {
    if (m->stopped) return;
    m->stopped = true;
    m->status = status;
    if (!what.empty()) m->message = what + " at eip " + hex(pc);
    m->what = what;
    m->has_eip = !what.empty();
    m->eip = pc;
    if (m->uc) uc_emu_stop(m->uc);
}

void act_on_call(machine *m, const call_result &res, uint32_t at) {
    switch (res.action) {
    case call_action::resume: return;
    case call_action::exit: stop_machine(m, res.status, "", 0); return;
    case call_action::unsupported: stop_machine(m, RUN_BAD_SYSCALL, res.what, at); return;
    case call_action::fault: stop_machine(m, RUN_FAULT, res.what, at); return;
    case call_action::output_failed: stop_machine(m, RUN_OUTPUT, "", 0); return;
    }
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

// Whether the instruction at linear address at is a div or idiv, the only instructions that
// raise a divide error.
static bool is_divide(uc_engine *uc, uint32_t at) {
    uint8_t b[6] = {};
    if (!read_bytes(uc, at, b, sizeof b) && !read_bytes(uc, at, b, 2)) return false;
    int i = 0;
    while (i < 4 && (b[i] == 0x66 || b[i] == 0x67 || b[i] == 0xF0 || b[i] == 0xF2 || b[i] == 0xF3 ||
                     b[i] == 0x26 || b[i] == 0x2E || b[i] == 0x36 || b[i] == 0x3E || b[i] == 0x64 ||
                     b[i] == 0x65))
        i++;
    return (b[i] == 0xF6 || b[i] == 0xF7) && ((b[i + 1] >> 3) & 7) >= 6;
}

// The hook sees both int instructions (eip past them) and CPU exceptions (eip on the faulting
// instruction). The machine has no interrupt controller, so vectors from 32 up come only from
// int instructions, and vector 3 only from int3 or int 3. A divide error is told by the div at
// eip; any other low vector is an exception unless an int of that vector precedes eip.
static bool is_cpu_exception(machine *m, uint32_t intno, uint32_t pc) {
    if (intno >= 32 || intno == 3) return false;
    if (intno == 0) return is_divide(m->uc, code_address(m->uc, m->dos, pc));
    uint8_t b[2];
    if (pc < 2 || !read_bytes(m->uc, code_address(m->uc, m->dos, pc - 2), b, 2)) return true;
    return !(b[0] == 0xCD && b[1] == intno);
}

// Guest memory for the system calls.
static bool guest_read(void *ctx, uint32_t addr, void *buf, size_t n) {
    return uc_mem_read(static_cast<uc_engine *>(ctx), addr, buf, n) == UC_ERR_OK;
}

static bool guest_write(void *ctx, uint32_t addr, const void *buf, size_t n) {
    return uc_mem_write(static_cast<uc_engine *>(ctx), addr, buf, n) == UC_ERR_OK;
}

static const uc_x86_reg CALL_REGS[] = {UC_X86_REG_EAX,    UC_X86_REG_EBX, UC_X86_REG_ECX,
                                       UC_X86_REG_EDX,    UC_X86_REG_ESI, UC_X86_REG_EDI,
                                       UC_X86_REG_EFLAGS, UC_X86_REG_DS};

// The registers a system call reads and writes, in the order of guest_regs.
static guest_regs read_call_regs(uc_engine *uc) {
    uint32_t v[8] = {};
    for (int i = 0; i < 8; i++) uc_reg_read(uc, CALL_REGS[i], &v[i]);
    return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
}

static void write_call_regs(uc_engine *uc, const guest_regs &r) {
    const uint32_t v[7] = {r.eax, r.ebx, r.ecx, r.edx, r.esi, r.edi, r.eflags};
    for (int i = 0; i < 7; i++) uc_reg_write(uc, CALL_REGS[i], &v[i]);
}

// Serves an int instruction as a system call of the target, or ends the run with a fault or an
// unsupported-interrupt report; the call's result alone decides what happens.
static void hook_interrupt(uc_engine *uc, uint32_t intno, void *data) {
    machine *m = static_cast<machine *>(data);
    uint32_t pc = current_pc(uc);
    if (is_cpu_exception(m, intno, pc)) {
        stop_machine(m, RUN_FAULT, exception_name(intno), pc);
        return;
    }
    uint8_t b = 0;
    bool one_byte = intno == 3 && pc >= 1 &&
                    read_bytes(uc, code_address(uc, m->dos, pc - 1), &b, 1) && b == 0xCC;
    uint32_t at = pc - (one_byte ? 1 : 2); // the int instruction itself
    bool served = m->dos ? intno == 0x20 || intno == 0x21 : intno == 0x40;
    if (!served) {
        stop_machine(m, RUN_BAD_SYSCALL, "unsupported interrupt " + hex(intno), at);
        return;
    }
    guest_regs r = read_call_regs(uc);
    guest_memory mem = {guest_read, guest_write, uc};
    call_result res = m->dos ? dos_call(m->con, intno, &r, mem) : corvex_call(m->con, &r, mem);
    if (res.action == call_action::resume)
        write_call_regs(uc, r);
    else
        act_on_call(m, res, at);
}

// Ends the run on any access outside the mapped memory (or against its protection).
static bool hook_bad_memory(uc_engine *uc, uc_mem_type type, uint64_t addr, int size, int64_t,
                            void *data) {
    machine *m = static_cast<machine *>(data);
    const char *what = "access";
    if (type == UC_MEM_READ_UNMAPPED || type == UC_MEM_READ_PROT) what = "read";
    if (type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT) what = "write";
    if (type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT) what = "instruction fetch";
    stop_machine(m, RUN_FAULT,
                 std::string(what) + " of " + std::to_string(size) + " bytes at " + hex(addr) +
                     ", outside the program's memory",
                 current_pc(uc));
    return false;
}

// Ends the run on an encoding the CPU does not know.
static bool hook_invalid_insn(uc_engine *uc, void *data) {
    stop_machine(static_cast<machine *>(data), RUN_FAULT, "invalid instruction", current_pc(uc));
    return false;
}

// in and out have no devices behind them, and a ring-3 program may not use them at all.
static uint32_t hook_in(uc_engine *uc, uint32_t port, int, void *data) {
    stop_machine(static_cast<machine *>(data), RUN_FAULT,
                 "port input from " + hex(port) + " (privileged instruction)", current_pc(uc));
    return 0;
}

static void hook_out(uc_engine *uc, uint32_t port, int, uint32_t, void *data) {
    stop_machine(static_cast<machine *>(data), RUN_FAULT,
                 "port output to " + hex(port) + " (privileged instruction)", current_pc(uc));
}

// With --trace: each time the program reaches the first instruction of a statement, its line.
static void hook_trace(uc_engine *, uint64_t addr, uint32_t, void *data) {
    machine *m = static_cast<machine *>(data);
    const std::vector<uint32_t> &starts = m->trace_map->statement_starts;
    auto it = std::lower_bound(starts.begin(), starts.end(), static_cast<uint32_t>(addr));
    if (it == starts.end() || *it != addr) return;
    fprintf(m->trace_out, "%s:%u\n", m->trace_map->bas.c_str(),
            m->trace_map->statement_lines[static_cast<size_t>(it - starts.begin())]);
}

// Installs every hook of the run; false when the emulator refuses one.
static bool add_hooks(machine *m) {
    uc_hook h;
    if (m->trace_map && !m->trace_map->statement_starts.empty() &&
        uc_hook_add(m->uc, &h, UC_HOOK_CODE, reinterpret_cast<void *>(hook_trace), m,
                    m->trace_map->statement_starts.front(),
                    m->trace_map->statement_starts.back()) != UC_ERR_OK)
        return false;
    bool ok = uc_hook_add(m->uc, &h, UC_HOOK_INTR, reinterpret_cast<void *>(hook_interrupt), m, 1,
                          0) == UC_ERR_OK;
    ok = ok && uc_hook_add(m->uc, &h, UC_HOOK_MEM_INVALID,
                           reinterpret_cast<void *>(hook_bad_memory), m, 1, 0) == UC_ERR_OK;
    ok = ok && uc_hook_add(m->uc, &h, UC_HOOK_INSN_INVALID,
                           reinterpret_cast<void *>(hook_invalid_insn), m, 1, 0) == UC_ERR_OK;
    ok = ok && uc_hook_add(m->uc, &h, UC_HOOK_INSN, reinterpret_cast<void *>(hook_in), m, 1, 0,
                           UC_X86_INS_IN) == UC_ERR_OK;
    ok = ok && uc_hook_add(m->uc, &h, UC_HOOK_INSN, reinterpret_cast<void *>(hook_out), m, 1, 0,
                           UC_X86_INS_OUT) == UC_ERR_OK;
    return ok;
}

// A flat segment descriptor with the given access byte.
static uint64_t descriptor(uint8_t access) {
    // base 0, limit 0xFFFFF in pages (4 GiB), 32-bit; the accessed bit is preset so loading a
    // segment never writes the table
    return 0xFFFFull | (uint64_t(access | 1) << 40) | (0xFull << 48) | (0xCull << 52);
}

// Enters ring 3 with flat segments at the header's entry point and stack.
static bool enter_user_mode(machine *m, uint32_t entry, uint32_t stack) {
    uc_engine *uc = m->uc;
    uint64_t gdt[5] = {0, descriptor(0x9A), descriptor(0x92), descriptor(0xFA), descriptor(0xF2)};
    const uint32_t kernel_cs = 0x08, kernel_ss = 0x10, user_cs = 0x1B, user_ds = 0x23;
    if (uc_mem_map_ptr(uc, GDT_PAGE, PAGE, UC_PROT_READ | UC_PROT_EXEC, m->gdt_page) != UC_ERR_OK)
        return false;
    uc_mem_write(uc, GDT_PAGE, gdt, sizeof gdt);
    const uint8_t iret = 0xCF;
    const uint64_t trampoline = GDT_PAGE + 0x800;
    uc_mem_write(uc, trampoline, &iret, 1);
    uint32_t frame[5] = {entry, user_cs, 0x202, stack, user_ds};
    uint32_t kernel_esp = static_cast<uint32_t>(GDT_PAGE + 0xF00);
    uc_mem_write(uc, kernel_esp, frame, sizeof frame);
    uc_x86_mmr gdtr = {0, GDT_PAGE, sizeof gdt - 1, 0};
    bool ok = uc_reg_write(uc, UC_X86_REG_GDTR, &gdtr) == UC_ERR_OK &&
              uc_reg_write(uc, UC_X86_REG_SS, &kernel_ss) == UC_ERR_OK &&
              uc_reg_write(uc, UC_X86_REG_CS, &kernel_cs) == UC_ERR_OK &&
              uc_reg_write(uc, UC_X86_REG_DS, &user_ds) == UC_ERR_OK &&
              uc_reg_write(uc, UC_X86_REG_ES, &user_ds) == UC_ERR_OK &&
              uc_reg_write(uc, UC_X86_REG_FS, &user_ds) == UC_ERR_OK &&
              uc_reg_write(uc, UC_X86_REG_GS, &user_ds) == UC_ERR_OK &&
              uc_reg_write(uc, UC_X86_REG_ESP, &kernel_esp) == UC_ERR_OK;
    ok = ok && uc_emu_start(uc, trampoline, entry, 0, 1) == UC_ERR_OK;
    // the engine may keep a translation of the entry made to stop there; the program's own run
    // must start with a fresh one (an entry point of 0 otherwise stopped at once)
    uc_ctl_remove_cache(uc, entry, uint64_t(entry) + 1);
    uint32_t cs = 0;
    uc_reg_read(uc, UC_X86_REG_CS, &cs);
    ok = ok && current_pc(uc) == entry && cs == user_cs;
    // readable, so that the program can reload its own selectors; never writable or executable
    return uc_mem_protect(uc, GDT_PAGE, PAGE, UC_PROT_READ) == UC_ERR_OK && ok;
}

// The emulator maps whole 4 KiB pages.
static uint32_t round_to_page(uint32_t n) {
    return (n + PAGE - 1) & ~(PAGE - 1);
}

// Host memory for the guest: page-aligned and zeroed, so that the engine can use it in place
// and a renewed engine finds it as the program left it.
static uint8_t *alloc_guest(uint32_t size) {
    void *p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t *>(p);
}

// Opens an engine for the target over the guest memory, with every hook installed.
static bool open_engine(machine *m) {
    if (uc_open(UC_ARCH_X86, m->dos ? UC_MODE_16 : UC_MODE_32, &m->uc) != UC_ERR_OK) {
        m->uc = nullptr;
        return false;
    }
    return uc_mem_map_ptr(m->uc, 0, m->memory_size, UC_PROT_ALL, m->memory) == UC_ERR_OK &&
           add_hooks(m);
}

// Maps the header's memory and loads the file at 0; h is the header.
static setup_result load_corvex(machine *m, const std::vector<uint8_t> &image, corvex_header *h,
                                std::string *why) {
    *why = check_corvex_image(image, h);
    if (!why->empty()) return setup_result::bad_image;
    m->memory_size = round_to_page(h->memory_size);
    m->memory = alloc_guest(m->memory_size);
    m->gdt_page = alloc_guest(PAGE);
    if (!m->memory || !m->gdt_page) return setup_result::emulator_failed;
    memcpy(m->memory, image.data(), image.size());
    return setup_result::ready;
}

// Opens the emulator over the loaded image and enters the program.
static setup_result enter_corvex(machine *m, const corvex_header &h) {
    if (!open_engine(m) || !enter_user_mode(m, h.entry, h.stack))
        return setup_result::emulator_failed;
    return setup_result::ready;
}

// One 64 KiB segment at 0: the program segment prefix with int 0x20 at 0, the image at 0x100.
static setup_result setup_dos(machine *m, const std::vector<uint8_t> &image, uint32_t *start,
                              std::string *why) {
    *why = check_dos_image(image);
    if (!why->empty()) return setup_result::bad_image;
    m->memory_size = DOS_SEGMENT_SIZE;
    m->memory = alloc_guest(m->memory_size);
    if (!m->memory) return setup_result::emulator_failed;
    m->memory[0] = 0xCD; // int 0x20
    m->memory[1] = 0x20;
    if (!image.empty()) memcpy(m->memory + 0x100, image.data(), image.size());
    if (!open_engine(m)) return setup_result::emulator_failed;
    uint32_t zero = 0, sp = 0xFFFE;
    bool ok = true;
    for (uc_x86_reg r : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS})
        ok = ok && uc_reg_write(m->uc, r, &zero) == UC_ERR_OK;
    ok = ok && uc_reg_write(m->uc, UC_X86_REG_ESP, &sp) == UC_ERR_OK;
    if (!ok) return setup_result::emulator_failed;
    *start = 0x100;
    return setup_result::ready;
}

static const uc_x86_reg SAVED_REGS[] = {
    UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX,    UC_X86_REG_ESI,
    UC_X86_REG_EDI, UC_X86_REG_EBP, UC_X86_REG_ESP, UC_X86_REG_EFLAGS, UC_X86_REG_DS,
    UC_X86_REG_ES,  UC_X86_REG_FS,  UC_X86_REG_GS,  UC_X86_REG_SS,     UC_X86_REG_CS,
};
constexpr int SAVED_COUNT = sizeof SAVED_REGS / sizeof SAVED_REGS[0];

// Opens a fresh engine over the guest memory with the registers v (in the order of SAVED_REGS)
// and eip: the general registers and eflags as they are, the Corvex segments through ring 3.
static bool open_engine_at(machine *m, const uint32_t *v, uint32_t eip) {
    if (!open_engine(m)) return false;
    int first_segment = 9;
    if (!m->dos) {
        if (!enter_user_mode(m, eip, v[7])) return false;
        first_segment = 13;          // ss and cs are the user's flat ones again
        for (int i = 9; i < 13; i++) // ds, es, fs, gs: the program's own selectors or null
            uc_reg_write(m->uc, SAVED_REGS[i], &v[i]);
    }
    for (int i = 0; i < SAVED_COUNT; i++)
        if (i < 9 || i >= first_segment) uc_reg_write(m->uc, SAVED_REGS[i], &v[i]);
    uc_reg_write(m->uc, UC_X86_REG_EIP, &eip);
    return true;
}

// Replaces the engine by a fresh one with the same memory and registers. Code that rewrites
// itself makes the engine translate it again on every pass, and its translation cache grows
// until host memory runs out; emptying the cache in place costs as much as the whole cache, so
// a new engine is cheaper. The x87 and SSE registers are not carried over.
static bool renew_engine(machine *m) {
    uint32_t v[SAVED_COUNT] = {};
    for (int i = 0; i < SAVED_COUNT; i++) uc_reg_read(m->uc, SAVED_REGS[i], &v[i]);
    uint32_t eip = current_pc(m->uc);
    uc_close(m->uc);
    return open_engine_at(m, v, eip);
}

// Whether a run that stopped quietly stopped on a real-mode hlt, which halts with eip past it.
static bool stopped_on_hlt(machine *m) {
    uint32_t pc = current_pc(m->uc);
    uint8_t b = 0;
    return m->dos && pc >= 1 && read_bytes(m->uc, code_address(m->uc, true, pc - 1), &b, 1) &&
           b == 0xF4;
}

// The host memory the process holds now, in bytes, or 0 when it cannot be read. The file stays
// open, since it is read between every two slices.
static uint64_t resident_bytes() {
    static int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    char buf[128];
    ssize_t n = fd < 0 ? -1 : pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) return 0;
    buf[n] = 0;
    unsigned long long size = 0, rss = 0;
    if (sscanf(buf, "%llu %llu", &size, &rss) != 2) return 0;
    return rss * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// The budget's message, the same on both engines.
static std::string budget_used_up(uint64_t max_insns) {
    return "instruction budget of " + std::to_string(max_insns) + " used up";
}

// Runs the program in slices of instructions; between slices the host memory the run holds is
// checked, and past the bound the engine is renewed.
// budget is the whole run's, for the message; max_insns what is left of it.
static void run_slices(machine *m, uint32_t start, uint64_t max_insns, uint64_t budget,
                       uint64_t memory_bound) {
    uint64_t left = max_insns, begin = start, slice = RUN_SLICE_FIRST;
    uint64_t held = memory_bound ? resident_bytes() : 0;
    while (!m->stopped) {
        uint64_t n = left < slice ? left : slice;
        uc_err err = uc_emu_start(m->uc, begin, RUN_UNTIL, 0, n);
        if (m->stopped) return;
        uint32_t pc = current_pc(m->uc);
        if (err != UC_ERR_OK) {
            stop_machine(m, RUN_FAULT, std::string("emulation stopped: ") + uc_strerror(err), pc);
            return;
        }
        if (!m->dos && pc == RUN_UNTIL) { // the engine stops there before fetching
            stop_machine(m, RUN_FAULT,
                         "instruction fetch of 1 bytes at " + hex(pc) +
                             ", outside the program's memory",
                         pc);
            return;
        }
        if (stopped_on_hlt(m)) {
            stop_machine(m, RUN_FAULT, "hlt instruction", pc - 1);
            return;
        }
        left -= n;
        if (left == 0) {
            stop_machine(m, RUN_BUDGET, budget_used_up(budget), pc);
            return;
        }
        if (memory_bound) {
            uint64_t now = resident_bytes();
            slice = now > held + SLICE_GROWTH_LIMIT ? std::max(slice / 4, RUN_SLICE_MIN)
                                                    : std::min(slice * 2, RUN_SLICE_MAX);
            if (now > memory_bound &&
                (!renew_engine(m) || (now = resident_bytes()) > memory_bound)) {
                stop_machine(m, RUN_INTERNAL, "out of memory in the emulator", pc);
                return;
            }
            held = now;
        }
        begin = code_address(m->uc, m->dos, pc); // the engine starts from a linear address
    }
}

// The return address of the routine the program is in, as the calling convention leaves it:
// the caller set ebp to esp just before its call, so the call pushed it at ebp-4 (a 16-bit one
// at ebp-2 in real mode, where the stack segment's base applies).
static bool read_caller(machine *m, uint32_t *addr) {
    if (!m->uc) { // the hardware engine ran the program to its end
        uint32_t at = m->last_ebp - 4u;
        if (at > m->memory_size || m->memory_size - at < 4) return false;
        memcpy(addr, m->memory + at, 4);
        return true;
    }
    uint32_t ebp = 0, ss = 0;
    uc_reg_read(m->uc, UC_X86_REG_EBP, &ebp);
    if (!m->dos) return read_bytes(m->uc, ebp - 4u, addr, 4);
    uint16_t ip = 0;
    uc_reg_read(m->uc, UC_X86_REG_SS, &ss);
    bool ok = read_bytes(m->uc, ((ss & 0xFFFF) << 4) + ((ebp - 2) & 0xFFFF), &ip, 2);
    *addr = ip;
    return ok;
}

// Closes the engine and frees the guest memory.
static void release(machine *m) {
    if (m->uc) uc_close(m->uc);
    if (m->memory) munmap(m->memory, m->memory_size);
    if (m->gdt_page) munmap(m->gdt_page, PAGE);
    m->uc = nullptr;
}

// Whether the run goes to the hardware engine first: real mode and --trace are the emulator's
// alone, and so is an exact budget unless the hardware engine was asked for.
static bool wants_hardware(const run_options &opt) {
    if (opt.dos || opt.trace || opt.engine == engine_choice::emulator) return false;
    return opt.engine == engine_choice::hardware || (!opt.exact_budget && kvm_native());
}

// Runs the loaded Corvex program on the hardware engine, and hands whatever ended it there
// other than a system call to the emulator, which runs it again from the same registers.
// Returns false when no virtual machine could be made, so that the emulator runs it all.
static bool run_on_hardware(machine *m, const corvex_header &h, const run_options &opt,
                            std::string *why) {
    cpu_state s = {};
    const uint64_t ns_per_insn = 1000000000 / KVM_INSNS_PER_SECOND;
    uint64_t ns =
        opt.max_insns > UINT64_MAX / ns_per_insn ? UINT64_MAX : opt.max_insns * ns_per_insn;
    ns = std::max(KVM_MIN_NS, ns);
    kvm_end end = kvm_execute(m, h.entry, h.stack, ns, &s, why);
    m->last_ebp = s.ebp;
    switch (end) {
    case kvm_end::unavailable: return false;
    case kvm_end::stopped: return true;
    case kvm_end::failed:
        stop_machine(m, RUN_INTERNAL, "", 0);
        m->message = "the hardware engine failed: " + *why;
        return true;
    case kvm_end::time_up:
        stop_machine(m, RUN_BUDGET, budget_used_up(opt.max_insns), s.eip);
        return true;
    case kvm_end::handed_over: break;
    }
    const uint32_t v[SAVED_COUNT] = {s.eax,    s.ebx, s.ecx, s.edx, s.esi, s.edi, s.ebp, s.esp,
                                     s.eflags, s.ds,  s.es,  s.fs,  s.gs,  0x23,  0x1B};
    if (!open_engine_at(m, v, s.eip)) {
        stop_machine(m, RUN_INTERNAL, "", 0);
        return true;
    }
    uint64_t used = kvm_used_ns() / ns_per_insn;
    run_slices(m, s.eip, used < opt.max_insns ? opt.max_insns - used : 1, opt.max_insns,
               opt.memory_bound);
    return true;
}

// Loads the Corvex program and runs it: on the hardware engine first where the run wants it,
// else, or when no virtual machine can be made, on the emulator from the entry point.
static setup_result run_corvex(machine *m, const std::vector<uint8_t> &image,
                               const run_options &opt, std::string *why) {
    corvex_header h = {};
    setup_result setup = load_corvex(m, image, &h, why);
    if (setup != setup_result::ready) return setup;
    if (wants_hardware(opt)) {
        if (run_on_hardware(m, h, opt, why)) return setup_result::ready;
        if (opt.engine == engine_choice::hardware) return setup_result::hardware_refused;
    }
    setup = enter_corvex(m, h);
    if (setup == setup_result::ready)
        run_slices(m, h.entry, opt.max_insns, opt.max_insns, opt.memory_bound);
    return setup;
}

// Loads the DOS program and runs it on the emulator.
static setup_result run_dos(machine *m, const std::vector<uint8_t> &image, const run_options &opt,
                            std::string *why) {
    uint32_t start = 0;
    setup_result setup = setup_dos(m, image, &start, why);
    if (setup == setup_result::ready)
        run_slices(m, start, opt.max_insns, opt.max_insns, opt.memory_bound);
    return setup;
}

run_outcome run_image(const std::vector<uint8_t> &image, const run_options &opt, console *con) {
    machine m;
    m.dos = opt.dos;
    m.con = con;
    if (opt.trace && opt.map) {
        m.trace_map = opt.map;
        m.trace_out = fdopen(dup(opt.trace_fd), "w");
        if (!m.trace_out) m.trace_map = nullptr;
    }
    std::string why;
    setup_result setup = opt.dos ? run_dos(&m, image, opt, &why) : run_corvex(&m, image, opt, &why);
    if (m.trace_out) fclose(m.trace_out);
    switch (setup) {
    case setup_result::ready: break;
    case setup_result::bad_image: release(&m); return {RUN_BAD_IMAGE, "invalid image: " + why};
    case setup_result::hardware_refused:
        release(&m);
        return {RUN_INTERNAL, "the hardware engine cannot be used: " + why};
    case setup_result::emulator_failed:
        release(&m);
        return {RUN_INTERNAL, "the emulator could not be set up"};
    }
    if (m.status != RUN_OUTPUT && !console_flush(con)) m.status = RUN_OUTPUT;
    run_outcome out = {m.status, m.message, m.what, m.has_eip, m.eip};
    out.has_caller = m.has_eip && read_caller(&m, &out.caller);
    release(&m);
    return out;
}
