// libFuzzer target for the runner's loader and system-call layer. The first byte chooses how
// the rest becomes an image: as it stands (random headers), behind a valid Corvex header
// (random code), as a sequence of system calls with random arguments, or as a DOS program.
// Every run has a small instruction budget.

#include "run/runner.h"
#include "system/console.h"
#include "system/screen.h"

#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

static int null_in;
static console_buffer out_buffer;
static console_input in_buffer;
static screen *scr; // the window calls too, with a short key script

// Unicorn 2.0 aborts while translating some invalid encodings (a far call or jmp through a
// register, among others). corvex-run survives that in a child process; here an abort inside
// the emulator jumps back to the harness, so the fuzzer goes on with the next input. The run
// is started with -handle_abrt=0, and the sanitizers end a run without abort(), so a fault of
// ours is still reported.
static sigjmp_buf emulator_abort;
static volatile sig_atomic_t in_emulator;

static void on_abort(int sig) {
    if (in_emulator) {
        in_emulator = 0;
        siglongjmp(emulator_abort, 1);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    struct sigaction sa = {};
    sa.sa_handler = on_abort;
    sigaction(SIGABRT, &sa, nullptr);
    null_in = open("/dev/null", O_RDONLY);
    scr = static_cast<screen *>(calloc(1, sizeof(screen)));
    if (null_in < 0 || !scr) abort();
    return 0;
}

static void put32(std::vector<uint8_t> &v, uint32_t x) {
    for (int i = 0; i < 4; i++) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

static std::vector<uint8_t> with_header(const uint8_t *code, size_t n, uint32_t memory) {
    std::vector<uint8_t> img = {'C', 'O', 'R', 'V', 'E', 'X', '0', '1'};
    put32(img, 1);
    put32(img, 36);
    put32(img, static_cast<uint32_t>(36 + n));
    put32(img, memory);
    put32(img, memory);
    put32(img, 0);
    put32(img, 0);
    img.insert(img.end(), code, code + n);
    return img;
}

// Each 12 input bytes become mov eax,a; mov ebx,b; mov ecx,c; int 0x40.
static std::vector<uint8_t> syscall_code(const uint8_t *data, size_t n) {
    std::vector<uint8_t> code;
    for (size_t i = 0; i + 12 <= n; i += 12) {
        const uint8_t ops[3] = {0xB8, 0xBB, 0xB9};
        for (int r = 0; r < 3; r++) {
            code.push_back(ops[r]);
            code.insert(code.end(), data + i + 4 * r, data + i + 4 * r + 4);
        }
        code.push_back(0xCD);
        code.push_back(0x40);
    }
    return code;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    uint8_t mode = data[0] & 3;
    const uint8_t *rest = data + 1;
    size_t n = size - 1;
    run_options opt;
    opt.max_insns = 2000;
    std::vector<uint8_t> image;
    uint32_t memory = 0x1000u << (data[0] >> 5); // 4 KiB to 512 KiB
    if (mode == 0) image.assign(rest, rest + n);
    if (mode == 1) image = with_header(rest, n, memory > 36 + n ? memory : 0x100000);
    if (mode == 2) {
        std::vector<uint8_t> code = syscall_code(rest, n);
        image = with_header(code.data(), code.size(), 0x10000);
    }
    if (mode == 3) {
        opt.dos = true;
        image.assign(rest, rest + n);
    }
    in_emulator = 1;
    console con;
    in_buffer = console_input{};
    con.in_fd = null_in;
    con.in = &in_buffer;
    con.out_fd = -1; // output is dropped: a write to no file fails, and the run reports it
    out_buffer.pending = 0;
    con.buf = &out_buffer;
    screen_reset(scr);
    screen_set_keys(scr, "ab");
    if (!opt.dos) con.scr = scr;
    if (sigsetjmp(emulator_abort, 1) == 0) run_image(image, opt, &con);
    in_emulator = 0; // after an abort the engine is abandoned, not closed
    return 0;
}
