// corvex-run [--dos] [--max-insns N] IMAGE
// corvex-run [--max-insns N] [-o IMAGE] [-S FILE] [--check] PROGRAM.bas [compiler options]

#include "build/build.h"
#include "build/inputs.h"
#include "build/messages.h"
#include "cli/file_rules.h"
#include "cli/program_args.h"
#include "dap/dap.h"
#include "option_names.h"
#include "profile/profile.h"
#include "run/children.h"
#include "run/isolate.h"
#include "run/runner.h"
#include "system/live_window.h"
#include "system/output.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef CORVEX_VERSION
#define CORVEX_VERSION "unknown"
#endif

constexpr uint64_t MAX_KEY_FILE = 1u << 20; // key presses a --keys-file may hold

// Whether the program's window is shown on the desktop: where a display is there and nothing
// asks for a headless run, or as the command line says.
enum class window_wish { automatic, wanted, refused };

// What the command line asks for.
struct command {
    window_wish window = window_wish::automatic;
    bool keys_given = false;
    run_options run;
    bool dos_given = false;
    bool check = false;             // --check: build, report, write nothing
    bool unchecked = false;         // --unchecked: a run from source without index checks
    std::string image_out;          // -o: write the image here and stop
    std::string asm_out;            // -S: keep the generated assembly here
    std::string keys_file;          // --keys-file, to keep outputs off it
    std::string map_path;           // --map: the assembly of an image, for its profile
    unsigned build_time = 60;       // CPU seconds for each build tool
    std::string file;               // the image or the program
    std::vector<std::string> flags; // compiler options after a .bas program
};

// The usage text, with the exit statuses.
static void usage(FILE *to) {
    fputs("Usage:\n"
          "corvex-run [--dos] [--max-insns N] [--profile FILE --map ASM] [window options]\n"
          "           IMAGE\n"
          "corvex-run [--max-insns N] [--trace] [-o IMAGE] [-S FILE] [--check]\n"
          "           [--build-time S] [--unchecked] [--profile FILE] PROGRAM.bas\n"
          "           [compiler options]\n"
          "corvex-run --dap\n"
          "corvex-run --help | --version | --lib-dir\n"
          "Runs a Corvex application on the processor itself, in a sandbox (see --engine),\n"
          "or, with --dos, a DOS .COM program on the emulator; a .bas program is compiled\n"
          "and assembled first (for DOS with -fdos-app). The program's console is standard\n"
          "input and output.\n"
          "  -o IMAGE   build the program into IMAGE and stop, without running it\n"
          "  -S FILE    keep the generated assembly in FILE\n"
          "  --check    build, show the messages, write nothing\n"
          "  --unchecked   run a program without checking its array indexes (a run from\n"
          "             source checks them; -o builds what the compiler options ask for)\n"
          "  --trace    print each BASIC line as the program reaches it\n"
          "  --profile FILE   the run's profile in the callgrind format: the runs and\n"
          "             instructions of each line and call; the busiest lines on stderr\n"
          "  --map ASM  for --profile of an image: the assembly that -S kept from its build\n"
          "             with -fprofile\n"
          "  --lib-dir  print the runtime library's folder (for a build by hand) and exit\n"
          "  --keys TEXT, --keys-file FILE   key presses for the window calls, in order\n"
          "  --screen FILE.png   the window at the program's end; --frames DIR one per redraw\n"
          "  --window, --no-window   the program's window on the desktop, or never; by\n"
          "             default where a display is there and no key script, --screen or\n"
          "             --frames is given; --scale N its screen pixels per pixel; at the\n"
          "             program's end it keeps the last picture until a key is pressed,\n"
          "             unless --close-at-end\n"
          "  --dap      serve one debugging session (Debug Adapter Protocol) on standard\n"
          "             input and output\n"
          "  --engine E   auto, native (the processor itself, in a sandbox), kvm (the\n"
          "             processor through /dev/kvm) or unicorn (the emulator); auto takes\n"
          "             native, else kvm where the processor runs it, unless --max-insns,\n"
          "             --trace or a DOS program needs the emulator (CORVEX_RUN_ENGINE sets\n"
          "             the default)\n"
          "Exit status: the program's own (0 for a Corvex exit, al for DOS), or\n"
          "  64 usage, 65 invalid image, 66 fault, 67 unsupported system call,\n"
          "  68 instruction budget or time limit used up, 69 compile or assemble failed,\n"
          "  70 emulator failure, 71 an output could not be written.\n",
          to);
}

