// The convenience path: compile a .bas program, assemble it and hand back the image, so that a
// program is tried, checked or built with one command. The tools run in a temporary folder of
// the runner's, which holds links to the program's folder and to the runtime library: the
// assemblers then see only short relative paths, whatever characters the real folders have
// (fasm splits its INCLUDE list at ";", for one).

#include "build/build.h"
#include "build/data_room.h"
#include "build/inputs.h"
#include "build/library_calls.h"
#include "build/messages.h"
#include "build/tool.h"
#include "option_names.h"
#include "run/children.h"
#include "run/runner.h"
#include "scan.h"
#include "system/output.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

constexpr unsigned long long MAX_ASSEMBLER_FILE = CORVEX_MAX_MEMORY + (1u << 20);
// fasm's working memory in KiB: room for programs of a few hundred thousand lines
constexpr const char *FASM_MEMORY_KB = "262144";
// The generated assembly's bound: the compiler is stopped past it, so that a huge program cannot
// fill the disk or the assembler's memory with text no image could come from.
constexpr unsigned long long MAX_GENERATED_ASM = 256ull << 20;
constexpr size_t MAX_TOOL_LOG = 1u << 20; // what is read of a tool's messages
constexpr size_t COPY_PIECE = 65536;
constexpr size_t MAX_BIDI_WARNINGS = 10; // lines warned of one by one, then once for the rest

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
                           const tool_limits &limits) {
    if (!r.started) {
        fprintf(stderr, "corvex-run: cannot run the %s %s: %s%s\n", role, printable(name).c_str(),
                r.error.c_str(), install_hint(name).c_str());
        return false;
    }
    if (r.signal == SIGXCPU || r.signal == SIGKILL)
        fprintf(stderr, "corvex-run: the %s %s was stopped after %u CPU seconds (--build-time)\n",
                role, printable(name).c_str(), limits.cpu_seconds);
    else if (r.signal == SIGXFSZ)
        fprintf(stderr, "corvex-run: the %s %s was stopped: it wrote more than %llu bytes\n", role,
                printable(name).c_str(), limits.file_bytes);
    else if (r.signal)
        fprintf(stderr, "corvex-run: the %s %s was ended by signal %d\n", role,
                printable(name).c_str(), r.signal);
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

// The first bidirectional control in line, or 0 when it has none.
static uint32_t first_bidi_control(const std::string &line) {
    for (size_t i = 0; i < line.size();) {
        uint32_t code = 0;
        i += character_at(line, i, &code);
        if (is_bidi_control(code)) return code;
    }
    return 0;
}

// Warns at each line of the program (up to MAX_BIDI_WARNINGS, then once for the rest) that
// holds a bidirectional control: the line can show in an order other than the one the
// compiler reads, so that what a reader sees is not what runs.
static void warn_bidi_controls(const source_map &map) {
    size_t warned = 0, more = 0;
    for (size_t i = 0; i < map.bas_lines.size(); i++) {
        uint32_t code = first_bidi_control(map.bas_lines[i]);
        if (code == 0) continue;
        if (warned == MAX_BIDI_WARNINGS) {
            more++;
            continue;
        }
        char text[160];
        snprintf(text, sizeof text,
                 "a bidirectional control (U+%04X) in this line: it may show in an order other "
                 "than the one it is compiled in",
                 static_cast<unsigned>(code));
        fputs(message_at(map, static_cast<uint32_t>(i + 1), "warning", text).c_str(), stderr);
        warned++;
    }
    if (more > 0)
        fputs(message_at(map, 0, "warning",
                         std::to_string(more) +
                             (more == 1 ? " more line holds" : " more lines hold") +
                             " bidirectional controls")
                  .c_str(),
              stderr);
}

// Reads the program's lines for the messages, warns of its bidirectional controls, and warns
// when a zero byte ends its text before the end of the file: the compiler stops reading there,
// and nothing after it is compiled.
static void read_program(const build_request &req, source_map *map) {
    map->bas_lines = split_lines(read_regular(req.bas, MAX_MAPPED_TEXT));
    warn_bidi_controls(*map);
    zero_byte z = find_zero_byte(req.bas, MAX_SOURCE_SIZE); // the compiler refuses a larger one
    if (!z.found || z.ignored == 0) return;
    std::string text = "a zero byte ends the program text here; the " + std::to_string(z.ignored) +
                       (z.ignored == 1 ? " byte" : " bytes") + " after it " +
                       (z.ignored == 1 ? "is" : "are") + " ignored";
    fputs(message_at(*map, z.line, "warning", text).c_str(), stderr);
}

// Compiles into work/program.asm, with the line comments that map the code back to the
// program; 0 or the status. The compiler's messages are shown at the program's lines.
static int compile_step(const build_request &req, const std::string &work, source_map *map) {
    std::vector<std::string> cc = {find_compiler(req.self), req.bas, work + "/program.asm"};
    cc.insert(cc.end(), req.flags.begin(), req.flags.end());
    cc.push_back(option_names[OPT_SOURCE_LINES]);
    cc.push_back(option_names[OPT_WARNINGS]); // neither changes the image
    std::string log = work + "/compiler.log";
    tool_limits limits = {req.time_limit, MAX_GENERATED_ASM};
    tool_run r = run_tool(cc, {}, "", log, limits);
    read_program(req, map);
    std::string said = read_head(log, MAX_TOOL_LOG);
    if (!said.empty()) fputs(compiler_messages(*map, said).c_str(), stderr);
    return tool_succeeded(r, "compiler", cc[0], limits) ? 0 : RUN_BUILD;
}

// The file named by an include line of the generated file ("include" or "%include", blanks
// before it, the name in quotes), or empty.
static std::string include_line_name(const std::string &line) {
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos) return "";
    for (const char *word : {"include ", "%include "})
        if (line.compare(at, strlen(word), word) == 0) {
            size_t open = line.find_first_not_of(" \t", at + strlen(word));
            if (open == std::string::npos || (line[open] != '"' && line[open] != '\'')) return "";
            size_t close = line.find(line[open], open + 1);
            return close == std::string::npos ? "" : line.substr(open + 1, close - open - 1);
        }
    return "";
}

