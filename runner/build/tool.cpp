// Tools run as children that die with the runner; an exec failure comes back through a pipe
// that closes on a successful exec, so "not installed" is told apart from a failing tool.

#include "build/tool.h"
#include "run/children.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// The child's side: limits, folder, files, then the tool itself; on failure, errno to the pipe.
[[noreturn]] static void exec_tool(const std::vector<std::string> &argv,
                                   const std::vector<std::string> &env, const std::string &dir,
                                   const std::string &log, const tool_limits &limits,
                                   int report_fd) {
    if (limits.cpu_seconds) {
        struct rlimit cpu = {limits.cpu_seconds, limits.cpu_seconds + 2};
        setrlimit(RLIMIT_CPU, &cpu);
    }
    if (limits.file_bytes) {
        struct rlimit fsize = {limits.file_bytes, limits.file_bytes};
        setrlimit(RLIMIT_FSIZE, &fsize);
    }
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int null_in = open("/dev/null", O_RDONLY);
    int err = 0;
    if (fd < 0 || null_in < 0 || (!dir.empty() && chdir(dir.c_str()) != 0)) err = errno;
    if (!err) {
        dup2(fd, 1);
        dup2(fd, 2);
        dup2(null_in, 0);
        for (const std::string &e : env) putenv(const_cast<char *>(e.c_str()));
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        err = errno;
    }
    ssize_t ignored = write(report_fd, &err, sizeof err);
    (void)ignored;
    _exit(127);
}

tool_run run_tool(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                  const std::string &dir, const std::string &log, const tool_limits &limits) {
    tool_run r;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        r.error = strerror(errno);
        return r;
    }
    fflush(nullptr);
    pid_t pid = fork_child();
    if (pid < 0) {
        r.error = strerror(errno);
        close(report[0]);
        close(report[1]);
        return r;
    }
    if (pid == 0) exec_tool(argv, env, dir, log, limits, report[1]);
    close(report[1]);
    int err = 0;
    ssize_t n;
    while ((n = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {}
    close(report[0]);
    int st = wait_child(pid);
    if (n == static_cast<ssize_t>(sizeof err)) {
        r.error = strerror(err);
        return r;
    }
    r.started = true;
    if (WIFEXITED(st)) r.status = WEXITSTATUS(st);
    if (WIFSIGNALED(st)) r.signal = WTERMSIG(st);
    return r;
}