// The runner's own path, to find the compiler and the library next to it.
static std::string self_path(const char *argv0) {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) return std::string(buf, static_cast<size_t>(n));
    return argv0;
}

// Prints the folder of the runtime library this runner builds with (the one holding corvex/
// and dos/), by its real path; the build-failure status when there is none.
static int print_lib_dir(const char *argv0) {
    std::string target = find_lib_dir(self_path(argv0), false);
    char real[PATH_MAX];
    if (target.empty() || !realpath((target + "/..").c_str(), real)) {
        fprintf(stderr, "corvex-run: no runtime library beside this corvex-run (neither ../lib nor "
                        "../share/corvex-basic/lib from its folder)\n");
        return RUN_BUILD;
    }
    printf("%s\n", real);
    return -1;
}

// A positive decimal count.
static bool parse_count(const char *text, uint64_t *value) {
    if (!text || !*text || *text == '-') return false;
    errno = 0;
    char *end = nullptr;
    unsigned long long v = strtoull(text, &end, 10);
    if (errno || *end || v == 0) return false;
    *value = v;
    return true;
}

// Reads a key file of at most MAX_KEY_FILE bytes; 0, or the usage status after saying why not.
// A signal while a FIFO is waited for ends the runner by that signal.
static int read_keys(const std::string &path, std::string *keys) {
    read_result r = read_bounded(path, MAX_KEY_FILE, keys);
    if (r == READ_OK) return 0;
    if (r == READ_FAILED && errno == EINTR) reraise_forwarded_signal();
    if (r == READ_TOO_LARGE)
        fprintf(stderr, "corvex-run: %s holds more than the %llu bytes a key file may have\n",
                printable(path).c_str(), static_cast<unsigned long long>(MAX_KEY_FILE));
    else
        fprintf(stderr, "corvex-run: cannot read %s: %s\n", printable(path).c_str(),
                strerror(errno));
    return RUN_USAGE;
}

// The runner's own option names, which parse_command reads before the program.
static const char *const RUNNER_OPTIONS[] = {
    "--dos",       "--max-insns", "--engine",      "--build-time", "-o",
    "-S",          "--keys",      "--keys-file",   "--screen",     "--frames",
    "--window",    "--no-window", "--scale",       "--trace",      "--check",
    "--unchecked", "--help",      "--version",     "--lib-dir",    "--dap",
    "--profile",   "--map",       "--close-at-end"};

// A runner option written after the program, where the compiler would take it for its own and
// refuse it as unknown: 0, or the usage status after saying where it belongs.
static int check_misplaced_options(const std::vector<std::string> &after) {
    for (const std::string &a : after)
        for (const char *name : RUNNER_OPTIONS)
            if (a == name) {
                fprintf(stderr,
                        "corvex-run: %s after the program: runner options go before the "
                        "program, compiler options after it\n",
                        name);
                return RUN_USAGE;
            }
    return 0;
}

