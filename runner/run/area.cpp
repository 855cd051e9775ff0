// The memory a run shares between the runner and its children.

#include "run/area.h"
#include "run/runner.h"
#include "system/picture.h"

#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

bool window_size(const screen *s, uint32_t *width, uint32_t *height) {
    *width = __atomic_load_n(&s->width, __ATOMIC_RELAXED);
    *height = __atomic_load_n(&s->height, __ATOMIC_RELAXED);
    return s->defined && *width >= 1 && *height >= 1 && *width <= MAX_WINDOW_SIDE &&
           *height <= MAX_WINDOW_SIDE;
}

bool window_readable(const screen *s) {
    uint32_t width, height;
    return window_size(s, &width, &height);
}

void save_screen(run_area *a, const std::string &path, std::string *note) {
    if (!a->scr || !window_readable(a->scr)) {
        *note = "no window was defined, so " + path + " was not written";
        return;
    }
    std::string error;
    if (!write_png(a->scr->pixels, a->scr->width, a->scr->height, path, &error) &&
        a->picture_error.empty())
        a->picture_error = error;
}

// Maps size bytes shared with the children; null when it cannot. Below 4 GiB when low, for
// the native engine's segments.
static void *map_shared(size_t size, bool low, int fd = -1) {
    int flags = MAP_SHARED | MAP_NORESERVE | (fd < 0 ? MAP_ANONYMOUS : 0);
    int prot = PROT_READ | PROT_WRITE | (fd < 0 ? 0 : PROT_EXEC); // the program runs in its memory
    void *p = mmap(nullptr, size, prot, flags | (low ? MAP_32BIT : 0), fd, 0);
    if (p == MAP_FAILED && low) p = mmap(nullptr, size, prot, flags, fd, 0);
    return p == MAP_FAILED ? nullptr : p;
}

// Sizes the memory file fd to size bytes. A file-size limit counts it too: below the memory the
// soft limit is raised as far as the hard one for this alone, and restored.
static bool size_memory_file(int fd, uint32_t size) {
    if (ftruncate(fd, size) == 0) return true;
    struct rlimit now;
    if (errno != EFBIG || getrlimit(RLIMIT_FSIZE, &now) != 0 || now.rlim_cur == now.rlim_max)
        return false;
    struct rlimit raised = {now.rlim_max, now.rlim_max};
    bool sized = setrlimit(RLIMIT_FSIZE, &raised) == 0 && ftruncate(fd, size) == 0;
    int why = errno;
    setrlimit(RLIMIT_FSIZE, &now);
    errno = why;
    return sized;
}

// The program's memory: one shared memory file of size bytes, mapped below 4 GiB; null with
// why set when it cannot be had.
static uint8_t *map_program_memory(uint32_t size, std::string *why) {
    int fd = memfd_create("corvex-program", MFD_CLOEXEC);
    if (fd < 0 || !size_memory_file(fd, size)) {
        *why = strerror(errno);
        struct rlimit fsize;
        if (errno == EFBIG && getrlimit(RLIMIT_FSIZE, &fsize) == 0)
            *why = "the program's memory of " + std::to_string(size) +
                   " bytes is more than the file-size limit of " + std::to_string(fsize.rlim_cur) +
                   " bytes allows (ulimit -f)";
        if (fd >= 0) close(fd);
        return nullptr;
    }
    void *p = map_shared(size, true, fd);
    if (!p) *why = strerror(errno);
    close(fd);
    return static_cast<uint8_t *>(p);
}

void attach_console(run_area *a) {
    console &c = a->rep->con;
    c.in_fd = 0;
    c.out_fd = 1;
    c.buf = &a->rep->out;
    c.in = &a->rep->in;
    c.scr = a->scr;
}

bool set_up_area(const std::vector<uint8_t> &image, const run_options &opt, run_area *a) {
    std::string why;
    a->space.base = map_program_memory(a->space.size, &why);
    if (!a->space.base) {
        fprintf(stderr, "corvex-run: cannot start the run: %s\n", why.c_str());
        return false;
    }
    a->rep = static_cast<shared_report *>(map_shared(sizeof(shared_report), false));
    if (!opt.dos) a->scr = static_cast<screen *>(map_shared(sizeof(screen), false));
    a->detail_fd = memfd_create("corvex-run-emulator", MFD_CLOEXEC);
    if (!a->rep || (!opt.dos && !a->scr) || a->detail_fd < 0) {
        fprintf(stderr, "corvex-run: cannot start the run: %s\n", strerror(errno));
        return false;
    }
    place_image(image, opt.dos, a->space.base);
    a->rep->con = console{};
    attach_console(a);
    if (a->scr) {
        screen_reset(a->scr);
        if (screen_set_keys(a->scr, opt.keys)) a->keys = opt.keys;
        a->scr->live = opt.live;
    }
    a->frames_dir = opt.frames_dir;
    return true;
}

void tear_down_area(run_area *a) {
    if (a->rep) munmap(a->rep, sizeof(shared_report));
    if (a->scr) munmap(a->scr, sizeof(screen));
    if (a->space.base) munmap(a->space.base, a->space.size);
    if (a->detail_fd >= 0) close(a->detail_fd);
}
