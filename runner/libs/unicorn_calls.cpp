// Unicorn's functions that the emulator engine calls, bound on the first call: a run that stays
// on the processor never opens the library.
#include "libs/libs.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <unicorn/unicorn.h>

static late_library unicorn = {"libunicorn.so.2", "libunicorn2", nullptr};

uc_err uc_open(uc_arch arch, uc_mode mode, uc_engine **uc) {
    LATE_FUNCTION(unicorn, uc_open);
    return real(arch, mode, uc);
}

uc_err uc_close(uc_engine *uc) {
    LATE_FUNCTION(unicorn, uc_close);
    return real(uc);
}

// A control's argument count is in its bits 26-29. The engine's only control, dropping the
// translated code of a range, takes two 64-bit addresses; each argument is passed on as such.
// The header's enum type holds bit fields that are none of its values, so the control is read
// and passed on as its bits: no value of the enum type is ever loaded.
uc_err uc_ctl(uc_engine *uc, uc_control_type control, ...) {
    static_assert(sizeof control == sizeof(uint32_t), "a control is 32 bits");
    typedef uc_err (*ctl_bits)(uc_engine *, uint32_t, ...);
    static const auto real = reinterpret_cast<ctl_bits>(late_function(&unicorn, "uc_ctl"));
    uint32_t bits;
    memcpy(&bits, &control, sizeof bits);
    unsigned count = (bits >> 26) & 0xF;
    va_list args;
#if defined(__clang__) // the enum is passed as the int it promotes to, which va_start takes
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#endif
    va_start(args, control);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
    uint64_t a = count > 0 ? va_arg(args, uint64_t) : 0, b = count > 1 ? va_arg(args, uint64_t) : 0;
    va_end(args);
    if (count > 2) abort(); // no control of the engine's takes more
    return count == 0 ? real(uc, bits) : count == 1 ? real(uc, bits, a) : real(uc, bits, a, b);
}

uc_err uc_emu_start(uc_engine *uc, uint64_t begin, uint64_t until, uint64_t timeout, size_t count) {
    LATE_FUNCTION(unicorn, uc_emu_start);
    return real(uc, begin, until, timeout, count);
}

uc_err uc_emu_stop(uc_engine *uc) {
    LATE_FUNCTION(unicorn, uc_emu_stop);
    return real(uc);
}

// An instruction hook names its instruction in one more argument; no other hook of the
// engine's takes one.
uc_err uc_hook_add(uc_engine *uc, uc_hook *hh, int type, void *callback, void *user_data,
                   uint64_t begin, uint64_t end, ...) {
    LATE_FUNCTION(unicorn, uc_hook_add);
    if (type != UC_HOOK_INSN) return real(uc, hh, type, callback, user_data, begin, end);
    va_list args;
    va_start(args, end);
    int insn = va_arg(args, int);
    va_end(args);
    return real(uc, hh, type, callback, user_data, begin, end, insn);
}

uc_err uc_mem_map_ptr(uc_engine *uc, uint64_t address, size_t size, uint32_t perms, void *ptr) {
    LATE_FUNCTION(unicorn, uc_mem_map_ptr);
    return real(uc, address, size, perms, ptr);
}

uc_err uc_mem_map(uc_engine *uc, uint64_t address, size_t size, uint32_t perms) {
    LATE_FUNCTION(unicorn, uc_mem_map);
    return real(uc, address, size, perms);
}

uc_err uc_mem_protect(uc_engine *uc, uint64_t address, size_t size, uint32_t perms) {
    LATE_FUNCTION(unicorn, uc_mem_protect);
    return real(uc, address, size, perms);
}

uc_err uc_mem_read(uc_engine *uc, uint64_t address, void *bytes, size_t size) {
    LATE_FUNCTION(unicorn, uc_mem_read);
    return real(uc, address, bytes, size);
}

uc_err uc_mem_write(uc_engine *uc, uint64_t address, const void *bytes, size_t size) {
    LATE_FUNCTION(unicorn, uc_mem_write);
    return real(uc, address, bytes, size);
}

uc_err uc_reg_read(uc_engine *uc, int regid, void *value) {
    LATE_FUNCTION(unicorn, uc_reg_read);
    return real(uc, regid, value);
}

uc_err uc_reg_write(uc_engine *uc, int regid, const void *value) {
    LATE_FUNCTION(unicorn, uc_reg_write);
    return real(uc, regid, value);
}

const char *uc_strerror(uc_err code) {
    LATE_FUNCTION(unicorn, uc_strerror);
    return real(code);
}
