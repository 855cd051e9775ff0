// System calls of the two targets. They see the guest only through its registers and a memory
// accessor, so they can be tested without an emulator; the interrupt hook acts on the result.
#pragma once

#include "system/console.h"

#include <cstdint>
#include <string>

struct guest_regs {
    uint32_t eax, ebx, ecx, edx, esi, edi;
    uint32_t eflags;
    uint32_t ds; // the data segment selector, for DOS buffers (ds*16 + offset)
};

// Reads or writes n bytes of guest memory at a linear address; false where nothing is mapped.
struct guest_memory {
    bool (*read)(void *ctx, uint32_t addr, void *buf, size_t n);
    bool (*write)(void *ctx, uint32_t addr, const void *buf, size_t n);
    void *ctx;
};

enum class call_action {
    resume,        // the call is served; the program goes on
    exit,          // the program ended with status
    unsupported,   // not a call the target provides; what says which
    output_failed, // writing the program's output failed (the console's write_error says why)
    fault,         // the call named memory outside the program; what says which
};

struct call_result {
    call_action action;
    int status = 0;
    std::string what = "";
};

// int 0x40 of a Corvex application: the function in eax.
call_result corvex_call(console *c, guest_regs *r, const guest_memory &mem);
// int 0x20 and int 0x21 of a DOS program: the function in ah.
call_result dos_call(console *c, uint32_t intno, guest_regs *r, const guest_memory &mem);
