// rename_filter MODE PROGRAM [ARGS...]: runs PROGRAM with some of the system calls that rename
// files refused, as a file system or a kernel without them would refuse them. MODE is one of
//   no-exchange=E  renameat2 with RENAME_EXCHANGE fails with errno E (EINVAL, ENOSYS or EXDEV)
//   no-rename      rename, renameat and a renameat2 without RENAME_EXCHANGE fail with EPERM
//   neither        both, the exchange failing with EINVAL
// A seccomp filter does it, so the program under test is the one that ships, unchanged.

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr unsigned EXCHANGE_FLAG = 1u << 1; // RENAME_EXCHANGE

struct refusals {
    int exchange = 0; // the errno a renameat2 with the exchange gets; 0: allowed
    int rename = 0;   // the errno every other rename gets; 0: allowed
};

// The refusals MODE names; false when it names none.
bool parse_mode(const std::string &mode, refusals &r) {
    static const struct {
        const char *name;
        int value;
    } errnos[] = {{"EINVAL", EINVAL}, {"ENOSYS", ENOSYS}, {"EXDEV", EXDEV}};
    if (mode == "no-rename") return r.rename = EPERM, true;
    if (mode == "neither") return r.rename = EPERM, r.exchange = EINVAL, true;
    if (mode.rfind("no-exchange=", 0) != 0) return false;
    for (const auto &e : errnos)
        if (mode.substr(12) == e.name) return r.exchange = e.value, true;
    return false;
}

// What a refusal with errno e returns (e 0: the call goes ahead).
unsigned action(int e) {
    return e ? SECCOMP_RET_ERRNO | static_cast<unsigned>(e) : SECCOMP_RET_ALLOW;
}

// The filter: renameat2 by its flags, rename and renameat as renames, all else allowed.
std::vector<sock_filter> make_filter(const refusals &r) {
    auto load = [](unsigned offset) {
        return sock_filter BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset);
    };
    auto ret = [](unsigned value) { return sock_filter BPF_STMT(BPF_RET | BPF_K, value); };
    auto jeq = [](unsigned k, unsigned char t, unsigned char f) {
        return sock_filter BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, k, t, f);
    };
    return {
        load(offsetof(seccomp_data, arch)),
        jeq(AUDIT_ARCH_X86_64, 1, 0),
        ret(SECCOMP_RET_ALLOW),
        load(offsetof(seccomp_data, nr)),
        jeq(SYS_rename, 5, 0),
        jeq(SYS_renameat, 4, 0),
        jeq(SYS_renameat2, 1, 0),
        ret(SECCOMP_RET_ALLOW),
        load(offsetof(seccomp_data, args[4])), // the flags
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, EXCHANGE_FLAG, 1, 0),
        ret(action(r.rename)),
        ret(action(r.exchange)),
    };
}

} // namespace

int main(int argc, char **argv) {
    refusals r;
    if (argc < 3 || !parse_mode(argv[1], r)) {
        fprintf(stderr, "usage: rename_filter no-exchange=EINVAL|ENOSYS|EXDEV|no-rename|neither "
                        "PROGRAM [ARGS...]\n");
        return 2;
    }
    std::vector<sock_filter> filter = make_filter(r);
    sock_fprog prog = {static_cast<unsigned short>(filter.size()), filter.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0) {
        perror("rename_filter: seccomp");
        return 2;
    }
    execvp(argv[2], argv + 2);
    perror("rename_filter: exec");
    return 127;
}
