// bench [--sizes S1,S2,...] [--runs N] [--dir DIR] [--compiler PATH] [--callgrind]
// Generates programs of each size (bytes; suffixes K and M), compiles each with corvex-basic,
// the equivalent C with tcc -c, runs the I/O floor and fasm on our output, and prints the
// median wall time and peak resident memory of each, with the ratios: one row where each writes
// a new file, one where each rebuilds over its own last output. Then the empty program
// against a process that does nothing, and with --callgrind the instruction count of a fixed
// 16 MB program.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string bin_dir; // where corvex-basic and the bench's own programs are

struct measure {
    bool ok;
    double seconds;
    long max_rss_kb;
};

// Runs argv with its output discarded; wall time and peak resident memory from wait4.
measure run_once(const std::vector<std::string> &argv, const std::string &stderr_path = "") {
    timespec t0, t1;
    fflush(stdout); // the child must not inherit what the table has buffered
    clock_gettime(CLOCK_MONOTONIC, &t0);
    pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout)) _exit(126);
        if (!freopen(stderr_path.empty() ? "/dev/null" : stderr_path.c_str(), "w", stderr))
            _exit(126);
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int st = 0;
    rusage ru{};
    wait4(pid, &st, 0, &ru);
    clock_gettime(CLOCK_MONOTONIC, &t1);
    double s = double(t1.tv_sec - t0.tv_sec) + double(t1.tv_nsec - t0.tv_nsec) / 1e9;
    return {WIFEXITED(st) && WEXITSTATUS(st) == 0, s, ru.ru_maxrss};
}

// The median time and the largest peak memory of runs runs. Before each, out (the file the
// command writes) is removed unless it is empty, and the disk is synced, outside the time: each
// run writes a new file on a quiet disk, as a first build does. With out empty the command
// replaces what its last run wrote, as a rebuild does, and pays for freeing it; the disk is
// synced all the same, so that no run pays for the writeback of the one before.
measure run_median(const std::vector<std::string> &argv, int runs, const std::string &out = "") {
    std::vector<double> times;
    long rss = 0;
    for (int i = 0; i < runs; i++) {
        if (!out.empty()) unlink(out.c_str());
        sync();
        measure m = run_once(argv);
        if (!m.ok) return {false, 0, 0};
        times.push_back(m.seconds);
        rss = std::max(rss, m.max_rss_kb);
    }
    std::sort(times.begin(), times.end());
    return {true, times[times.size() / 2], rss};
}

long long file_size(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

long long parse_size(std::string s) {
    long long mult = 1;
    if (!s.empty() && (s.back() == 'K' || s.back() == 'M')) {
        mult = s.back() == 'K' ? 1024 : 1024 * 1024;
        s.pop_back();
    }
    return atoll(s.c_str()) * mult;
}

std::string human(long long bytes) {
    char buf[32];
    if (bytes >= (1 << 20))
        snprintf(buf, sizeof buf, "%lld MB", bytes >> 20);
    else
        snprintf(buf, sizeof buf, "%lld KB", bytes >> 10);
    return buf;
}

std::string cell(const measure &m) {
    if (!m.ok) return "n/a";
    char buf[64];
    snprintf(buf, sizeof buf, "%.4f s / %ld MB", m.seconds, m.max_rss_kb / 1024);
    return buf;
}

std::string ratio(const measure &a, const measure &b) {
    if (!a.ok || !b.ok || b.seconds <= 0) return "n/a";
    char buf[32];
    snprintf(buf, sizeof buf, "%.2f", a.seconds / b.seconds);
    return buf;
}

// The instruction count that callgrind reports for argv.
long long callgrind_count(const std::vector<std::string> &argv, const std::string &dir) {
    std::string log = dir + "/callgrind.log";
    std::vector<std::string> cmd = {"valgrind", "--tool=callgrind",
                                    "--callgrind-out-file=" + dir + "/callgrind.out"};
    cmd.insert(cmd.end(), argv.begin(), argv.end());
    if (!run_once(cmd, log).ok) return -1;
    FILE *f = fopen(log.c_str(), "r");
    if (!f) return -1;
    char line[512];
    long long n = -1;
    while (fgets(line, sizeof line, f)) {
        const char *p = strstr(line, "Collected : ");
        if (p) n = atoll(p + 12);
    }
    fclose(f);
    return n;
}

} // namespace

