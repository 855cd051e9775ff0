// corvex-run as a process among others: what it does when it is killed, when its output cannot
// be written, when its input arrives late, and where it finds the compiler and the library.

#include "compile.h"
#include "image.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string RUNNER = CORVEX_RUN_PATH;
const std::string BUILD_DIR = std::string(CORVEX_RUN_PATH).substr(0, RUNNER.rfind('/'));

// mov eax,63; mov ebx,2; int 0x40: one byte of input into eax
const bytes READ_BYTE = {0xB8, 63, 0, 0, 0, 0xBB, 2, 0, 0, 0, 0xCD, 0x40};
const bytes WRITE_FOREVER = cat(PUT_A, {0xEB, 0xEF}); // jmp back to the write
const bytes SPIN = {0xEB, 0xFE};

// Waits up to seconds for pid to end, its wait status in st; false when it had not ended by
// then and was killed.
bool ended_within(pid_t pid, int seconds, int *st) {
    for (int i = 0; i < seconds * 100; i++) {
        if (waitpid(pid, st, WNOHANG) == pid) return true;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, st, 0);
    return false;
}

// The next byte from fd, or -1 when none comes within ten seconds.
int next_byte(int fd) {
    struct pollfd p = {fd, POLLIN, 0};
    unsigned char c;
    if (poll(&p, 1, 10000) != 1 || read(fd, &c, 1) != 1) return -1;
    return c;
}

// The value of a "Name:" line of /proc/pid/status.
std::string status_field(pid_t pid, const std::string &name) {
    std::string text = read_file("/proc/" + std::to_string(pid) + "/status");
    size_t at = text.find("\n" + name + ":");
    if (at == std::string::npos) return "";
    at = text.find_first_not_of(" \t", at + name.size() + 2);
    return text.substr(at, text.find('\n', at) - at);
}

// What the descriptors of pid lead to, sorted: "pipe", "socket", "memfd", "statm" or the path,
// after the number for the three standard ones.
std::vector<std::string> descriptor_kinds(pid_t pid) {
    std::vector<std::string> kinds;
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    for (const std::string &fd : folder_names(dir)) {
        char target[256] = {};
        ssize_t n = readlink((dir + "/" + fd).c_str(), target, sizeof target - 1);
        std::string t(target, n > 0 ? size_t(n) : 0);
        for (const char *kind : {"pipe", "socket", "memfd"})
            if (t.find(kind) != std::string::npos) t = kind;
        if (t.size() > 6 && t.compare(t.size() - 6, 6, "/statm") == 0) t = "statm";
        kinds.push_back(std::stoi(fd) <= 2 ? fd + ":" + t : t);
    }
    std::sort(kinds.begin(), kinds.end());
    return kinds;
}