// Reads the options before the file; returns 0, or the status to exit with at once.
static int parse_command(int argc, char **argv, command *cmd) {
    int i = 1;
    // the default engine may come from the environment, so that a test suite can run on each
    const char *engine = getenv("CORVEX_RUN_ENGINE");
    if (engine && *engine && !parse_engine(engine, &cmd->run.engine)) {
        fprintf(stderr,
                "corvex-run: CORVEX_RUN_ENGINE names no engine (auto, native, kvm, unicorn)\n");
        return RUN_USAGE;
    }
    for (; i < argc && argv[i][0] == '-' && argv[i][1] != 0; i++) {
        std::string a = argv[i];
        bool has_value = i + 1 < argc;
        uint64_t n = 0;
        if (a == "--dos") {
            cmd->dos_given = true;
        } else if (a == "--max-insns" && has_value &&
                   parse_count(argv[i + 1], &cmd->run.max_insns)) {
            cmd->run.exact_budget = true;
            i++;
        } else if (a == "--engine" && has_value && parse_engine(argv[i + 1], &cmd->run.engine)) {
            i++;
        } else if (a == "--build-time" && has_value && parse_count(argv[i + 1], &n) &&
                   n < 1u << 20) {
            cmd->build_time = static_cast<unsigned>(n);
            i++;
        } else if (a == "-o" && has_value) {
            cmd->image_out = argv[++i];
        } else if (a == "-S" && has_value) {
            cmd->asm_out = argv[++i];
        } else if (a == "--keys" && has_value) {
            cmd->run.keys = argv[++i];
            cmd->keys_given = true;
        } else if (a == "--keys-file" && has_value) {
            cmd->keys_given = true;
            cmd->keys_file = argv[++i];
            if (int st = read_keys(cmd->keys_file, &cmd->run.keys)) return st;
        } else if (a == "--screen" && has_value) {
            cmd->run.screen_path = argv[++i];
        } else if (a == "--frames" && has_value) {
            cmd->run.frames_dir = argv[++i];
        } else if (a == "--window") {
            cmd->window = window_wish::wanted;
        } else if (a == "--no-window") {
            cmd->window = window_wish::refused;
        } else if (a == "--close-at-end") {
            cmd->run.hold_at_end = false;
        } else if (a == "--scale" && has_value && parse_count(argv[i + 1], &n) && n <= 64) {
            cmd->run.scale = static_cast<unsigned>(n);
            i++;
        } else if (a == "--profile" && has_value) {
            cmd->run.profile_path = argv[++i];
        } else if (a == "--map" && has_value) {
            cmd->map_path = argv[++i];
        } else if (a == "--trace") {
            cmd->run.trace = true;
        } else if (a == "--check") {
            cmd->check = true;
        } else if (a == "--unchecked") {
            cmd->unchecked = true;
        } else if (a == "--help") {
            usage(stdout);
            return -1;
        } else if (a == "--lib-dir") {
            return print_lib_dir(argv[0]);
        } else if (a == "--version") {
            printf("corvex-run (CorvexBASIC) %s\n", CORVEX_VERSION);
            return -1;
        } else {
            usage(stderr);
            return RUN_USAGE;
        }
    }
    if (i >= argc) {
        usage(stderr);
        return RUN_USAGE;
    }
    cmd->file = argv[i++];
    cmd->flags.assign(argv + i, argv + argc);
    return check_misplaced_options(cmd->flags);
}

// Every output of the command, in the order the messages name them.
static std::vector<run_file> outputs_of(const command &cmd) {
    std::vector<run_file> out;
    if (!cmd.image_out.empty()) out.push_back({cmd.image_out, "-o"});
    if (!cmd.asm_out.empty()) out.push_back({cmd.asm_out, "-S"});
    if (!cmd.run.screen_path.empty()) out.push_back({cmd.run.screen_path, "--screen"});
    if (!cmd.run.frames_dir.empty()) out.push_back({cmd.run.frames_dir, "--frames", true});
    if (!cmd.run.profile_path.empty()) out.push_back({cmd.run.profile_path, "--profile"});
    return out;
}

// No output may be an input of the run or another output; 0, or the usage status after saying
// which. (The files a program includes are known once it is compiled: the build checks them.)
static int check_outputs(const command &cmd, bool program) {
    std::vector<run_file> inputs = {
        {cmd.file, program ? "the program itself" : "the image itself"}};
    if (!cmd.keys_file.empty()) inputs.push_back({cmd.keys_file, "the key file"});
    if (!cmd.map_path.empty()) inputs.push_back({cmd.map_path, "the map"});
    std::string clash = file_clash(outputs_of(cmd), inputs);
    if (clash.empty()) return 0;
    fprintf(stderr, "corvex-run: %s\n", printable(clash).c_str());
    return RUN_USAGE;
}

// The checks of a build's own command line: what may not be combined or overwritten.
static int check_build_command(const command &cmd) {
    const char *why = nullptr;
    if (cmd.dos_given)
        why = "--dos is for images; a .bas program is built for DOS with the option -fdos-app";
    else if (cmd.check && !cmd.image_out.empty())
        why = "--check writes nothing; leave out -o";
    else if (!cmd.run.profile_path.empty() && (cmd.check || !cmd.image_out.empty()))
        why = cmd.check ? "--profile runs the program; leave out --check"
                        : "--profile runs the program; leave out -o";
    if (!why) return check_outputs(cmd, true);
    fprintf(stderr, "corvex-run: %s\n", why);
    return RUN_USAGE;
}