// No output may be a file the program includes (from its own folder or from the library,
// whether it exists yet or not); 0, or the usage status after saying which.
static int check_includes(const build_request &req, const std::string &work, bool dos) {
    if (req.outputs.empty()) return 0;
    std::vector<run_file> inputs;
    std::string lib = find_lib_dir(req.self, dos), folder = dir_of(req.bas);
    line_reader r;
    std::string line;
    if (open_lines(work + "/program.asm", &r))
        while (next_line(&r, &line)) {
            std::string name = include_line_name(line);
            if (name.empty()) continue;
            std::string role = name + ", a file the program includes";
            inputs.push_back({folder + "/" + name, role});
            if (!lib.empty()) inputs.push_back({lib + "/" + name, role});
        }
    close_lines(&r);
    std::string clash = file_clash(req.outputs, inputs);
    if (clash.empty()) return 0;
    fprintf(stderr, "corvex-run: %s\n", printable(clash).c_str());
    return RUN_USAGE;
}

// A path as the compiler's banner shows it, each control byte as "?".
static std::string banner_text(const std::string &path) {
    std::string shown = path;
    for (char &c : shown)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    return shown;
}

// The first piece of the generated file with its banner naming the -S file instead of the work
// file, which makes the kept file what the compiler would have written there.
static std::string rename_in_banner(std::string piece, const std::string &work,
                                    const std::string &kept) {
    const std::string first = "; This file was generated by CorvexBASIC Compiler\n";
    std::string line = "\n; Output file: " + banner_text(work + "/program.asm") + "\n";
    size_t at = piece.find(line);
    if (piece.compare(0, first.size(), first) != 0 || at == std::string::npos) return piece;
    return piece.replace(at, line.size(), "\n; Output file: " + banner_text(kept) + "\n");
}