// The emulator's child runs in a sandbox of its own, for a Corvex program on the emulator and a
// DOS program alike: no new privileges, the seccomp filter, and of the runner's descriptors
// (one its caller left open among them) only the console, the detail and the channel, with the
// engine's memory-use file.
TEST(RunnerProcess, EmulatorChildIsSandboxed) {
    std::string dir = make_temp_dir();
    write_file(dir + "/wait.bin", corvex_image(cat(cat(PUT_A, READ_BYTE), SPIN)));
    // mov ah,2; mov dl,'A'; int 0x21; mov ah,8; int 0x21 (a key, no echo); jmp $
    write_file(dir + "/wait.com", "\xB4\x02\xB2\x41\xCD\x21\xB4\x08\xCD\x21\xEB\xFE");
    int loose = open("/dev/null", O_RDONLY); // no close-on-exec: the runner inherits it
    ASSERT_GE(loose, 0);
    const struct {
        std::vector<std::string> argv;
        std::vector<std::string> kept; // a DOS program has no window, so no channel
    } runs[] = {{{RUNNER, "--engine", "unicorn", "--max-insns", "100000000000", "wait.bin"},
                 {"0:pipe", "1:pipe", "2:memfd", "socket", "statm"}},
                {{RUNNER, "--dos", "--max-insns", "100000000000", "wait.com"},
                 {"0:pipe", "1:pipe", "2:memfd", "statm"}}};
    bool fds_unseen = false;
    for (const auto &run : runs) {
        const std::vector<std::string> &argv = run.argv;
        piped_runner runner = spawn_piped(argv, dir);
        ASSERT_EQ(next_byte(runner.from), 'A') << argv.back();
        std::vector<pid_t> kids = children_of(runner.pid);
        ASSERT_EQ(kids.size(), 1u) << argv.back();
        EXPECT_EQ(status_field(kids[0], "NoNewPrivs"), "1") << argv.back();
        EXPECT_EQ(status_field(kids[0], "Seccomp"), "2") << argv.back();
        // a process that is not dumpable shows its descriptors to root alone
        std::string fds = "/proc/" + std::to_string(kids[0]) + "/fd";
        if (geteuid() != 0 && access(fds.c_str(), R_OK) != 0)
            fds_unseen = true;
        else
            EXPECT_EQ(descriptor_kinds(kids[0]), run.kept) << argv.back();
        kill(runner.pid, SIGKILL);
        int st;
        waitpid(runner.pid, &st, 0);
        close(runner.to);
        close(runner.from);
    }
    close(loose);
    if (fds_unseen) GTEST_SKIP() << "the child's descriptors are shown to root alone: run as root";
}

// Killing the runner, by a signal it can forward or by one it cannot, leaves no emulation
// running; a forwarded signal ends the runner as that signal. The signal is sent once the
// program has written its prompt and is spinning, so the emulation is running, not starting.
TEST(RunnerProcess, KilledRunnerLeavesNoProcess) {
    std::string dir = make_temp_dir();
    // write 'A', read a byte, spin
    write_file(dir + "/spin.bin", corvex_image(cat(cat(PUT_A, READ_BYTE), SPIN)));
    for (int sig : {SIGTERM, SIGINT, SIGKILL}) {
        piped_runner runner = spawn_piped({RUNNER, "--max-insns", "100000000000", "spin.bin"}, dir);
        ASSERT_EQ(next_byte(runner.from), 'A') << "signal " << sig;
        ASSERT_EQ(write(runner.to, "x", 1), 1);
        std::vector<pid_t> kids = children_of(runner.pid);
        ASSERT_EQ(kids.size(), 1u) << "signal " << sig;
        kill(runner.pid, sig);
        int st = -1; // a runner still there after ten seconds has not passed the signal on
        for (int i = 0; i < 1000 && waitpid(runner.pid, &st, WNOHANG) == 0; i++) usleep(10000);
        if (st == -1) {
            ADD_FAILURE() << "the runner lives on after signal " << sig;
            kill(runner.pid, SIGKILL);
            waitpid(runner.pid, &st, 0);
        }
        close(runner.to);
        close(runner.from);
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << "signal " << sig;
        bool gone = false;
        for (int i = 0; i < 300 && !gone; i++) {
            gone = !alive(kids[0]);
            if (!gone) usleep(10000);
        }
        EXPECT_TRUE(gone) << "the emulation outlived the runner after signal " << sig;
        if (!gone) kill(kids[0], SIGKILL);
    }
}

