// The convenience path: compile a .bas program, assemble it and hand back the image, so that a
// program is tried, checked or built with one command. The tools run in a temporary folder of
// the runner's, which holds links to the program's folder and to the runtime library: the
// assemblers then see only short relative paths, whatever characters the real folders have
// (fasm splits its INCLUDE list at ";", for one).

#include "build/build.h"
#include "build/messages.h"
#include "build/tool.h"
#include "option_names.h"
#include "run/children.h"
#include "run/runner.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

constexpr unsigned long long MAX_ASSEMBLER_FILE = CORVEX_MAX_MEMORY + (1u << 20);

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

// The compiler next to the runner, else the one on PATH.
static std::string find_compiler(const std::string &self) {
    std::string next_to_us = dir_of(self) + "/corvex-basic";
    return is_executable(next_to_us) ? next_to_us : "corvex-basic";
}

// The whole of a file, or an empty string.
bool read_whole_file(const std::string &path, std::string *text) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text->append(buf, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// The whole of a file, or what could be read of it (nothing when it is missing).
static std::string slurp(const std::string &path) {
    std::string text;
    read_whole_file(path, &text);
    return text;
}

// text with every occurrence of from replaced by to.
static std::string replace_all(std::string text, const std::string &from, const std::string &to) {
    for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size())
        text.replace(pos, from.size(), to);
    return text;
}

// Removes one entry of the temporary folder.
static int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    return remove(path);
}

// Removes the temporary folder and everything in it.
static void remove_tree(const std::string &dir) {
    if (!dir.empty()) nftw(dir.c_str(), remove_entry, 8, FTW_DEPTH | FTW_PHYS);
}

// A new private folder under TMPDIR (or /tmp), or an empty string.
static std::string make_work_dir() {
    const char *tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvex-run-XXXXXX";
    return mkdtemp(&tmpl[0]) ? tmpl : "";
}

// What the user should do when a tool cannot be started at all.
static std::string install_hint(const std::string &tool) {
    if (tool == "fasm" || tool == "nasm") return " (install it: apt-get install " + tool + ")";
    return " (corvex-basic belongs beside corvex-run or on PATH)";
}

// Reports a tool that did not run to a good end; true when it did.
static bool tool_succeeded(const tool_run &r, const char *role, const std::string &name,
                           const build_request &req) {
    if (!r.started) {
        fprintf(stderr, "corvex-run: cannot run the %s %s: %s%s\n", role, name.c_str(),
                r.error.c_str(), install_hint(name).c_str());
        return false;
    }
    if (r.signal == SIGXCPU || r.signal == SIGKILL)
        fprintf(stderr, "corvex-run: the %s %s was stopped after %u CPU seconds (--build-time)\n",
                role, name.c_str(), req.time_limit);
    else if (r.signal == SIGXFSZ)
        fprintf(stderr, "corvex-run: the %s %s was stopped: it wrote more than %llu bytes\n", role,
                name.c_str(), MAX_ASSEMBLER_FILE);
    else if (r.signal)
        fprintf(stderr, "corvex-run: the %s %s was ended by signal %d\n", role, name.c_str(),
                r.signal);
    return r.status == 0;
}

// The options' target and syntax, read as the compiler reads them.
static void read_flags(const std::vector<std::string> &flags, bool *nasm, bool *dos) {
    *nasm = *dos = false;
    for (const std::string &f : flags) {
        int opt = select_option(f.c_str());
        *nasm = *nasm || opt == OPT_NASM_SYNTAX;
        *dos = *dos || opt == OPT_DOS_APP;
    }
}

// Compiles into work/program.asm (or into the kept file, linked there), with the line comments
// that map the code back to the program; true on success. The compiler's messages are shown
// at the program's lines.
static bool compile_step(const build_request &req, const std::string &work, source_map *map) {
    std::string asm_path = req.keep_asm.empty() ? work + "/program.asm" : req.keep_asm;
    std::vector<std::string> cc = {find_compiler(req.self), req.bas, asm_path};
    cc.insert(cc.end(), req.flags.begin(), req.flags.end());
    cc.push_back(option_names[OPT_SOURCE_LINES]);
    std::string log = work + "/compiler.log";
    tool_run r = run_tool(cc, {}, "", log, {req.time_limit, 0});
    std::string said = slurp(log);
    if (!said.empty()) fputs(compiler_messages(*map, said).c_str(), stderr);
    if (!tool_succeeded(r, "compiler", cc[0], req)) return false;
    if (req.keep_asm.empty()) return true;
    char real[PATH_MAX];
    return realpath(req.keep_asm.c_str(), real) &&
           symlink(real, (work + "/program.asm").c_str()) == 0;
}