// Writes the image; the status of the run.
static int save_image(const std::string &path, const std::vector<uint8_t> &image) {
    std::string error;
    if (save_output(path, image.data(), image.size(), &error)) return 0;
    if (!error.empty()) fprintf(stderr, "corvex-run: %s\n", printable(error).c_str());
    return RUN_OUTPUT;
}

// Settles whether the run is live: its window on the desktop, the real keyboard and clock, and no
// budget unless one is given. A headless option or --no-window keeps it headless; --window where
// no window can be shown is status 70.
static int choose_window(command *cmd, bool dos) {
    run_options &r = cmd->run;
    bool headless = cmd->keys_given || !r.screen_path.empty() || !r.frames_dir.empty();
    if (cmd->window == window_wish::refused || (headless && cmd->window != window_wish::wanted))
        return 0;
    if (dos) {
        if (cmd->window != window_wish::wanted) return 0;
        fprintf(stderr, "corvex-run: --window: DOS programs have no window\n");
        return RUN_INTERNAL;
    }
    if (cmd->window == window_wish::automatic) {
        const char *x = getenv("DISPLAY"), *wl = getenv("WAYLAND_DISPLAY");
        if (!(x && *x) && !(wl && *wl)) return 0; // no display: headless exactly as ever
    } else if (!live_display_present()) {
        fprintf(stderr, "corvex-run: --window: no display to show the window on (DISPLAY and "
                        "WAYLAND_DISPLAY name none that opens)\n");
        return RUN_INTERNAL;
    }
    r.live = true;
    size_t slash = cmd->file.rfind('/');
    r.title = slash == std::string::npos ? cmd->file : cmd->file.substr(slash + 1);
    if (!r.exact_budget) r.max_insns = LIVE_MAX_INSNS; // a game runs for as long as it is played
    return 0;
}