// A signal once pictures have been written still ends the runner by that signal, through its
// own handler, with the pictures in place and nothing else left: each picture gives the
// signals back when it is written.
TEST(RunnerSignals, SignalAfterPicturesWereWritten) {
    const bytes define = {0xB8, 0, 0, 0, 0, 0xBB, 8, 0, 0, 0, 0xB9, 8, 0, 0, 0, 0xCD, 0x40};
    const bytes redraw_end = {0xB8, 12, 0, 0, 0, 0xBB, 2, 0, 0, 0, 0xCD, 0x40};
    for (int sig : {SIGTERM, SIGINT}) {
        std::string dir = make_temp_dir();
        mkdir((dir + "/fr").c_str(), 0755);
        // two redraws, then 'A', a byte read and a spin
        write_file(dir + "/w.bin", corvex_image(cat(cat(cat(define, redraw_end), redraw_end),
                                                    cat(cat(PUT_A, READ_BYTE), SPIN))));
        piped_runner runner =
            spawn_piped({RUNNER, "--max-insns", "100000000000", "--frames", "fr", "w.bin"}, dir);
        ASSERT_EQ(next_byte(runner.from), 'A') << "signal " << sig;
        ASSERT_EQ(write(runner.to, "x", 1), 1);
        kill(runner.pid, sig);
        int st = 0;
        EXPECT_TRUE(ended_within(runner.pid, 20, &st)) << "signal " << sig;
        close(runner.to);
        close(runner.from);
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig)
            << "signal " << sig << ", status " << st;
        EXPECT_EQ(folder_names(dir + "/fr"),
                  (std::vector<std::string>{"frame-0001.png", "frame-0002.png"}));
        EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"fr", "w.bin"}));
    }
}

// A write that fails ends the run with its own status and says why; a reader that has gone ends
// the runner quietly, as it would end any command-line tool.
TEST(RunnerProcess, OutputThatCannotBeWritten) {
    std::string dir = make_temp_dir();
    write_file(dir + "/chatty.bin", corvex_image(WRITE_FOREVER));
    run_result full = run_program(
        {"sh", "-c", "exec \"$0\" --max-insns 100000000 chatty.bin >/dev/full", RUNNER}, dir);
    EXPECT_EQ(full.status, 71);
    EXPECT_EQ(full.err, "corvex-run: cannot write the program's output: No space left on device\n");

    run_result pipe = run_program({"bash", "-c",
                                   "\"$0\" --max-insns 100000000 chatty.bin | head -c 1 >/dev/null;"
                                   " echo ${PIPESTATUS[0]}",
                                   RUNNER},
                                  dir);
    EXPECT_EQ(pipe.out, "141\n"); // killed by SIGPIPE
    EXPECT_EQ(pipe.err, "");
}

// Self-modifying code makes the engine translate again on every pass; the run still ends at its
// budget, in bounded host memory.
TEST(RunnerProcess, SelfModifyingCodeInBoundedMemory) {
    std::string dir = make_temp_dir();
    // l: inc byte [l2+1] / l2: mov al,0 / jmp l
    write_file(dir + "/smc.bin", corvex_image({0xFE, 0x05, 0x2B, 0, 0, 0, 0xB0, 0x00, 0xEB, 0xF6}));
    run_result r = run_program({RUNNER, "--max-insns", "1000000", "smc.bin"}, dir);
    EXPECT_EQ(r.status, 68) << r.err;
    EXPECT_EQ(r.err.rfind("corvex-run: instruction budget of 1000000 used up at eip 0x", 0), 0u)
        << r.err;
    if (!CORVEX_SANITIZED) {
        EXPECT_LT(r.max_rss_kb, 256 * 1024); // unbounded it is over 300 MB
    }
}

// An emulator child that dies of a signal near its memory bound ran out of memory; one far below
// it failed by itself. The peak is counted in kilobytes, the bound in bytes: the image's memory
// and the emulator's share beyond it, 128 MiB (1 GiB under the sanitizers). The preloaded
// library makes the child take that much memory and abort.
TEST(RunnerProcess, MemoryOfAKilledChild) {
    std::string dir = make_temp_dir();
    write_file(dir + "/exit.bin", corvex_image(EXIT));
    const long share_mb = CORVEX_SANITIZED ? 1024 : 128;
    const char *asan = getenv("ASAN_OPTIONS"); // the sanitizer's library need not come first
    std::string asan_options = "ASAN_OPTIONS=" + std::string(asan ? asan : "") + (asan ? ":" : "") +
                               "verify_asan_link_order=0";
    struct {
        long mb;
        std::string err;
    } table[] = {
        {share_mb * 9 / 10, "corvex-run: out of memory in the emulator\n"},
        {0, "corvex-run: the emulator itself failed (signal 6), most likely on an instruction it "
            "cannot translate\n"},
    };
    for (const auto &t : table) {
        run_result r = run_program({"env", "LD_PRELOAD=" CHILD_HOG_PATH,
                                    "CORVEX_TEST_CHILD_MB=" + std::to_string(t.mb), asan_options,
                                    RUNNER, "--engine", "unicorn", "exit.bin"},
                                   dir);
        EXPECT_EQ(r.status, 70) << t.mb;
        EXPECT_EQ(r.err, t.err) << t.mb;
    }
}