// Writes the -S file from the generated one, piece by piece; 0 or the output status.
static int keep_assembly(const build_request &req, const std::string &work) {
    FILE *in = fopen((work + "/program.asm").c_str(), "rb");
    output_file out;
    std::string error;
    bool ok = in && open_output(req.keep_asm, &out, &error);
    char buf[COPY_PIECE];
    size_t n;
    for (bool first = true; ok && (n = fread(buf, 1, sizeof buf, in)) > 0; first = false) {
        std::string piece(buf, n);
        if (first) piece = rename_in_banner(piece, work, req.keep_asm);
        ok = write_output(&out, piece.data(), piece.size(), &error);
    }
    if (ok && ferror(in)) {
        abandon_output(&out);
        error = "cannot read the generated assembly: " + std::string(strerror(errno));
        ok = false;
    }
    if (in) fclose(in);
    if (ok) ok = finish_output(&out, &error);
    if (ok) return 0;
    if (!error.empty()) fprintf(stderr, "corvex-run: %s\n", printable(error).c_str());
    return RUN_OUTPUT;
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

// Adds the files the generated file includes, and those they include in turn, named as the
// assembler opens them: a failed assembly leaves no account of what it read, and an error in
// one of them is shown at its name.
static void add_included_files(const std::string &work, source_map *map) {
    std::vector<std::string> lines = map->asm_lines;
    for (size_t next = map->files.size();; next++) {
        for (const std::string &line : lines) {
            std::string name = include_line_name(line);
            if (name.empty()) continue;
            std::string opened = opened_name(work, name);
            if (std::find(map->files.begin(), map->files.end(), opened) == map->files.end())
                map->files.push_back(opened);
        }
        if (next >= map->files.size()) return;
        lines = split_lines(read_regular(work + "/" + map->files[next], MAX_MAPPED_TEXT));
    }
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
        map->file_lines[i] = split_lines(read_regular(work + "/" + opened, MAX_MAPPED_TEXT));
        map->file_shown[i] = shown_name(req, work, opened);
    }
}

// Reads the line map from the generated file and the assembler's account of it (fasm's symbol
// file, nasm's listing); false when either is missing or too large to read.
static bool read_line_map(const std::string &work, bool nasm, bool assembled, source_map *map) {
    std::string generated = read_regular(work + "/program.asm", MAX_MAPPED_TEXT);
    read_generated(generated, map);
    map->files = {"program.asm"};
    if (generated.empty()) return false;
    if (nasm) return read_nasm_listing(read_regular(work + "/program.lst", MAX_MAPPED_TEXT), map);
    return assembled && read_fas(read_regular(work + "/program.fas", MAX_MAPPED_TEXT), map);
}

// The one line for an assembler that failed on generated assembly too large to be read for the
// line map (it runs out of memory, typically): the size, and the last thing it said.
static int assembler_gave_up(const std::string &work, const std::string &name,
                             const std::string &said, const tool_run &r,
                             const tool_limits &limits) {
    if (r.signal) {
        tool_succeeded(r, "assembler", name, limits);
        return RUN_BUILD;
    }
    struct stat st;
    long long size = stat((work + "/program.asm").c_str(), &st) == 0 ? st.st_size : 0;
    std::vector<std::string> lines = split_lines(said);
    while (!lines.empty() && lines.back().find_first_not_of(" \t") == std::string::npos)
        lines.pop_back();
    std::string last = lines.empty() ? "no message" : lines.back();
    fprintf(stderr, "corvex-run: the assembler %s failed on %lld MiB of generated assembly: %s\n",
            name.c_str(), size >> 20, printable(last).c_str());
    return RUN_BUILD;
}

