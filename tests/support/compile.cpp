#include "compile.h"
#include "option_names.h"

#include <csignal>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

const std::string COMPILER = CORVEX_BASIC_PATH;

// The processor time a compile may take: the largest compile of the suite takes a few seconds in
// the sanitizer build, so a compiler caught in a loop fails its test here instead of running on
// until the suite's timeout (even a test that only compares two compiles).
static const unsigned COMPILE_CPU_SECONDS = 30;

// Runs the compiler's command line argv in dir under that bound; a compile that reaches it fails
// the running test.
static run_result run_bounded(const std::vector<std::string> &argv, const std::string &dir,
                              bool as_nobody) {
    run_result r = run_program(argv, dir, "", as_nobody, COMPILE_CPU_SECONDS);
    if (r.status == 128 + SIGXCPU)
        ADD_FAILURE() << "the compiler ran past " << COMPILE_CPU_SECONDS
                      << " s of processor time in " << dir;
    return r;
}

// With CORVEX_SEED_DIR set, every program a test compiles is also kept there as a seed for the
// compiler's fuzz target: two bytes for the options, then the source.
static void keep_seed(const std::string &source, const std::vector<std::string> &flags) {
    const char *seed_dir = getenv("CORVEX_SEED_DIR");
    if (!seed_dir) return;
    unsigned pick = 0; // the fuzz target's two option bytes: bits 0-4 and 8-10, one an option
    // Options 0 to 4 take bits 0 to 4, and later ones skip to bit 8: options 0 and 5 give pick
    // 0x101, stored as bytes 01 01.
    for (const std::string &f : flags)
        for (int b = 0; b < OPTION_COUNT; b++)
            if (f == option_names[b]) pick |= 1u << (b < 5 ? b : b + 3);
    std::string seed = std::string(1, static_cast<char>(pick & 0xFF)) +
                       std::string(1, static_cast<char>(pick >> 8)) + source;
    // Named by the hash of its contents, so a repeated program overwrites its own seed.
    write_file(std::string(seed_dir) + "/" + std::to_string(std::hash<std::string>()(seed)), seed);
}

compile_result compile_in(const std::string &dir, const std::string &source,
                          const std::vector<std::string> &flags) {
    keep_seed(source, flags);
    write_file(dir + "/in.bas", source);
    std::vector<std::string> argv = {COMPILER, "in.bas", "out.asm"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    compile_result r;
    r.run = run_bounded(argv, dir, false);
    r.has_output = file_exists(dir + "/out.asm");
    if (r.has_output) r.output = read_file(dir + "/out.asm");
    return r;
}

compile_result compile_source(const std::string &source, const std::vector<std::string> &flags) {
    return compile_in(make_temp_dir(), source, flags);
}

std::string compiler_for_nobody() {
    // Copied once per process. The name must match the last part of COMPILER, which
    // copies_for_nobody keeps.
    static const std::string copy = copies_for_nobody({COMPILER}) + "/corvex-basic";
    return copy;
}

run_result run_compiler_to_device(const std::vector<std::string> &args, const std::string &dir,
                                  const std::string &script) {
    bool drop = geteuid() == 0;
    std::vector<std::string> argv;
    if (!script.empty()) argv = {"sh", "-c", script};
    argv.push_back(drop ? compiler_for_nobody() : COMPILER);
    argv.insert(argv.end(), args.begin(), args.end());
    return run_bounded(argv, dir, drop);
}

std::string ins(std::initializer_list<const char *> lines) {
    std::string s;
    for (const char *l : lines) s += std::string("\t") + l + "\n";
    return s;
}