// Why no file can be made in folder dir, as an errno value; 0 when one can.
static int folder_error(const std::string &dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    return access(dir.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

// Whether the pictures of --screen and --frames can be written, said with the system's reason
// before the program runs rather than at its first picture.
static int check_picture_paths(const run_options &run) {
    int err = run.frames_dir.empty() ? 0 : folder_error(run.frames_dir);
    if (err) {
        fprintf(stderr, "corvex-run: cannot write frames into %s: %s\n",
                printable(run.frames_dir).c_str(), strerror(err));
        return RUN_OUTPUT;
    }
    if (run.screen_path.empty()) return 0;
    struct stat st;
    size_t slash = run.screen_path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : run.screen_path.substr(0, slash + 1);
    // a device is written in place, so its folder (/dev) need not take new files
    int in_place = in_place_error(run.screen_path);
    if (in_place >= 0)
        err = in_place;
    else if (stat(run.screen_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        err = EISDIR;
    else
        err = folder_error(folder);
    if (!err) return 0;
    fprintf(stderr, "corvex-run: cannot write %s: %s\n", printable(run.screen_path).c_str(),
            strerror(err));
    return RUN_OUTPUT;
}

// Builds a .bas program, then writes it, checks it or runs it.
static int build_and_go(command cmd, const char *argv0) {
    if (int st = check_build_command(cmd)) return st;
    if (!cmd.check && cmd.image_out.empty())
        if (int st = check_picture_paths(cmd.run)) return st;
    build_request req;
    req.self = self_path(argv0);
    req.bas = cmd.file;
    req.flags = cmd.flags;
    // A program run from source has its array indexes checked, as a beginner expects of BASIC;
    // an image built with -o is what the options ask for.
    if (cmd.image_out.empty() && !cmd.unchecked)
        req.flags.push_back(option_names[OPT_BOUNDS_CHECK]);
    if (!cmd.run.profile_path.empty()) req.flags.push_back(option_names[OPT_PROFILE]);
    req.keep_asm = cmd.check ? "" : cmd.asm_out;
    req.time_limit = cmd.build_time;
    req.outputs = outputs_of(cmd);
    build_result built;
    if (int st = build_bas(req, &built)) return st;
    if (cmd.check) return 0;
    if (!cmd.image_out.empty()) return save_image(cmd.image_out, built.image);
    if (int st = choose_window(&cmd, built.dos)) return st;
    if (!cmd.run.profile_path.empty() && built.dos && built.image.size() > DOS_MAX_IMAGE) {
        fprintf(stderr,
                "corvex-run: with the run counters of --profile the DOS program is %zu "
                "bytes, above the 0xFF00 a .COM program may have\n",
                built.image.size());
        return RUN_BUILD;
    }
    run_options opt = cmd.run;
    opt.dos = built.dos;
    if (built.mapped) opt.map = &built.map;
    return run_isolated(built.image, opt);
}

// Opens /dev/null on each standard descriptor that is closed, before anything else opens a file,
// so that no file of the runner's takes descriptor 1 and receives the program's output. Each is
// opened the wrong way round (standard output for reading), so that using it still fails as a
// closed descriptor would: the program's output is then an output error.
static void fill_closed_descriptors() {
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int got = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (got >= 0 && got != fd) {
            dup2(got, fd);
            close(got);
        }
    }
}

// Makes a reader that has gone (SIGPIPE) end the runner as SIGTERM would: after the tools are
// ended and the temporary files removed. The action starts empty, so that a read that did not
// happen leaves SIGPIPE at its default (seen by the tests) rather than whatever the stack held.
static void forward_broken_pipe() {
    struct sigaction sa = {};
    sigaction(SIGTERM, nullptr, &sa);
    sigaction(SIGPIPE, &sa, nullptr);
}

// Runs the command; the exit status.
static int run_command(int argc, char **argv) {
    if (argc == 2 && strcmp(argv[1], "--dap") == 0) return serve_dap(self_path(argv[0]));
    command cmd;
    int st = parse_command(argc, argv, &cmd);
    if (st) return st < 0 ? 0 : st;
    if (ends_with_bas(cmd.file)) return build_and_go(cmd, argv[0]);
    if (!cmd.flags.empty() || cmd.check || !cmd.image_out.empty() || !cmd.asm_out.empty()) {
        usage(stderr); // these are for .bas programs
        return RUN_USAGE;
    }
    if (cmd.run.profile_path.empty() != cmd.map_path.empty()) {
        fprintf(stderr, cmd.map_path.empty()
                            ? "corvex-run: --profile of an image needs --map with the assembly "
                              "kept with -S from its build with -fprofile\n"
                            : "corvex-run: --map is for the --profile of an image\n");
        return RUN_USAGE;
    }
    if (int bad = check_outputs(cmd, false)) return bad;
    st = check_picture_paths(cmd.run);
    if (st) return st;
    std::vector<uint8_t> image;
    if (!read_image(cmd.file, &image)) {
        if (errno == EINTR) reraise_forwarded_signal(); // a signal while a FIFO was waited for
        fprintf(stderr, "corvex-run: cannot read %s: %s\n", printable(cmd.file).c_str(),
                strerror(errno));
        return RUN_BAD_IMAGE;
    }
    cmd.run.dos = cmd.dos_given;
    if (int st = choose_window(&cmd, cmd.run.dos)) return st;
    source_map map;
    std::string why;
    if (!cmd.map_path.empty() &&
        !map_of_image(cmd.map_path, image, cmd.run.dos,
                      find_lib_dir(self_path(argv[0]), cmd.run.dos), &map, &why)) {
        fprintf(stderr, "corvex-run: %s\n", why.c_str());
        return RUN_USAGE;
    }
    if (!cmd.map_path.empty()) cmd.run.map = &map;
    return run_isolated(image, cmd.run);
}

int main(int argc, char **argv) {
    fill_closed_descriptors();
    forward_signals();
    forward_broken_pipe();
    int st = run_command(argc, argv);
    if (fflush(stdout) != 0 && st == 0) { // --help or --version on a standard output that failed
        fprintf(stderr, "corvex-run: cannot write the standard output: %s\n", strerror(errno));
        st = RUN_OUTPUT;
    }
    reraise_forwarded_signal(); // a signal caught on the way ends the runner now
    return st;
}
