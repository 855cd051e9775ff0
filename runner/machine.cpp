// The emulated machine: memory and CPU state for each target, the hooks that turn interrupts,
// exceptions and bad accesses into outcomes, and the run itself.
//
// A Corvex application runs in 32-bit protected mode at privilege level 3, so that the CPU
// itself refuses privileged instructions (cli, hlt, ...) with a general protection fault. The
// descriptor table needed to get there is mapped only for the one iret that enters ring 3.

#include "runner.h"
#include "syscalls.h"

#include <cstring>
#include <unicorn/unicorn.h>

constexpr uint64_t GDT_PAGE = 0xFFFFF000;
constexpr uint32_t PAGE = 0x1000;
constexpr uint32_t DOS_SEGMENT_SIZE = 0x10000;

// Reads the current instruction pointer as a linear address (code segments have base 0).
static uint32_t current_pc(uc_engine *uc) {
    uint32_t eip = 0;
    uc_reg_read(uc, UC_X86_REG_EIP, &eip);
    return eip;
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

// Ends the run with status and a message that names the eip.
void stop_machine(machine *m, int status, const std::string &what, uint32_t pc) {
    if (m->stopped) return;
    m->stopped = true;
    m->status = status;
    if (!what.empty()) m->message = what + " at eip " + hex(pc);
    uc_emu_stop(m->uc);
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

// The hook sees both int instructions (eip already past them) and CPU exceptions (eip on the
// faulting instruction); the bytes before eip tell an int n from an exception.
static bool is_software_interrupt(uc_engine *uc, uint32_t intno, uint32_t pc) {
    uint8_t b[2];
    if (intno == 3 && pc >= 1 && read_bytes(uc, pc - 1, b, 1) && b[0] == 0xCC) return true;
    if (pc < 2 || !read_bytes(uc, pc - 2, b, 2)) return false;
    return b[0] == 0xCD && b[1] == intno;
}

// Serves an int instruction as a system call of the target, or ends the run with a fault or an
// unsupported-interrupt report.
static void hook_interrupt(uc_engine *uc, uint32_t intno, void *data) {
    machine *m = static_cast<machine *>(data);
    uint32_t pc = current_pc(uc);
    if (!is_software_interrupt(uc, intno, pc)) {
        stop_machine(m, RUN_FAULT, exception_name(intno), pc);
        return;
    }
    uint32_t at = intno == 3 ? pc - 1 : pc - 2;
    if (m->dos ? dos_interrupt(m, intno) : corvex_interrupt(m, intno)) return;
    if (!m->stopped) stop_machine(m, RUN_BAD_SYSCALL, "unsupported interrupt " + hex(intno), at);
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

// Installs every hook of the run; false when the emulator refuses one.
static bool add_hooks(machine *m) {
    uc_hook h;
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
    if (uc_mem_map(uc, GDT_PAGE, PAGE, UC_PROT_READ | UC_PROT_EXEC) != UC_ERR_OK) return false;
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
    uint32_t cs = 0;
    uc_reg_read(uc, UC_X86_REG_CS, &cs);
    ok = ok && current_pc(uc) == entry && cs == user_cs;
    return uc_mem_unmap(uc, GDT_PAGE, PAGE) == UC_ERR_OK && ok;
}

// The emulator maps whole 4 KiB pages.
static uint32_t round_to_page(uint32_t n) {
    return (n + PAGE - 1) & ~(PAGE - 1);
}

// Maps the header's memory, loads the file at 0 and enters the program.
static std::string setup_corvex(machine *m, const std::vector<uint8_t> &image, uint32_t *start) {
    corvex_header h;
    std::string why = check_corvex_image(image, &h);
    if (!why.empty()) return why;
    if (uc_open(UC_ARCH_X86, UC_MODE_32, &m->uc) != UC_ERR_OK) return "!";
    if (uc_mem_map(m->uc, 0, round_to_page(h.memory_size), UC_PROT_ALL) != UC_ERR_OK ||
        uc_mem_write(m->uc, 0, image.data(), image.size()) != UC_ERR_OK ||
        !enter_user_mode(m, h.entry, h.stack))
        return "!";
    *start = h.entry;
    return "";
}

// One 64 KiB segment at 0: the program segment prefix with int 0x20 at 0, the image at 0x100.
static std::string setup_dos(machine *m, const std::vector<uint8_t> &image, uint32_t *start) {
    std::string why = check_dos_image(image);
    if (!why.empty()) return why;
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &m->uc) != UC_ERR_OK) return "!";
    const uint8_t psp_exit[2] = {0xCD, 0x20};
    uint32_t zero = 0, sp = 0xFFFE;
    bool ok = uc_mem_map(m->uc, 0, DOS_SEGMENT_SIZE, UC_PROT_ALL) == UC_ERR_OK &&
              uc_mem_write(m->uc, 0, psp_exit, 2) == UC_ERR_OK &&
              uc_mem_write(m->uc, 0x100, image.data(), image.size()) == UC_ERR_OK;
    for (uc_x86_reg r : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS})
        ok = ok && uc_reg_write(m->uc, r, &zero) == UC_ERR_OK;
    ok = ok && uc_reg_write(m->uc, UC_X86_REG_ESP, &sp) == UC_ERR_OK;
    if (!ok) return "!";
    *start = 0x100;
    return "";
}

// Why uc_emu_start returned when no hook stopped it: a real-mode hlt halts silently with eip
// past it; otherwise the instruction count ran out (the stop address is never reached).
static void classify_quiet_stop(machine *m, uc_err err, uint64_t max_insns) {
    uint32_t pc = current_pc(m->uc);
    if (err != UC_ERR_OK) {
        stop_machine(m, RUN_FAULT, std::string("emulation stopped: ") + uc_strerror(err), pc);
        return;
    }
    uint8_t b = 0;
    if (pc >= 1 && read_bytes(m->uc, pc - 1, &b, 1) && b == 0xF4) {
        stop_machine(m, RUN_FAULT, "hlt instruction", pc - 1);
        return;
    }
    stop_machine(m, RUN_BUDGET, "instruction budget of " + std::to_string(max_insns) + " used up",
                 pc);
}

// Loads and runs one image to its end; the outcome holds the exit status and the report.
run_outcome run_image(const std::vector<uint8_t> &image, const run_options &opt, FILE *in,
                      FILE *out) {
    machine m;
    m.dos = opt.dos;
    m.in = in;
    m.out = out;
    uint32_t start = 0;
    std::string why = opt.dos ? setup_dos(&m, image, &start) : setup_corvex(&m, image, &start);
    if (why == "!") {
        if (m.uc) uc_close(m.uc);
        return {RUN_INTERNAL, "the emulator could not be set up"};
    }
    if (!why.empty()) {
        if (m.uc) uc_close(m.uc);
        return {RUN_BAD_IMAGE, "invalid image: " + why};
    }
    if (!add_hooks(&m)) {
        uc_close(m.uc);
        return {RUN_INTERNAL, "the emulator could not be set up"};
    }
    uc_err err = uc_emu_start(m.uc, start, 0xFFFFFFFFull, 0, opt.max_insns);
    if (!m.stopped) classify_quiet_stop(&m, err, opt.max_insns);
    fflush(out);
    uc_close(m.uc);
    return {m.status, m.message};
}
