// The native engine's call path, timed: 10^6 console calls of a PRINTSTR-like loop, each run of
// the path going from one call to the next, beside the same loop on Unicorn serving each call
// in its interrupt hook, as the emulator does. Prints nanoseconds per call (the best of RUNS);
// nothing is asserted. Usage: call_path_bench [CALLS]

#include "engines/call_path.h"

#include <unicorn/unicorn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t MEM_SIZE = 0x10000, STACK_TOP = 0xFF00;
constexpr int RUNS = 5;

// The loop, at address 0: PRINTSTR's inner loop over a text of 14 bytes, started again at its
// end, with the library's putc.
const uint8_t LOOP[] = {
    0xBE, 0x25, 0x00, 0x00, 0x00, // 00 start: mov esi,text
    0x0F, 0xB6, 0x0E,             // 05 next: movzx ecx,byte [esi]
    0x85, 0xC9,                   // 08 test ecx,ecx
    0x74, 0xF4,                   // 0a jz start
    0xE8, 0x03, 0x00, 0x00, 0x00, // 0c call putc
    0x46,                         // 11 inc esi
    0xEB, 0xF1,                   // 12 jmp next
    0x50, 0x53,                   // 14 putc: push eax; push ebx
    0xB8, 0x3F, 0x00, 0x00, 0x00, // 16 mov eax,63
    0xBB, 0x01, 0x00, 0x00, 0x00, // 1b mov ebx,1
    0xCD, 0x40,                   // 20 int 0x40
    0x5B, 0x58, 0xC3,             // 22 pop ebx; pop eax; ret
    'H',  'e',  'l',  'l',  'o',  ',', ' ', 'w', 'o', 'r', 'l', 'd', '!', '\n', 0, // 25 text
};

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

std::vector<uint8_t> loop_memory() {
    std::vector<uint8_t> mem(MEM_SIZE);
    memcpy(mem.data(), LOOP, sizeof LOOP);
    return mem;
}

// Seconds for calls calls on the path; *insns counts the instructions it ran, *sum the bytes
// written (so that the service cannot be left out).
double time_path(unsigned calls, unsigned long *insns, unsigned long *sum) {
    std::vector<uint8_t> mem = loop_memory();
    cpu_state s{};
    s.r[ESP] = STACK_TOP;
    s.eflags = 0x202;
    *insns = *sum = 0;
    auto t = std::chrono::steady_clock::now();
    for (unsigned n = 0; n < calls; n++) {
        unsigned done;
        if (run_call_path(&s, mem.data(), MEM_SIZE, 1000, &done) != path_end::call) {
            fprintf(stderr, "call_path_bench: the loop left the path at %x\n", s.eip);
            exit(1);
        }
        *insns += done;
        *sum += s.r[ECX] & 0xFF;
    }
    return seconds_since(t);
}

struct served {
    unsigned left;
    unsigned long sum;
};

void serve_in_hook(uc_engine *uc, uint32_t, void *data) {
    served *s = static_cast<served *>(data);
    uint32_t ecx;
    uc_reg_read(uc, UC_X86_REG_ECX, &ecx);
    s->sum += ecx & 0xFF;
    if (--s->left == 0) uc_emu_stop(uc);
}

// Seconds for calls calls on Unicorn, each served in the interrupt hook; negative when Unicorn
// cannot run the loop.
double time_unicorn(unsigned calls, unsigned long *sum) {
    uc_engine *uc;
    if (uc_open(UC_ARCH_X86, UC_MODE_32, &uc) != UC_ERR_OK) return -1;
    std::vector<uint8_t> mem = loop_memory();
    served s{calls, 0};
    uc_hook h;
    uint32_t esp = STACK_TOP;
    bool ok = uc_mem_map(uc, 0, MEM_SIZE, UC_PROT_ALL) == UC_ERR_OK &&
              uc_mem_write(uc, 0, mem.data(), MEM_SIZE) == UC_ERR_OK &&
              uc_reg_write(uc, UC_X86_REG_ESP, &esp) == UC_ERR_OK &&
              uc_hook_add(uc, &h, UC_HOOK_INTR, reinterpret_cast<void *>(serve_in_hook), &s, 1,
                          0) == UC_ERR_OK;
    auto t = std::chrono::steady_clock::now();
    ok = ok && uc_emu_start(uc, 0, MEM_SIZE, 0, 0) == UC_ERR_OK;
    double took = seconds_since(t);
    uc_close(uc);
    *sum = s.sum;
    return ok && s.left == 0 ? took : -1;
}

} // namespace

int main(int argc, char **argv) {
    unsigned calls = argc > 1 ? static_cast<unsigned>(strtoul(argv[1], nullptr, 10)) : 1000000;
    if (calls == 0) calls = 1000000;
    double path = 1e9, emulator = 1e9;
    unsigned long insns = 0, path_sum = 0, emulator_sum = 0;
    for (int run = 0; run < RUNS; run++) {
        double p = time_path(calls, &insns, &path_sum), e = time_unicorn(calls, &emulator_sum);
        if (p < path) path = p;
        if (e >= 0 && e < emulator) emulator = e;
    }
    if (path_sum != emulator_sum) fprintf(stderr, "call_path_bench: the outputs differ\n");
    printf("| %u console calls (PRINTSTR's loop) | total | per call | per instruction |\n", calls);
    printf("|---|---|---|---|\n");
    printf("| call path | %.3f s | %.0f ns | %.1f ns (%.1f instructions a call) |\n", path,
           path * 1e9 / calls, path * 1e9 / insns, static_cast<double>(insns) / calls);
    if (emulator < 1e9)
        printf("| unicorn, served in its hook | %.3f s | %.0f ns | |\n", emulator,
               emulator * 1e9 / calls);
    if (emulator < 1e9) printf("\npath / unicorn: %.2f\n", path / emulator);
    return 0;
}
