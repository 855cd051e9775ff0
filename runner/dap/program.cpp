// The debugged program: its build, its run in a thread of the session (the run's children do
// the work), its stops and its end.

#include "build/messages.h"
#include "cli/program_args.h"
#include "dap/dap.h"
#include "option_names.h"
#include "run/isolate.h"
#include "system/live_window.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

// The option that gives the program its stops.
static const char *const DEBUG_OPTION = option_names[OPT_DEBUG_STOPS];

// Runs the build with its standard error kept in *said, for the client to read.
static int build_keeping_messages(const build_request &req, build_result *out, std::string *said) {
    int keep = memfd_create("corvex-dap-build", MFD_CLOEXEC);
    int saved = dup(2);
    if (keep >= 0 && saved >= 0) dup2(keep, 2);
    int st = build_bas(req, out);
    if (keep >= 0 && saved >= 0) {
        dup2(saved, 2);
        char buf[4096];
        ssize_t n;
        lseek(keep, 0, SEEK_SET);
        while ((n = read(keep, buf, sizeof buf)) > 0) said->append(buf, static_cast<size_t>(n));
    }
    if (keep >= 0) close(keep);
    if (saved >= 0) close(saved);
    return st;
}

// The launch arguments that are strings, or empty.
static std::string text_arg(const json &args, const char *name) {
    auto it = args.find(name);
    return it != args.end() && it->is_string() ? it->get<std::string>() : "";
}

bool build_program(dap_session *s, const json &args, std::string *why) {
    std::string program = text_arg(args, "program");
    if (program.empty()) {
        *why = "launch needs \"program\": the .bas file (or an image) to debug";
        return false;
    }
    s->opt = run_options();
    std::string engine = text_arg(args, "engine");
    const char *env = getenv("CORVEX_RUN_ENGINE"); // the default, as for a plain run
    if (engine.empty() && env) engine = env;
    if (!engine.empty() && !parse_engine(engine.c_str(), &s->opt.engine)) {
        *why = "\"engine\" names no engine (auto, native, kvm, unicorn)";
        return false;
    }
    s->stdin_path = text_arg(args, "stdin");
    s->opt.keys = text_arg(args, "keys");
    if (args.value("window", false)) { // the program's window on the desktop, as it runs
        if (!live_display_present()) {
            *why = "\"window\": no display to show the window on (DISPLAY and WAYLAND_DISPLAY "
                   "name none that opens)";
            return false;
        }
        s->opt.live = true;
        size_t slash = program.rfind('/');
        s->opt.title = slash == std::string::npos ? program : program.substr(slash + 1);
    }
    s->stop_on_entry = args.value("stopOnEntry", false);
    s->built = build_result();
    s->map = debug_map();
    s->source_path = program;
    if (!ends_with_bas(program)) {
        s->opt.dos = args.value("dos", false);
        if (!read_image(program, &s->built.image)) {
            *why = "cannot read " + program + ": " + strerror(errno);
            return false;
        }
        return true;
    }
    build_request req;
    req.self = s->self;
    req.bas = program;
    auto flags = args.find("compilerOptions");
    if (flags != args.end() && flags->is_array())
        for (const json &f : *flags)
            if (f.is_string()) req.flags.push_back(f.get<std::string>());
    if (!args.value("unchecked", false)) // indexes are checked, as on every run from source
        req.flags.push_back(option_names[OPT_BOUNDS_CHECK]);
    req.flags.push_back(DEBUG_OPTION);
    std::string said;
    int st = build_keeping_messages(req, &s->built, &said);
    if (!said.empty()) send_output(s, "stderr", printable(said));
    if (st) {
        *why = "the program does not build" + (said.empty() ? "" : ":\n" + printable(said));
        return false;
    }
    s->opt.dos = s->built.dos;
    if (s->built.mapped) {
        s->opt.map = &s->built.map;
        s->map = read_debug_map(s->built.map);
    }
    return true;
}

// The stop table as the breakpoints, a step, a pause or the entry want it: 2 for a breakpoint's
// line, which always stops, 1 for a step's, which stops at or above the floor.
static std::vector<uint8_t> wanted_table(const dap_session *s) {
    std::vector<uint8_t> t(s->map.line_count, 0);
    bool every = s->step != step_mode::none || s->pause_wanted || s->entry_pending;
    for (size_t l = 1; l < t.size(); l++) {
        uint32_t line = static_cast<uint32_t>(l);
        t[l] = s->line_bps.count(line) || s->function_bps.count(line) ? 2 : every ? 1 : 0;
    }
    return t;
}

