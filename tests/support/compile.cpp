#include "compile.h"

#include <cstdlib>
#include <functional>

const std::string COMPILER = CORVEX_BASIC_PATH;

// With CORVEX_SEED_DIR set, every program a test compiles is also kept there as a seed for the
// compiler's fuzz target: one byte for the options, then the source.
static void keep_seed(const std::string &source, const std::vector<std::string> &flags) {
    const char *seed_dir = getenv("CORVEX_SEED_DIR");
    if (!seed_dir) return;
    static const char *const names[] = {"-fnasm-syntax", "-fequ-vars", "-fclear-pool", "-fdos-app",
                                        "-flibrary"};
    char pick = 0;
    for (const std::string &f : flags)
        for (int b = 0; b < 5; b++)
            if (f == names[b]) pick = static_cast<char>(pick | (1 << b));
    std::string seed = std::string(1, pick) + source;
    write_file(std::string(seed_dir) + "/" + std::to_string(std::hash<std::string>()(seed)), seed);
}

compile_result compile_in(const std::string &dir, const std::string &source,
                          const std::vector<std::string> &flags) {
    keep_seed(source, flags);
    write_file(dir + "/in.bas", source);
    std::vector<std::string> argv = {COMPILER, "in.bas", "out.asm"};
    argv.insert(argv.end(), flags.begin(), flags.end());
    compile_result r;
    r.run = run_program(argv, dir);
    r.has_output = file_exists(dir + "/out.asm");
    if (r.has_output) r.output = read_file(dir + "/out.asm");
    return r;
}

compile_result compile_source(const std::string &source, const std::vector<std::string> &flags) {
    return compile_in(make_temp_dir(), source, flags);
}

std::string ins(std::initializer_list<const char *> lines) {
    std::string s;
    for (const char *l : lines) s += std::string("\t") + l + "\n";
    return s;
}