// How a file the assembler opened (relative to the work folder) is named in messages: the
// program's folder as the user named it, the library by its real path.
static std::string shown_name(const build_request &req, const std::string &work,
                              const std::string &tool_name) {
    if (tool_name.compare(0, 4, "src/") == 0) {
        std::string folder = dir_of(req.bas);
        return (folder == "." ? "" : folder + "/") + tool_name.substr(4);
    }
    char real[PATH_MAX];
    if (tool_name.compare(0, 4, "lib/") == 0 && realpath((work + "/" + tool_name).c_str(), real))
        return real;
    return tool_name;
}

// nasm names an included file as the program wrote it; the include path decides which it is.
static std::string opened_name(const std::string &work, const std::string &name) {
    struct stat st;
    for (const char *folder : {"src/", "lib/"})
        if (stat((work + "/" + folder + name).c_str(), &st) == 0) return folder + name;
    return name;
}

// Fills the map's view of the files: the generated one and every included one.
static void name_files(const build_request &req, const std::string &work, bool nasm,
                       source_map *map) {
    map->file_shown.assign(map->files.size(), "");
    map->file_lines.assign(map->files.size(), {});
    if (map->files.empty()) return;
    map->file_shown[0] = req.keep_asm.empty() ? req.bas : req.keep_asm;
    for (size_t i = 1; i < map->files.size(); i++) {
        std::string opened = nasm ? opened_name(work, map->files[i]) : map->files[i];
        map->file_lines[i] = split_lines(slurp(work + "/" + opened));
        map->file_shown[i] = shown_name(req, work, opened);
    }
}

// Assembles work/program.asm into work/program.bin, from inside work, with the assembler's own
// account of which line made which bytes (fasm's symbol file, nasm's listing).
static bool assemble_step(const build_request &req, const std::string &work, bool nasm, bool dos,
                          build_result *out) {
    char real[PATH_MAX];
    if (realpath(dir_of(req.bas).c_str(), real)) symlink(real, (work + "/src").c_str());
    std::string lib = find_lib_dir(req.self, dos);
    if (!lib.empty() && realpath(lib.c_str(), real)) symlink(real, (work + "/lib").c_str());
    std::vector<std::string> as, env;
    if (nasm)
        as = {"nasm",        "-f", "bin",         "-w-zeroing", "-Isrc/",     "-Ilib/",
              "program.asm", "-o", "program.bin", "-l",         "program.lst"};
    else
        as = {"fasm", "program.asm", "program.bin", "-s", "program.fas"}, env = {"INCLUDE=src;lib"};
    std::string log = work + "/assembler.log";
    tool_run r = run_tool(as, env, work, log, {req.time_limit, MAX_ASSEMBLER_FILE});
    source_map *map = &out->map;
    read_generated(slurp(work + "/program.asm"), map);
    map->files = {"program.asm"};
    bool ok = r.started && r.status == 0;
    bool listed = nasm ? read_nasm_listing(slurp(work + "/program.lst"), map)
                       : ok && read_fas(slurp(work + "/program.fas"), map);
    name_files(req, work, nasm, map);
    if (ok) {
        out->mapped = listed;
        if (listed) index_statements(map);
        if (!listed)
            fprintf(stderr, "corvex-run: note: the assembler's account of its output could not "
                            "be read; faults are shown by address\n");
        return true;
    }
    std::string said = slurp(log);
    std::string mapped = assembler_messages(*map, said, nasm);
    if (mapped.empty()) { // not in a form we know: the assembler's own words, our file names
        std::string shown = req.keep_asm.empty() ? req.bas + " (generated assembly)" : req.keep_asm;
        mapped = replace_all(said, "program.asm", shown);
    }
    fputs(mapped.c_str(), stderr);
    return tool_succeeded(r, "assembler", as[0], req);
}

// Reads the image the assembler wrote.
static bool read_image_file(const std::string &path, std::vector<uint8_t> *image) {
    std::string bytes = slurp(path);
    image->assign(bytes.begin(), bytes.end());
    return !bytes.empty();
}

bool build_bas(const build_request &req, build_result *out) {
    bool nasm = false;
    read_flags(req.flags, &nasm, &out->dos);
    out->map.bas = req.bas;
    out->map.bas_lines = split_lines(slurp(req.bas));
    out->map.lib_dir = find_lib_dir(req.self, out->dos);
    std::string work = make_work_dir();
    if (work.empty()) {
        fprintf(stderr, "corvex-run: cannot create a temporary folder: %s\n", strerror(errno));
        return false;
    }
    bool ok = compile_step(req, work, &out->map) && assemble_step(req, work, nasm, out->dos, out) &&
              read_image_file(work + "/program.bin", &out->image);
    remove_tree(work);
    reraise_forwarded_signal(); // after the clean-up, a SIGINT or SIGTERM ends the runner
    return ok;
}