// The stop routine's floor: a step over or out of a frame stops nowhere deeper, so the lines of
// the calls it steps over run at full speed. The routine's esp is the program's less the call's
// 4 bytes and pushad's 32.
static uint32_t wanted_floor(const dap_session *s) {
    if (s->pause_wanted || s->entry_pending) return 0;
    if (s->step == step_mode::over) return s->step_esp - 36; // this frame or an outer one
    if (s->step == step_mode::out) return s->step_esp - 32;  // an outer one only
    return 0;
}

void sync_stops(dap_session *s) {
    if (!s->map.usable) return;
    std::vector<uint8_t> t = wanted_table(s);
    uint32_t floor = wanted_floor(s);
    std::lock_guard<std::mutex> g(s->link.lock);
    s->link.preset_at = s->map.lines_addr;
    s->link.preset = t;
    uint32_t size = s->link.size;
    if (s->link.memory && s->map.lines_addr <= size && t.size() <= size - s->map.lines_addr)
        memcpy(s->link.memory + s->map.lines_addr, t.data(), t.size());
    if (s->link.memory && s->map.floor_addr <= size && size - s->map.floor_addr >= 4)
        memcpy(s->link.memory + s->map.floor_addr, &floor, 4);
}

// Opens a descriptor for the program's input: the file asked for, else an empty input.
static int open_input(const std::string &path, std::string *why) {
    int fd = open(path.empty() ? "/dev/null" : path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) *why = "cannot read the program's input " + path + ": " + strerror(errno);
    return fd;
}

bool start_program(dap_session *s, std::string *why) {
    int in = open_input(s->stdin_path, why);
    if (in < 0) return false;
    int pair[2], out[2], done[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        close(in);
        *why = std::string("cannot start the run: ") + strerror(errno);
        return false;
    }
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(done, O_CLOEXEC) != 0) {
        close(in);
        close(pair[0]);
        close(pair[1]);
        *why = std::string("cannot start the run: ") + strerror(errno);
        return false;
    }
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    s->sock = pair[0];
    s->out_read = out[0];
    s->done_read = done[0];
    s->link.fd = pair[1];
    s->link.in_fd = in;
    s->link.out_fd = out[1];
    s->link.ending = false;
    s->opt.debug = &s->link;
    s->opt.max_insns = LIVE_MAX_INSNS; // a debugged run has no budget: it waits at its stops
    s->step = step_mode::none;
    s->pause_wanted = false;
    s->entry_pending = s->stop_on_entry;
    s->stopped = false;
    for (auto &b : s->line_bps) b.second.hits = 0;
    sync_stops(s);
    s->running = true;
    int done_write = done[1];
    s->runner = std::thread([s, done_write]() {
        s->run_status = run_isolated(s->built.image, s->opt);
        char b = 1;
        ssize_t ignored = write(done_write, &b, 1);
        (void)ignored;
        close(done_write);
    });
    return true;
}

// Sends what the program wrote as output events.
void on_output(dap_session *s) {
    char buf[65536];
    for (;;) {
        ssize_t n = read(s->out_read, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        send_output(s, "stdout", std::string(buf, static_cast<size_t>(n)));
    }
}

// Closes a descriptor of the session and marks it gone.
static void close_fd(int *fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

// The run's thread has ended: the program's last output, then its end.
void on_run_end(dap_session *s, bool restarting) {
    if (s->runner.joinable()) s->runner.join();
    on_output(s);
    close_fd(&s->done_read);
    close_fd(&s->out_read);
    close_fd(&s->sock);
    close_fd(&s->link.fd);
    close_fd(&s->link.in_fd);
    close_fd(&s->link.out_fd);
    s->running = s->stopped = false;
    // a program the session ended has no status of its own: it was killed
    if (!s->link.ending) send_event(s, "exited", {{"exitCode", s->run_status}});
    // terminated ends the client's session, which a restart keeps
    if (!restarting) send_event(s, "terminated");
}

void end_program(dap_session *s, bool restarting) {
    if (!s->running) return;
    {
        std::lock_guard<std::mutex> g(s->link.lock);
        s->link.ending = true;
        if (s->link.pid > 0) kill(s->link.pid, SIGKILL);
    }
    close_fd(&s->sock); // a child that waits at a stop reads the end
    on_run_end(s, restarting);
}

void go_on(dap_session *s) {
    if (!s->stopped) return;
    s->stopped = false;
    s->frames.clear();
    char b = DEBUG_GO_ON;
    if (s->sock >= 0 && write(s->sock, &b, 1) != 1) close_fd(&s->sock);
}

void maybe_start(dap_session *s) {
    if (!s->launched || !s->configured || s->running) return;
    std::string why;
    if (!start_program(s, &why)) {
        send_output(s, "stderr", why + "\n");
        send_event(s, "terminated");
    }
}