int main(int argc, char **argv) {
    std::string sizes = "64K,256K,1M,4M,16M,64M,256M", dir = "/tmp/corvex-bench";
    int runs = 5;
    bool callgrind = false;
    std::string compiler;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--sizes" && i + 1 < argc)
            sizes = argv[++i];
        else if (a == "--runs" && i + 1 < argc)
            runs = atoi(argv[++i]);
        else if (a == "--dir" && i + 1 < argc)
            dir = argv[++i];
        else if (a == "--compiler" && i + 1 < argc)
            compiler = argv[++i];
        else if (a == "--callgrind")
            callgrind = true;
        else {
            fprintf(stderr, "usage: bench [--sizes S,...] [--runs N] [--dir DIR] [--compiler PATH] "
                            "[--callgrind]\n");
            return 2;
        }
    }
    std::string self = argv[0];
    bin_dir = self.find('/') == std::string::npos ? "." : self.substr(0, self.rfind('/'));
    std::string cc = bin_dir + "/../corvex-basic", gen = bin_dir + "/gen_program",
                floor = bin_dir + "/io_floor", nothing = bin_dir + "/do_nothing";
    if (!compiler.empty()) cc = compiler;
    mkdir(dir.c_str(), 0755);

    printf("| source | output | build | ours | ours, nasm | tcc -c | I/O floor | streaming floor | "
           "fasm | ours/tcc | nasm/tcc | ours/floor | ours/stream | ours/fasm | ours s/MB |\n"
           "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    size_t start = 0;
    while (start < sizes.size()) {
        size_t comma = sizes.find(',', start);
        std::string item =
            sizes.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        start = comma == std::string::npos ? sizes.size() : comma + 1;
        long long bytes = parse_size(item);
        std::string bas = dir + "/p.bas", c = dir + "/p.c";
        if (!run_once({gen, "1", std::to_string(bytes), bas, c}).ok) return 1;
        int n = bytes >= (64 << 20) ? std::min(runs, 3) : runs;
        std::string as = dir + "/p.asm", nas = dir + "/p-nasm.asm", o = dir + "/p.o",
                    fl = dir + "/p.floor", bin = dir + "/p.bin";
        // first each contender writes a new file, then it rebuilds: its output of the round
        // before is there, as after an earlier build
        for (bool rebuild : {false, true}) {
            auto target = [&](const std::string &out) { return rebuild ? "" : out; };
            measure nasm = run_median({cc, bas, nas, "-fnasm-syntax"}, n, target(nas));
            measure ours = run_median({cc, bas, as}, n, target(as));
            long long out_size = file_size(as);
            measure tcc = run_median({"tcc", "-c", c, "-o", o}, n, target(o));
            measure io = run_median({floor, bas, fl, std::to_string(out_size)}, n, target(fl));
            measure stream =
                run_median({floor, bas, fl, std::to_string(out_size), "stream"}, n, target(fl));
            measure fasm = !rebuild && out_size < (1ll << 30)
                               ? run_median({"fasm", "-m", "2000000", as, bin},
                                            bytes >= (16 << 20) ? 1 : std::min(runs, 3), bin)
                               : measure{false, 0, 0};
            printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %.4f "
                   "|\n",
                   human(file_size(bas)).c_str(), human(out_size).c_str(),
                   rebuild ? "rebuild" : "new file", cell(ours).c_str(), cell(nasm).c_str(),
                   cell(tcc).c_str(), cell(io).c_str(), cell(stream).c_str(), cell(fasm).c_str(),
                   ratio(ours, tcc).c_str(), ratio(nasm, tcc).c_str(), ratio(ours, io).c_str(),
                   ratio(ours, stream).c_str(), ratio(ours, fasm).c_str(),
                   ours.seconds / (double(file_size(bas)) / (1 << 20)));
            fflush(stdout);
        }
        for (const std::string &f : {as, nas, o, fl, bin}) unlink(f.c_str());
    }

    std::string empty = dir + "/empty.bas";
    if (FILE *f = fopen(empty.c_str(), "wb")) fclose(f);
    measure e = run_median({cc, empty, dir + "/empty.asm"}, 51, dir + "/empty.asm");
    measure z = run_median({nothing}, 51);
    printf("\nEmpty program: %.2f ms (peak %ld KB); a process that does nothing: %.2f ms; ratio "
           "%s\n",
           e.seconds * 1e3, e.max_rss_kb, z.seconds * 1e3, ratio(e, z).c_str());

    if (callgrind) {
        std::string bas = dir + "/p16.bas";
        run_once({gen, "1", std::to_string(16 << 20), bas, dir + "/p16.c"});
        unlink((dir + "/p16.asm").c_str()); // a new file: no child frees an old one
        long long n = callgrind_count({cc, bas, dir + "/p16.asm"}, dir);
        printf("Instructions (callgrind) for the fixed 16 MB program (seed 1): %lld\n", n);
    }
    return 0;
}