// What the program writes before it reads is on the runner's output before any input arrives.
TEST(RunnerProcess, PromptBeforeInput) {
    std::string dir = make_temp_dir();
    // write 'A', read a byte, write it back, exit
    bytes code =
        cat(cat(PUT_A, READ_BYTE), {0x89, 0xC1, 0xB8, 63, 0, 0, 0, 0xBB, 1, 0, 0, 0, 0xCD, 0x40});
    write_file(dir + "/echo.bin", corvex_image(cat(code, EXIT)));
    piped_runner runner = spawn_piped({RUNNER, "echo.bin"}, dir);
    ASSERT_EQ(next_byte(runner.from), 'A') << "no prompt before the input";
    ASSERT_EQ(write(runner.to, "x", 1), 1);
    close(runner.to);
    EXPECT_EQ(next_byte(runner.from), 'x');
    int st = 0;
    waitpid(runner.pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    close(runner.from);
}

// Started by its bare name from PATH, the runner finds the compiler and the library beside its
// own binary; a runner with no compiler beside it uses the one on PATH.
TEST(RunnerProcess, FindsCompilerAndLibrary) {
    std::string dir = make_temp_dir();
    write_file(dir + "/hello.bas", "INCLUDE RUNTIME.INC\nPRINTSTR(\"hi\")\n");
    run_result bare = run_program(
        {"env", "PATH=" + BUILD_DIR + ":/usr/bin:/bin", "corvex-run", "hello.bas"}, dir);
    EXPECT_EQ(bare.status, 0) << bare.err;
    EXPECT_EQ(bare.out, "hi");

    std::string lone = make_temp_dir();
    mkdir((lone + "/bin").c_str(), 0755);
    ASSERT_EQ(symlink((std::string(CORVEX_SOURCE_DIR) + "/lib").c_str(), (lone + "/lib").c_str()),
              0);
    ASSERT_EQ(link(RUNNER.c_str(), (lone + "/bin/corvex-run").c_str()) == 0 ||
                  system(("cp '" + RUNNER + "' '" + lone + "/bin/corvex-run'").c_str()) == 0,
              true);
    run_result on_path = run_program(
        {"env", "PATH=" + BUILD_DIR + ":/usr/bin:/bin", lone + "/bin/corvex-run", "hello.bas"},
        dir);
    EXPECT_EQ(on_path.status, 0) << on_path.err;
    EXPECT_EQ(on_path.out, "hi");
}

// The build has bounds: an assembler that loops is stopped after its CPU seconds, one that writes
// a huge image at its file-size limit, and neither leaves its temporary folder behind. An image
// just inside the 63 MiB a program's code and data may take is built (by nasm: fasm's own
// memory is too small for it).
TEST(RunnerProcess, BoundedBuild) {
    std::string dir = make_temp_dir(), tmp = make_temp_dir();
    write_file(dir + "/loop.bas", "ASMBEGIN\nwhile 1\nend while\nASMEND\n");
    write_file(dir + "/huge.bas", "ASMBEGIN\ntimes 0x4400000 db 0\nASMEND\n");
    write_file(dir + "/large.bas", "ASMBEGIN\ntimes 0x3EF0000 db 0\nASMEND\n");
    run_result large =
        run_program({"env", "TMPDIR=" + tmp, RUNNER, "--check", "large.bas", "-fnasm-syntax"}, dir);
    EXPECT_EQ(large.status, 0) << large.err;
    run_result loop =
        run_program({"env", "TMPDIR=" + tmp, RUNNER, "--build-time", "2", "loop.bas"}, dir);
    EXPECT_EQ(loop.status, 69);
    EXPECT_NE(loop.err.find("corvex-run: the assembler fasm was stopped after 2 CPU seconds"),
              std::string::npos)
        << loop.err;
    run_result huge =
        run_program({"env", "TMPDIR=" + tmp, RUNNER, "huge.bas", "-fnasm-syntax"}, dir);
    EXPECT_EQ(huge.status, 69);
    EXPECT_NE(huge.err.find("corvex-run: the assembler nasm was stopped: it wrote more than"),
              std::string::npos)
        << huge.err;
    EXPECT_TRUE(children_of(getpid()).empty());
    EXPECT_TRUE(folder_names(tmp).empty()) << "a temporary folder was left behind";
}

// A SIGTERM while the assembler runs ends the assembler and the runner, and removes the
// temporary folder.
TEST(RunnerProcess, SignalDuringBuild) {
    std::string dir = make_temp_dir(), tmp = make_temp_dir();
    write_file(dir + "/loop.bas", "ASMBEGIN\nwhile 1\nend while\nASMEND\n");
    pid_t runner = fork();
    ASSERT_GE(runner, 0);
    if (runner == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("TMPDIR", tmp.c_str(), 1);
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        execl(RUNNER.c_str(), RUNNER.c_str(), "loop.bas", static_cast<char *>(nullptr));
        _exit(127);
    }
    std::vector<pid_t> tools;
    for (int i = 0; i < 300; i++) { // until the assembler runs (the compiler comes first)
        usleep(10000);
        tools = children_of(runner);
        if (!tools.empty() && read_file("/proc/" + std::to_string(tools[0]) + "/comm") == "fasm\n")
            break;
    }
    ASSERT_FALSE(tools.empty());
    kill(runner, SIGTERM);
    int st = 0;
    waitpid(runner, &st, 0);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM);
    bool gone = false;
    for (int i = 0; i < 300 && !gone; i++) {
        gone = !alive(tools[0]);
        if (!gone) usleep(10000);
    }
    EXPECT_TRUE(gone) << "the assembler outlived the runner";
    EXPECT_TRUE(folder_names(tmp).empty()) << "the temporary folder was left behind";
}

