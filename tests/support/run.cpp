#include "run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <ftw.h>
#include <grp.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

static std::vector<std::string> temp_dirs;

// Removing an entry needs no permission on the entry itself: only its folder must be writable,
// which the first pass sees to. A chmod here would reach through a link to a file outside, such
// as a hard link to the runner or a symbolic link to the library.
static int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    return remove(path);
}

static void remove_temp_dirs() {
    for (const std::string &d : temp_dirs) {
        nftw(
            d.c_str(),
            [](const char *p, const struct stat *, int, struct FTW *) {
                struct stat st;
                if (lstat(p, &st) == 0 && S_ISDIR(st.st_mode)) chmod(p, 0700);
                return 0;
            },
            16, FTW_PHYS);
        if (nftw(d.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS) != 0) perror(d.c_str());
    }
}

std::string make_temp_dir() {
    char tmpl[] = "/tmp/corvex-test-XXXXXX";
    char *d = mkdtemp(tmpl);
    if (!d) {
        perror("mkdtemp");
        abort();
    }
    chmod(d, 0755); // open to a child that runs as nobody
    if (temp_dirs.empty()) atexit(remove_temp_dirs);
    temp_dirs.push_back(d);
    return d;
}

std::vector<std::string> folder_names(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

pid_t start_program(const std::vector<std::string> &argv, const std::string &dir,
                    const std::string &out) {
    pid_t pid = fork();
    if (pid < 0) abort();
    if (pid == 0) {
        int null_fd = open("/dev/null", O_RDWR);
        int out_fd = out.empty() ? null_fd : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (chdir(dir.c_str()) != 0 || null_fd < 0 || out_fd < 0) _exit(126);
        dup2(null_fd, 0);
        dup2(out_fd, 1);
        dup2(null_fd, 2);
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

std::string copies_for_nobody(const std::vector<std::string> &paths) {
    std::string bin = make_temp_dir() + "/bin";
    mkdir(bin.c_str(), 0755);
    for (const std::string &path : paths) {
        std::string copy = bin + path.substr(path.rfind('/'));
        write_file(copy, read_file(path));
        chmod(copy.c_str(), 0755);
    }
    return bin;
}

std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void write_file(const std::string &path, const std::string &text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
}

bool file_exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

run_result run_program(const std::vector<std::string> &argv, const std::string &dir,
                       const std::string &input, bool as_nobody, unsigned cpu_seconds) {
    static const std::string scratch = make_temp_dir(); // one per process, reused by every run
    std::string in_path = scratch + "/stdin", out_path = scratch + "/stdout",
                err_path = scratch + "/stderr";
    write_file(in_path, input);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        abort();
    }
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        int in = open(in_path.c_str(), O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // no test writes a file of this size: a program that writes on without end (a fault in a
        // loop that copies text) ends here instead of filling the disk of the whole machine
        const rlim_t file_bound = rlim_t(4) << 30;
        struct rlimit fsize;
        if (getrlimit(RLIMIT_FSIZE, &fsize) == 0 && fsize.rlim_cur > file_bound) {
            fsize.rlim_cur = file_bound;
            setrlimit(RLIMIT_FSIZE, &fsize);
        }
        if (cpu_seconds) {
            struct rlimit cpu;
            if (getrlimit(RLIMIT_CPU, &cpu) == 0 && cpu.rlim_cur > cpu_seconds) {
                cpu.rlim_cur = cpu_seconds; // the hard limit stays: the signal comes, not a kill
                setrlimit(RLIMIT_CPU, &cpu);
            }
        }
        const gid_t nobody = 65534;
        if (as_nobody && (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0))
            _exit(125);
        // the hardware engine is often root's alone (a mode-600 /dev/kvm): a run as nobody then
        // goes on the native engine, since what such a test checks is the user's bits
        const char *engine = getenv("CORVEX_RUN_ENGINE");
        if (as_nobody && engine && strcmp(engine, "kvm") == 0) {
            int kvm = open("/dev/kvm", O_RDWR | O_CLOEXEC);
            if (kvm < 0) setenv("CORVEX_RUN_ENGINE", "native", 1);
            else close(kvm);
        }
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int st = 0;
    struct rusage ru = {};
    while (wait4(pid, &st, 0, &ru) < 0) {
        if (errno != EINTR) {
            perror("wait4");
            abort();
        }
    }
    run_result r;
    r.max_rss_kb = ru.ru_maxrss;
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

dosbox_result run_in_dosbox(const std::string &image, const std::string &input) {
    std::string dir = make_temp_dir();
    write_file(dir + "/P.COM", image);
    write_file(dir + "/IN.TXT", input);
    write_file(dir + "/dosbox.conf", "[sdl]\noutput=surface\n[mixer]\nnosound=true\n"
                                     "[sblaster]\nsbtype=none\n[speaker]\npcspeaker=false\n"
                                     "[cpu]\ncycles=max\n[autoexec]\nmount c .\nc:\n"
                                     "P.COM < IN.TXT > OUT.TXT\nexit\n");
    run_result r =
        run_program({"env", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "HOME=" + dir,
                     "timeout", "60", "dosbox", "-conf", "dosbox.conf", "-noconsole"},
                    dir);
    return {r.status == 0 && file_exists(dir + "/OUT.TXT"), read_file(dir + "/OUT.TXT")};
}

bool on_processor_engine() {
    static const bool hardware = [] {
        const char *e = getenv("CORVEX_RUN_ENGINE");
        if (e && std::string(e) == "native") return true;
        if (!e || std::string(e) != "kvm") return false;
        int fd = open("/dev/kvm", O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            unsetenv("CORVEX_RUN_ENGINE");
            return false;
        }
        close(fd);
        return true;
    }();
    return hardware;
}

// Settles the engine before the first test starts a runner.
[[maybe_unused]] static const bool engine_settled = on_processor_engine();

// The suite runs window programs headless, as on a machine without a desktop: a runner that
// found a display there would show their windows and wait for the keyboard. The tests of live
// windows name a display of their own.
[[maybe_unused]] static const bool display_dropped = [] {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    return true;
}();

// The pids of pid's children.
std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> kids;
    std::string path =
        "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
    std::string text = read_file(path);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(' ', pos);
        if (end == std::string::npos) end = text.size();
        if (end > pos) kids.push_back(static_cast<pid_t>(std::stol(text.substr(pos, end - pos))));
        pos = end + 1;
    }
    return kids;
}

// Whether pid is still a live process (a zombie waiting for its reaper is not).
bool alive(pid_t pid) {
    std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return false;
    size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

piped_runner spawn_piped(const std::vector<std::string> &argv, const std::string &dir) {
    int to[2], from[2];
    if (pipe(to) != 0 || pipe(from) != 0) abort();
    pid_t pid = fork();
    if (pid < 0) abort();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        dup2(to[0], 0);
        dup2(from[1], 1);
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 2);
        close(to[1]);
        close(from[0]);
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(to[0]);
    close(from[1]);
    return {pid, to[1], from[0]};
}
