#include "compile.h"

const std::string COMPILER = CORVEX_BASIC_PATH;

compile_result compile_in(const std::string &dir, const std::string &source,
                          const std::vector<std::string> &flags) {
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