// An emulator abort writes no core file, whatever the shell allows.
TEST(RunnerProcess, NoCoreFile) {
    std::string dir = make_temp_dir();
    run_result r =
        run_program({"sh", "-c", "ulimit -c unlimited; exec \"$0\" --dos \"$1\"", RUNNER,
                     std::string(CORVEX_SOURCE_DIR) + "/tests/fixtures/emulator_abort.com"},
                    dir);
    EXPECT_EQ(r.status, 70);
    EXPECT_TRUE(folder_names(dir).empty()) << "a core file was written";
}

} // namespace

namespace {

// Starts the runner in dir with its temporary folder in tmp, without waiting for it.
pid_t start_runner(const std::vector<std::string> &args, const std::string &dir,
                   const std::string &tmp) {
    std::vector<std::string> argv = {"/usr/bin/env", "TMPDIR=" + tmp, RUNNER};
    argv.insert(argv.end(), args.begin(), args.end());
    return start_program(argv, dir);
}

// A program whose generated assembly is far larger than a pipe holds.
std::string long_program() {
    std::string src;
    for (int i = 0; i < 3000; i++) src += "A=B+1\n";
    return src;
}

// Ends pid by sig and says whether it ended by that signal.
bool ends_by(pid_t pid, int sig) {
    kill(pid, sig);
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFSIGNALED(st) && WTERMSIG(st) == sig;
}

// A signal while -S waits on a FIFO whose reader does not read, or while a key FIFO or an image
// FIFO has no writer: the runner ends by that signal and leaves no file and no folder.
TEST(RunnerSignals, WaitingRunnerEndsByTheSignal) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        std::string dir = make_temp_dir(), tmp = make_temp_dir();
        write_file(dir + "/many.bas", long_program());
        ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
        int reader = open((dir + "/fifo").c_str(), O_RDONLY | O_NONBLOCK);
        pid_t runner = start_runner({"-S", "fifo", "many.bas"}, dir, tmp);
        int queued = 0;
        for (int i = 0; i < 500 && queued == 0; i++) { // until the pipe is full
            usleep(10000);
            ioctl(reader, FIONREAD, &queued);
        }
        usleep(100000);
        EXPECT_GT(queued, 0);
        EXPECT_TRUE(ends_by(runner, sig)) << "signal " << sig;
        close(reader);
        EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"fifo", "many.bas"}));
        EXPECT_TRUE(folder_names(tmp).empty()) << "a temporary folder was left behind";

        write_file(dir + "/w.bas", "A=1\n");
        runner = start_runner({"--keys-file", "fifo", "w.bas"}, dir, tmp);
        usleep(200000);
        EXPECT_TRUE(ends_by(runner, sig)) << "key FIFO, signal " << sig;
        runner = start_runner({"fifo"}, dir, tmp); // the image itself
        usleep(200000);
        EXPECT_TRUE(ends_by(runner, sig)) << "image FIFO, signal " << sig;
    }
}