// Assembles work/program.asm into work/program.bin, from inside work, with the assembler's own
// account of which line made which bytes; 0 or the status.
static int assemble_step(const build_request &req, const std::string &work, bool nasm, bool dos,
                         build_result *out) {
    char real[PATH_MAX];
    if (realpath(dir_of(req.bas).c_str(), real)) symlink(real, (work + "/src").c_str());
    std::string lib = find_lib_dir(req.self, dos);
    if (!lib.empty() && realpath(lib.c_str(), real)) symlink(real, (work + "/lib").c_str());
    std::vector<std::string> as, env;
    if (nasm)
        as = {"nasm",        "-f", "bin",         "-w-zeroing", "-Isrc/",     "-Ilib/",
              "program.asm", "-o", "program.bin", "-l",         "program.lst"};
    else // fasm works in 16 MiB unless told otherwise, too little for a program of 40000 lines;
         // it takes its memory as it goes, so the bound costs a short program nothing
        as = {"fasm", "-m", FASM_MEMORY_KB, "program.asm", "program.bin", "-s", "program.fas"},
        env = {"INCLUDE=src;lib"};
    std::string log = work + "/assembler.log";
    tool_limits limits = {req.time_limit, MAX_ASSEMBLER_FILE};
    tool_run r = run_tool(as, env, work, log, limits);
    source_map *map = &out->map;
    bool ok = r.started && r.status == 0;
    bool listed = read_line_map(work, nasm, ok, map);
    if (!lib.empty()) // the table serves both targets, so it lies beside their folders
        fputs(library_call_warnings(*map, read_routine_table(lib + "/../routines.txt")).c_str(),
              stderr);
    if (!ok) add_included_files(work, map);
    name_files(req, work, nasm, map);
    if (ok) {
        out->mapped = listed;
        if (listed) index_statements(map);
        if (!listed)
            fprintf(stderr, "corvex-run: note: the assembler's account of its output could not "
                            "be read; faults are shown by address\n");
        return 0;
    }
    std::string said = read_head(log, MAX_TOOL_LOG);
    if (map->asm_lines.empty()) return assembler_gave_up(work, as[0], said, r, limits);
    std::string mapped = assembler_messages(*map, said, nasm);
    if (mapped.empty()) { // not in a form we know: the assembler's own words, our file names
        std::string shown = req.keep_asm.empty() ? req.bas + " (generated assembly)" : req.keep_asm;
        mapped = printable(replace_all(said, "program.asm", shown));
    }
    fputs(mapped.c_str(), stderr);
    tool_succeeded(r, "assembler", as[0], limits);
    return RUN_BUILD;
}

// Stops the build at the DIM whose array takes the data past what a program may have.
static int data_too_large(const source_map &map, const std::string &array) {
    fputs(message_at(map, dim_line(map.bas_lines, array), "error", data_limit_text(array)).c_str(),
          stderr);
    return RUN_BUILD;
}

// Reads the image the assembler wrote and makes room for its data; 0 or the status.
static int take_image(const std::string &work, bool nasm, bool dos, build_result *out) {
    std::string bytes;
    read_result got = read_bounded(work + "/program.bin", CORVEX_MAX_MEMORY, &bytes);
    if (got != READ_OK || bytes.empty()) {
        fprintf(stderr,
                got == READ_TOO_LARGE
                    ? "corvex-run: the assembled program is larger than the %u MiB a "
                      "program may have\n"
                    : "corvex-run: the assembler wrote no program\n",
                CORVEX_MAX_MEMORY >> 20);
        return RUN_BUILD;
    }
    out->image.assign(bytes.begin(), bytes.end());
    std::string culprit;
    if (dos) {
        culprit = dos_array_past_segment(out->image.size(), nasm,
                                         read_reservations(work + "/program.asm"));
        if (culprit.empty()) return 0;
        fputs(message_at(out->map, dim_line(out->map.bas_lines, culprit), "error",
                         dos_limit_text(culprit))
                  .c_str(),
              stderr);
        return RUN_BUILD;
    }
    if (make_room(&out->image, nasm, read_reservations(work + "/program.asm"), &culprit) ==
        room_result::lacking)
        return data_too_large(out->map, culprit);
    return 0;
}

// Refuses, before anything is assembled, data that no memory could hold: an array larger than a
// program's memory (nasm would write its zeros out first).
static int check_data(const std::string &work, const source_map &map) {
    std::string array = array_past_limit(read_reservations(work + "/program.asm"), 0);
    return array.empty() ? 0 : data_too_large(map, array);
}

int build_bas(const build_request &req, build_result *out) {
    bool nasm = false;
    read_flags(req.flags, &nasm, &out->dos);
    out->map.bas = req.bas;
    out->map.lib_dir = find_lib_dir(req.self, out->dos);
    std::string work = make_work_dir();
    if (work.empty()) {
        fprintf(stderr, "corvex-run: cannot create a temporary folder: %s\n", strerror(errno));
        return RUN_BUILD;
    }
    int st = compile_step(req, work, &out->map);
    if (!st) st = check_includes(req, work, out->dos);
    if (!st && !req.keep_asm.empty()) st = keep_assembly(req, work);
    if (!st && !out->dos) st = check_data(work, out->map);
    if (!st) st = assemble_step(req, work, nasm, out->dos, out);
    if (!st) st = take_image(work, nasm, out->dos, out);
    remove_tree(work);
    reraise_forwarded_signal(); // after the clean-up, a signal the runner caught ends it
    return st;
}
