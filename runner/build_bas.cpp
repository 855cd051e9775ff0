// The convenience path: compile a .bas program, assemble it and hand back the image, so that a
// program is tried with one command. Tools run without a shell, with their output kept aside
// and shown only when they fail.

#include "isolate.h"
#include "option_names.h"
#include "runner.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The folder part of path ("." when it has none).
static std::string dir_of(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Whether path is a folder, and whether it is a program we may run.
static bool is_dir(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

static bool is_executable(const std::string &path) {
    return access(path.c_str(), X_OK) == 0;
}

// The build tree keeps the library at ../lib from the binary; an installation at
// ../share/corvex-basic/lib.
std::string find_lib_dir(const std::string &self, bool dos) {
    std::string target = dos ? "/dos" : "/corvex";
    std::string bin = dir_of(self);
    for (const std::string &base : {bin + "/../lib", bin + "/../share/corvex-basic/lib"})
        if (is_dir(base + target)) return base + target;
    return "";
}

// Runs argv with extra environment entries, its standard output and error going to log.
// Returns the exit status, or -1 when it could not be started.
static int run_tool(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                    const std::string &log) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        prepare_child();
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) _exit(127);
        dup2(fd, 1);
        dup2(fd, 2);
        int null_in = open("/dev/null", O_RDONLY);
        if (null_in >= 0) dup2(null_in, 0);
        for (const std::string &e : env) putenv(const_cast<char *>(e.c_str()));
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int st = wait_child(pid);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Copies what a tool printed to standard error, as it printed it.
static void show_file(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) fwrite(buf, 1, n, stderr);
    fclose(f);
}

// Whether the file at path holds anything.
static bool file_size_positive(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// The compiler next to the runner, else the one on PATH.
static std::string find_compiler(const std::string &self) {
    std::string next_to_us = dir_of(self) + "/corvex-basic";
    return is_executable(next_to_us) ? next_to_us : "corvex-basic";
}

// Compiles bas with the flags, then assembles it with fasm (nasm when the flags ask for its
// syntax); the target follows -fdos-app.
std::string build_bas(const std::string &self, const std::string &bas,
                      const std::vector<std::string> &compiler_flags, bool *dos,
                      std::string *tmpdir) {
    bool nasm = false;
    *dos = false;
    for (const std::string &f : compiler_flags) {
        int opt = select_option(f.c_str());
        nasm = nasm || opt == OPT_NASM_SYNTAX;
        *dos = *dos || opt == OPT_DOS_APP;
    }
    const char *tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvex-run-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) {
        fprintf(stderr, "corvex-run: cannot create a temporary folder\n");
        return "";
    }
    *tmpdir = buf.data();
    std::string asm_path = *tmpdir + "/program.asm", bin = *tmpdir + "/program.bin",
                log = *tmpdir + "/tool.log";

    std::vector<std::string> cc = {find_compiler(self), bas, asm_path};
    cc.insert(cc.end(), compiler_flags.begin(), compiler_flags.end());
    int st = run_tool(cc, {}, log);
    if (st != 0) {
        show_file(log);
        if (st < 0) fprintf(stderr, "corvex-run: cannot run the compiler %s\n", cc[0].c_str());
        return "";
    }
    show_file(log); // notices such as "THEN without IF"
    if (file_size_positive(log)) fputc('\n', stderr);

    std::string lib = find_lib_dir(self, *dos);
    std::string src_dir = dir_of(bas);
    std::vector<std::string> as, env;
    if (nasm) {
        as = {"nasm", "-f", "bin", "-w-zeroing", "-I" + src_dir + "/", asm_path, "-o", bin};
        if (!lib.empty()) as.insert(as.begin() + 4, "-I" + lib + "/");
    } else {
        as = {"fasm", asm_path, bin};
        env = {"INCLUDE=" + src_dir + (lib.empty() ? "" : ";" + lib)};
    }
    st = run_tool(as, env, log);
    if (st != 0) {
        show_file(log);
        if (st < 0) fprintf(stderr, "corvex-run: cannot run the assembler %s\n", as[0].c_str());
        return "";
    }
    return bin;
}