// Signals at moments spread over a build with -S: whatever the moment, the -S file is either
// absent or whole, and nothing else is left.
TEST(RunnerSignals, NothingHalfWritten) {
    std::string dir = make_temp_dir(), tmp = make_temp_dir();
    write_file(dir + "/many.bas", long_program());
    pid_t whole = start_runner({"--check", "many.bas"}, dir, tmp);
    int st = 0;
    waitpid(whole, &st, 0);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    ASSERT_EQ(run_program({RUNNER, "-S", "ref.asm", "-o", "/dev/null", "many.bas"}, dir).status, 0);
    std::string reference = read_file(dir + "/ref.asm");
    unlink((dir + "/ref.asm").c_str());
    for (int delay_ms = 0; delay_ms < 60; delay_ms += 4) {
        pid_t runner = start_runner({"-S", "ref.asm", "-o", "/dev/null", "many.bas"}, dir, tmp);
        usleep(delay_ms * 1000);
        kill(runner, SIGTERM);
        waitpid(runner, &st, 0);
        std::vector<std::string> left = folder_names(dir);
        if (left.size() == 2) {
            EXPECT_EQ(read_file(dir + "/ref.asm"), reference) << delay_ms << " ms";
            unlink((dir + "/ref.asm").c_str());
        }
        EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"many.bas"})) << delay_ms << " ms";
        EXPECT_TRUE(folder_names(tmp).empty()) << delay_ms << " ms";
    }
}

// Programs whose generated assembly no build could use: past the compiler's bound the compiler
// is stopped; below it, an assembler that gives up on it says so in one line. Either way the
// temporary folder goes.
TEST(RunnerSignals, HugeProgramsFailInOneLine) {
    if (getenv("CORVEX_RUN_ENGINE")) // a build that fails runs nothing: no engine changes it
        GTEST_SKIP() << "hundreds of MiB of assembly are written once, on the default engine";
    std::string dir = make_temp_dir(), tmp = make_temp_dir();
    std::string line = "A=B+1\n", vast;
    for (int i = 0; i < 800000; i++) vast += line;
    write_file(dir + "/vast.bas", vast);
    write_file(dir + "/endless.bas", vast + vast + vast + vast); // past 256 MiB of assembly
    run_result fasm = run_program({"env", "TMPDIR=" + tmp, RUNNER, "vast.bas"}, dir);
    EXPECT_EQ(fasm.status, 69);
    EXPECT_EQ(fasm.err.rfind("corvex-run: the assembler fasm failed on 80 MiB of generated "
                             "assembly: ",
                             0),
              0u)
        << fasm.err;
    EXPECT_EQ(std::count(fasm.err.begin(), fasm.err.end(), '\n'), 1) << fasm.err;
    run_result compiler = run_program({"env", "TMPDIR=" + tmp, RUNNER, "endless.bas"}, dir);
    EXPECT_EQ(compiler.status, 69);
    EXPECT_EQ(compiler.err, "corvex-run: the compiler " + BUILD_DIR +
                                "/corvex-basic was stopped: it wrote more than 268435456 bytes\n");
    EXPECT_TRUE(folder_names(tmp).empty()) << "a temporary folder was left behind";
}

