// libFuzzer target for the compiler. The first two input bytes choose the options (every
// combination, and now and then an abbreviated or unknown one); the rest is the source.
// A diagnostic ends a run through end_run, which here jumps back instead of exiting; compile_run
// resets every piece of state itself, so one input cannot leak into the next.

#include "compiler.h"
#include "driver.h"
#include "option_names.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

jmp_buf fuzz_exit;

static std::string source_path;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char tmpl[] = "/dev/shm/corvex-fuzz-XXXXXX"; // memory-backed: a file is written per input
    int fd = mkstemp(tmpl);
    if (fd < 0) abort();
    close(fd);
    source_path = tmpl;
    if (!freopen("/dev/null", "w", stdout)) abort(); // diagnostics by the million
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    static const char *const odd[] = {"-fd", "-f", "", "-fdos-appx", "-FNASM", "-fc", "-fl"};
    unsigned pick = data[0] | (data[1] & 7) << 8; // one bit an option, the odd one in bits 5-7
    FILE *f = fopen(source_path.c_str(), "wb");
    if (!f) abort();
    fwrite(data + 2, 1, size - 2, f);
    fclose(f);

    std::vector<char *> argv = {const_cast<char *>("corvex-basic"),
                                const_cast<char *>(source_path.c_str()),
                                const_cast<char *>("/dev/null")};
    for (int b = 0; b < OPTION_COUNT; b++) // the five older ones in bits 0-4, the newer from bit 8
        if (pick & (1u << (b < 5 ? b : b + 3))) argv.push_back(const_cast<char *>(option_names[b]));
    if ((pick >> 5) & 7) argv.push_back(const_cast<char *>(odd[((pick >> 5) & 7) - 1]));
    argv.push_back(nullptr);

    if (setjmp(fuzz_exit) == 0) compile_run(static_cast<int>(argv.size()) - 1, argv.data());
    return 0;
}
