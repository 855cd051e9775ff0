// corvex-run [--dos] [--max-insns N] IMAGE
// corvex-run [--max-insns N] PROGRAM.bas [compiler options]

#include "isolate.h"
#include "runner.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <sys/wait.h>
#include <unistd.h>

// The usage text, with the exit statuses.
static void usage() {
    fputs("Usage:\n"
          "corvex-run [--dos] [--max-insns N] IMAGE\n"
          "corvex-run [--max-insns N] PROGRAM.bas [compiler options]\n"
          "Runs a Corvex application (or, with --dos, a DOS .COM program) under emulation;\n"
          "a .bas program is compiled and assembled first. The program's console is standard\n"
          "input and output.\n"
          "Exit status: the program's own (0 for a Corvex exit, al for DOS), or\n"
          "  64 usage, 65 invalid image, 66 fault, 67 unsupported system call,\n"
          "  68 instruction budget used up, 69 compile or assemble failed, 70 emulator failure.\n",
          stderr);
}

// Whether the file name ends in .bas, in any letter case.
static bool ends_with_bas(const std::string &s) {
    if (s.size() < 4) return false;
    std::string ext = s.substr(s.size() - 4);
    for (char &c : ext) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return ext == ".bas";
}

// The runner's own path, to find the compiler and the library next to it.
static std::string self_path(const char *argv0) {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) return std::string(buf, static_cast<size_t>(n));
    return argv0;
}

// Reads the whole image file; no valid image is larger than the memory limit.
static bool read_image(const std::string &path, std::vector<uint8_t> *image) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        image->insert(image->end(), buf, buf + n);
        if (image->size() > CORVEX_MAX_MEMORY) break; // no valid image is larger
    }
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// Removes one entry of the temporary folder.
static int remove_entry(const char *path, const struct stat *, int, struct FTW *) {
    return remove(path);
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

int main(int argc, char **argv) {
    forward_signals();
    run_options opt;
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; i++) {
        std::string a = argv[i];
        if (a == "--dos") {
            opt.dos = true;
        } else if (a == "--max-insns" && i + 1 < argc && parse_count(argv[i + 1], &opt.max_insns)) {
            i++;
        } else if (a == "--help") {
            usage();
            return 0;
        } else {
            usage();
            return RUN_USAGE;
        }
    }
    if (i >= argc) {
        usage();
        return RUN_USAGE;
    }
    std::string file = argv[i++];
    std::string tmpdir, image_path = file;
    if (ends_with_bas(file)) {
        std::vector<std::string> flags(argv + i, argv + argc);
        image_path = build_bas(self_path(argv[0]), file, flags, &opt.dos, &tmpdir);
        if (image_path.empty()) {
            if (!tmpdir.empty()) nftw(tmpdir.c_str(), remove_entry, 8, FTW_DEPTH | FTW_PHYS);
            return RUN_BUILD;
        }
    } else if (i < argc) {
        usage();
        return RUN_USAGE;
    }
    std::vector<uint8_t> image;
    bool readable = read_image(image_path, &image);
    if (!tmpdir.empty()) nftw(tmpdir.c_str(), remove_entry, 8, FTW_DEPTH | FTW_PHYS);
    if (!readable) {
        fprintf(stderr, "corvex-run: cannot read %s: %s\n", image_path.c_str(), strerror(errno));
        return RUN_BAD_IMAGE;
    }
    return run_isolated(image, opt);
}