// A reader that has gone before the first message: the runner ends by SIGPIPE, its temporary
// folder removed. A standard output closed at start is never a file of the runner's: the
// program's output fails as on a closed descriptor.
TEST(RunnerSignals, ClosedPipeAndClosedOutput) {
    std::string dir = make_temp_dir(), tmp = make_temp_dir();
    write_file(dir + "/bad.bas", "A=)\n");
    int gone[2];
    ASSERT_EQ(pipe(gone), 0);
    close(gone[0]);
    pid_t runner = fork(); // its standard error is the pipe that nothing reads any more
    ASSERT_GE(runner, 0);
    if (runner == 0) {
        if (chdir(dir.c_str()) != 0) _exit(126);
        setenv("TMPDIR", tmp.c_str(), 1);
        dup2(gone[1], 2);
        execl(RUNNER.c_str(), RUNNER.c_str(), "bad.bas", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(gone[1]);
    int st = 0;
    waitpid(runner, &st, 0);
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGPIPE);
    EXPECT_TRUE(folder_names(tmp).empty()) << "a temporary folder was left behind";

    write_file(dir + "/hello.bas", "INCLUDE RUNTIME.INC\nPRINTSTR(\"hi\")\n");
    run_result closed = run_program({"sh", "-c", "exec \"$0\" hello.bas >&-", RUNNER}, dir);
    EXPECT_EQ(closed.status, 71);
    EXPECT_EQ(closed.err, "corvex-run: cannot write the program's output: Bad file descriptor\n");
    run_result version = run_program({"sh", "-c", "exec \"$0\" --version >&-", RUNNER}, dir);
    EXPECT_EQ(version.status, 71);
}

// A file-size limit below the program's memory (the runner holds it in a shared file) is a
// message naming both, never SIGXFSZ; where only the soft limit is low the run works, and so
// does a program whose output meets the limit: its write fails and is reported.
TEST(RunnerProcess, LowFileSizeLimit) {
    std::string dir = make_temp_dir();
    write_file(dir + "/p.bin", corvex_image(cat(PUT_A, EXIT), 0x100000)); // 1 MiB
    write_file(dir + "/w.bin", corvex_image(WRITE_FOREVER));
    struct {
        const char *limit, *image; // soft:hard bytes
        int status;
        std::string out, err;
    } table[] = {
        {"102400:102400", "p.bin", 70, "",
         "corvex-run: cannot start the run: the program's memory of 1048576 bytes is more than "
         "the file-size limit of 102400 bytes allows (ulimit -f)\n"},
        {"102400:unlimited", "p.bin", 0, "A", ""},
        {"131072:131072", "w.bin", 71, std::string(131072, 'A'),
         "corvex-run: cannot write the program's output: File too large\n"},
    };
    for (const auto &c : table) {
        run_result r = run_program({"sh", "-c", "exec prlimit --fsize=\"$0\" \"$1\" \"$2\" > out",
                                    c.limit, RUNNER, c.image},
                                   dir);
        EXPECT_EQ(r.status, c.status) << c.limit << " " << c.image;
        EXPECT_EQ(r.err, c.err) << c.limit << " " << c.image;
        std::string out = read_file(dir + "/out");
        EXPECT_TRUE(out == c.out) << c.limit << ": " << out.size() << " bytes of output";
    }
}

} // namespace
