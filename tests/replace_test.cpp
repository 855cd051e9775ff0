// Replacing an output that exists: by exchanging the two names where the file system can, by a
// rename where it cannot, and never at the cost of the old file when neither works. rename_filter
// refuses the calls as such a file system or kernel would, around the compiler as it ships.

#include "compile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string FILTER = CORVEX_RENAME_FILTER_PATH;
const std::string PROGRAM = "A=1\nB=2\n";
const std::vector<std::string> START = {"in.bas", "out.asm", "via.asm"};

// A folder with the program, an old output of mode 0640 (of at least size bytes), and via.asm,
// a link to it; the old output stays open on old_fd, so that what becomes of it can be seen after
// its name is gone.
std::string old_output(int &old_fd, size_t size = 0) {
    std::string dir = make_temp_dir();
    write_file(dir + "/in.bas", PROGRAM);
    write_file(dir + "/out.asm", "old\n" + std::string(size, 'x'));
    chmod((dir + "/out.asm").c_str(), 0640);
    EXPECT_EQ(symlink("out.asm", (dir + "/via.asm").c_str()), 0);
    old_fd = open((dir + "/out.asm").c_str(), O_RDONLY | O_CLOEXEC);
    return dir;
}

// What the compiler writes through via.asm where nothing is refused.
std::string expected_output() {
    std::string dir = make_temp_dir();
    write_file(dir + "/in.bas", PROGRAM);
    EXPECT_EQ(run_program({COMPILER, "in.bas", "via.asm"}, dir).status, 0);
    return read_file(dir + "/via.asm");
}

// The mode bits of path, and how many names its file has.
mode_t mode_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}
nlink_t names_of(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 ? st.st_nlink : 99;
}

// What the file open on fd holds.
std::string contents_of(int fd) {
    std::string text;
    char buf[65536];
    for (ssize_t n; (n = pread(fd, buf, sizeof buf, static_cast<off_t>(text.size()))) > 0;)
        text.append(buf, static_cast<size_t>(n));
    return text;
}

// Whether either way of replacing works alone: the new output through the link, with the old
// file's mode; the old file's name gone and its contents never written over; nothing else left.
// A large old file is freed by a child after the run, a small one at once.
TEST(Replace, ExchangeOrRename) {
    const std::string expected = expected_output();
    for (size_t old_size : {0, 1 << 20})
        for (const char *mode :
             {"no-rename", "no-exchange=EINVAL", "no-exchange=ENOSYS", "no-exchange=EXDEV"}) {
            SCOPED_TRACE(std::string(mode) + ", old file of " + std::to_string(old_size) +
                         " bytes");
            int old_fd;
            std::string dir = old_output(old_fd, old_size);
            run_result r = run_program({FILTER, mode, COMPILER, "in.bas", "via.asm"}, dir);
            EXPECT_EQ(r.out + r.err, "");
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(read_file(dir + "/out.asm"), expected);
            struct stat lst;
            EXPECT_TRUE(lstat((dir + "/via.asm").c_str(), &lst) == 0 && S_ISLNK(lst.st_mode));
            EXPECT_EQ(mode_of(dir + "/out.asm"), 0640u);
            EXPECT_EQ(folder_names(dir), START);
            EXPECT_EQ(names_of(old_fd), 0u);
            EXPECT_EQ(contents_of(old_fd), "old\n" + std::string(old_size, 'x'));
            close(old_fd);
        }
}

// When the output cannot be put in place, the run fails, an old output keeps its name, contents
// and mode, a new one does not appear, and the temporary file is gone.
TEST(Replace, NeitherWorks) {
    int old_fd;
    std::string dir = old_output(old_fd);
    run_result r = run_program({FILTER, "neither", COMPILER, "in.bas", "via.asm"}, dir);
    EXPECT_EQ(r.out, "Error (Line 2): Unable to write output\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(dir + "/out.asm"), "old\n");
    EXPECT_EQ(mode_of(dir + "/out.asm"), 0640u);
    EXPECT_EQ(names_of(old_fd), 1u);
    EXPECT_EQ(folder_names(dir), START);
    close(old_fd);

    // a new file is always renamed into place: there is nothing to exchange it with
    r = run_program({FILTER, "no-rename", COMPILER, "in.bas", "new.asm"}, dir);
    EXPECT_EQ(r.out, "Error (Line 2): Unable to write output\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(folder_names(dir), START);
}

// The child that frees a large old output after the run holds nothing of the compiler's caller:
// a pipe on the compiler's standard output (and its input and errors) reads its end as soon as
// the compiler has exited, not once the freeing is done.
TEST(Replace, FreeingChildHoldsNoPipeOfTheCaller) {
    for (int round = 0; round < 3; round++) {
        int old_fd;
        std::string dir = old_output(old_fd, 64 << 20);
        close(old_fd); // the child's reference is then the last one, and the freeing takes a while
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0 || dup2(out[1], 0) < 0 || dup2(out[1], 1) < 0 ||
                dup2(out[1], 2) < 0)
                _exit(127);
            execl(COMPILER.c_str(), COMPILER.c_str(), "in.bas", "out.asm", (char *)nullptr);
            _exit(127);
        }
        close(out[1]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        pollfd p = {out[0], POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 0), 1) << "the pipe is still open in round " << round;
        char c;
        EXPECT_EQ(read(out[0], &c, 1), 0) << "round " << round;
        close(out[0]);
    }
}

} // namespace
