// System calls: int 0x40 for Corvex applications (function in eax), int 0x21 and int 0x20 for
// DOS programs (function in ah). The debug board and the DOS console are stdin and stdout.

#include "syscalls.h"
#include "runner.h"

#include <unicorn/unicorn.h>

// A register of the guest, and setting one.
static uint32_t reg(machine *m, uc_x86_reg r) {
    uint32_t v = 0;
    uc_reg_read(m->uc, r, &v);
    return v;
}

static void set_reg(machine *m, uc_x86_reg r, uint32_t v) {
    uc_reg_write(m->uc, r, &v);
}

// The pc of the int instruction being served (eip is already past its two bytes).
static uint32_t call_site(machine *m) {
    return reg(m, UC_X86_REG_EIP) - 2;
}

// The next input byte, or -1 at end of input; output written so far is shown first, so that a
// prompt appears before the program waits.
static int read_input(machine *m) {
    fflush(m->out);
    return fgetc(m->in);
}

// int 0x40: the function in eax, its argument in ebx (and the byte to write in cl).
bool corvex_interrupt(machine *m, uint32_t intno) {
    if (intno != 0x40) return false;
    uint32_t eax = reg(m, UC_X86_REG_EAX), ebx = reg(m, UC_X86_REG_EBX);
    if (eax == 0xFFFFFFFF) {
        stop_machine(m, 0, "", 0);
        return true;
    }
    if (eax == 63 && ebx == 1) {
        fputc(static_cast<int>(reg(m, UC_X86_REG_ECX) & 0xFF), m->out);
        return true;
    }
    if (eax == 63 && ebx == 2) {
        int c = read_input(m);
        set_reg(m, UC_X86_REG_EAX, c == EOF ? 0 : static_cast<uint32_t>(c));
        set_reg(m, UC_X86_REG_EBX, c == EOF ? 0 : 1);
        return true;
    }
    if (eax == 5) {
        m->clock += ebx; // a virtual clock: waiting costs no real time
        return true;
    }
    if (eax == 26 && ebx == 9) {
        set_reg(m, UC_X86_REG_EAX, m->clock);
        return true;
    }
    stop_machine(m, RUN_BAD_SYSCALL,
                 "unsupported system call eax=" + std::to_string(eax) +
                     " ebx=" + std::to_string(ebx),
                 call_site(m));
    return true;
}

// int 0x20 ends the program; int 0x21 serves the function in ah.
bool dos_interrupt(machine *m, uint32_t intno) {
    if (intno == 0x20) {
        stop_machine(m, 0, "", 0);
        return true;
    }
    if (intno != 0x21) return false;
    uint32_t eax = reg(m, UC_X86_REG_EAX);
    uint32_t ah = (eax >> 8) & 0xFF;
    if (ah == 0x4C) {
        stop_machine(m, static_cast<int>(eax & 0xFF), "", 0);
        return true;
    }
    if (ah == 0x02) {
        fputc(static_cast<int>(reg(m, UC_X86_REG_EDX) & 0xFF), m->out);
        return true;
    }
    if (ah == 0x08) {
        int c = read_input(m);
        set_reg(m, UC_X86_REG_EAX,
                (eax & 0xFFFFFF00u) | (c == EOF ? 0u : static_cast<uint32_t>(c)));
        return true;
    }
    stop_machine(m, RUN_BAD_SYSCALL, "unsupported DOS function ah=" + std::to_string(ah),
                 call_site(m));
    return true;
}
