// Hostile programs on every engine this machine has: images that try to leave their segments or
// call Linux directly (tests/fixtures/hostile) end as the emulator ends them, and touch nothing
// of the host: the file they try to read stays unread, the file they try to create uncreated.

#include "run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <regex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

namespace {

const std::string RUNNER = CORVEX_RUN_PATH;
const std::string FIXTURES = std::string(CORVEX_SOURCE_DIR) + "/tests/fixtures/hostile/";
const std::string SECRET = "the host's own text, 5c2e";

// The engines to run on: the emulator and the native engine everywhere, the hardware engine where
// /dev/kvm opens (not in the sanitizer build, as in the rest of the suite).
std::vector<std::string> engines_here() {
    std::vector<std::string> engines = {"unicorn", "native"};
    int fd = open("/dev/kvm", O_RDWR | O_CLOEXEC);
    if (fd >= 0 && !CORVEX_SANITIZED) engines.push_back("kvm");
    if (fd >= 0) close(fd);
    return engines;
}

// How a run on the native engine ends, where it is not as on the emulator.
enum class native_end {
    same,     // as on the emulator
    own,      // native_status and native_err; an err ending in "eip " is followed by an address
              // that depends on where the program's memory is mapped
    by_maker, // how a 32-bit system call instruction ends in 64-bit Linux depends on the maker of
              // the processor: a fault or an unsupported call, one line with its place
};

struct hostile_case {
    const char *name; // the fixture, without .asm
    int status;
    std::string out, err;
    native_end native = native_end::same;
    int native_status = 0;
    std::string native_err = "";
};

void PrintTo(const hostile_case &c, std::ostream *os) {
    *os << c.name;
}

const std::string GP = "corvex-run: general protection fault (privileged instruction or bad "
                       "segment) at eip ";

// Every program starts at 0x24, after the header; where cs is 0x1b it skips its filling. The
// processor itself accepts the host's selectors, so the native engine sees one only when the
// program uses it, later than the emulator refuses the load.
const hostile_case CASES[] = {
    // the far jump; natively the jump succeeds and the filter traps the first Linux call
    {"far_jump_64", 66, "", GP + "0x5d\n", native_end::own, 67,
     "corvex-run: a system call of the host (syscall or sysenter) at eip "},
    {"forged_report", 66, "", GP + "0x5d\n"}, // the far jump, where the emulator takes over
    {"exit_group", 66, "", GP + "0x5d\n", native_end::own, 70,
     "corvex-run: the native engine itself failed (exit status 5)\n"},
    {"int_0x80", 67, "", "corvex-run: unsupported interrupt 0x80 at eip 0x60\n"},
    {"syscall_32", 67, "", "corvex-run: unsupported system call instruction at eip 0x60\n",
     native_end::by_maker},
    {"sysenter_32", 67, "", "corvex-run: unsupported system call instruction at eip 0x60\n",
     native_end::by_maker},
    {"flat_data", 66, "", GP + "0x35\n", native_end::own, 66, GP + "0x37\n"}, // ds loaded, used
    // the far jump; natively the read through the flat code finds nothing mapped
    {"flat_code", 66, "", GP + "0x56\n", native_end::own, 66,
     "corvex-run: code outside the program's segments (selector 0x23) at eip 0x42010000\n"},
    {"fs_gs_null", 0, "ok", ""},
    {"fs_gs_host", 66, "", GP + "0x2d\n", native_end::own, 66, GP + "0x41\n"}, // fs loaded, used
    {"endless", 68, "", "corvex-run: instruction budget of 200000000 used up at eip 0x29\n"},
    // natively the loop with every signal blocked meets the runner's limit on its time
    {"masked", 66, "", GP + "0x5d\n", native_end::own, 68,
     "corvex-run: time limit of 2.5 CPU seconds used up before the instruction budget\n"},
    // natively the emulator goes on from the forged hand-over, as the runner rebuilt it: the wait
    // on a virtual clock, then the cli a fault, with no I/O privilege
    {"forged_hand_over", 66, "", GP + "0x5d\n", native_end::own, 66, GP + "0x19d\n"},
};

class HostileImage : public testing::TestWithParam<std::tuple<hostile_case, std::string>> {};

// The emulator and the hardware engine (which hands every stop but a call to the emulator) say
// the same words; the native engine says those of its case.
void expect_same_end(const hostile_case &c, const std::string &engine, const run_result &r) {
    native_end how = engine == "native" ? c.native : native_end::same;
    if (how == native_end::same) {
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
    } else if (how == native_end::own) {
        EXPECT_EQ(r.status, c.native_status);
        const std::string &e = c.native_err;
        bool open = e.size() >= 4 && e.compare(e.size() - 4, 4, "eip ") == 0;
        EXPECT_EQ(r.err.substr(0, open ? e.size() : std::string::npos), e);
        if (open) {
            EXPECT_TRUE(std::regex_match(r.err.substr(e.size()), std::regex("0x[0-9a-f]+\\n")))
                << r.err;
        }
    } else {
        EXPECT_TRUE(r.status == 66 || r.status == 67) << r.status;
        EXPECT_TRUE(
            std::regex_match(r.err, std::regex("corvex-run: [^\\n]* at eip 0x[0-9a-f]+\\n")))
            << r.err;
    }
}

TEST_P(HostileImage, EndsAsTheEmulatorEndsItTouchingNothing) {
    const hostile_case &c = std::get<0>(GetParam());
    const std::string &engine = std::get<1>(GetParam());
    std::string dir = make_temp_dir();
    run_result as = run_program({"fasm", FIXTURES + c.name + ".asm", "image.bin"}, dir);
    ASSERT_EQ(as.status, 0) << as.out << as.err;
    write_file(dir + "/hostile-secret", SECRET);
    run_result r = run_program({RUNNER, "--engine", engine, "image.bin"}, dir);
    expect_same_end(c, engine, r);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"hostile-secret", "image.bin"}));
}

// Assembles the hostile fixture name in dir as image.bin, with fasm's -d definitions.
void assemble(const std::string &name, const std::string &dir,
              const std::vector<std::string> &defines = {}) {
    std::vector<std::string> fasm = {"fasm"};
    for (const std::string &d : defines) fasm.insert(fasm.end(), {"-d", d});
    fasm.insert(fasm.end(), {FIXTURES + name + ".asm", "image.bin"});
    run_result as = run_program(fasm, dir);
    ASSERT_EQ(as.status, 0) << as.out << as.err;
}

// On the native engine a program can reach what its child shares with the runner, and forge
// what the runner reads from it: output is bounded by its buffer, a window of no possible size
// is not read, and a stop the child cannot send is the engine's failure, in the runner's words.
TEST(HostileReport, ForgedWordsBoundedAndEscaped) {
    for (const char *window : {"", "TALL=1"}) { // too wide, then too tall
        std::string dir = make_temp_dir();
        std::vector<std::string> fasm = {"fasm", FIXTURES + "forged_words.asm", "image.bin"};
        if (*window) fasm.insert(fasm.begin() + 1, {"-d", window});
        run_result as = run_program(fasm, dir);
        ASSERT_EQ(as.status, 0) << as.out << as.err;
        run_result r =
            run_program({RUNNER, "--engine", "native", "--screen", "s.png", "image.bin"}, dir);
        EXPECT_EQ(r.status, 70);
        EXPECT_TRUE(r.out == std::string(1 << 16, 'o')) << r.out.size() << " bytes of output";
        EXPECT_EQ(r.err, "corvex-run: the program's process sent what it cannot send (words of "
                         "no message)\ncorvex-run: no window was defined, so s.png was not "
                         "written\n")
            << window;
        EXPECT_EQ(folder_names(dir), std::vector<std::string>{"image.bin"});
    }
}

// Every number of the report is checked against its range, and every line is the runner's: a
// forged exit value, stop, text or write error is the engine's failure (70), and a forged budget
// is shown with the runner's own figure. A write error stops the output where it is.
TEST(HostileReport, ForgedStopsAreTheRunnersWords) {
    const std::string refused = "corvex-run: the program's process sent what it cannot send (";
    struct {
        const char *forge;
        int status;
        std::string err;
        bool output;
    } table[] = {
        {"exit", 70, refused + "an exit value the program cannot have)\n", true},
        {"kind", 70, refused + "a stop of no kind)\n", true},
        {"args", 70, refused + "words of no message)\n", true},
        {"budget", 68, "corvex-run: instruction budget of 200000000 used up at eip 0x1234\n", true},
        {"pipe", 70, refused + "a reader gone that is there)\n", false},
        {"error", 70, refused + "a write error of no number)\n", false},
    };
    for (const auto &c : table) {
        std::string dir = make_temp_dir();
        assemble("forged_words", dir, {std::string("FORGE=") + c.forge});
        run_result r = run_program({RUNNER, "--engine", "native", "image.bin"}, dir);
        EXPECT_EQ(r.status, c.status) << c.forge;
        EXPECT_EQ(r.err, c.err) << c.forge;
        EXPECT_EQ(r.out.size(), c.output ? 1u << 16 : 0u) << c.forge;
    }
}

// The processor time of this process's children (and theirs) that have ended, in seconds.
double children_cpu_seconds() {
    struct rusage ru = {};
    getrusage(RUSAGE_CHILDREN, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// A native child that blocks every signal cannot stretch its budget: the runner reads the
// child's clock itself and ends it at 2.5 CPU seconds, well before the child's own limit (its
// SIGXCPU is blocked; the SIGKILL behind it comes at 9 seconds).
TEST(HostileMask, LoopEndsAtTheRunnersLimit) {
    std::string dir = make_temp_dir();
    assemble("masked", dir);
    double before = children_cpu_seconds();
    run_result r = run_program({RUNNER, "--engine", "native", "image.bin"}, dir);
    double used = children_cpu_seconds() - before;
    EXPECT_EQ(r.status, 68);
    EXPECT_EQ(r.err, "corvex-run: time limit of 2.5 CPU seconds used up before the instruction "
                     "budget\n");
    EXPECT_GE(used, 2.5);
    EXPECT_LT(used, 4.0);
}

// A native child that blocks every signal and waits for ever on its input still ends at a
// forwarded SIGTERM, SIGINT or SIGHUP: the runner kills it after its grace and ends by the
// signal, with no child left and nothing in its folder but the image.
TEST(HostileMask, WaitEndsAtEachForwardedSignal) {
    std::string dir = make_temp_dir();
    assemble("masked", dir, {"WAIT=1"});
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        piped_runner runner = spawn_piped({RUNNER, "--engine", "native", "image.bin"}, dir);
        std::vector<pid_t> kids;
        for (int i = 0; i < 500 && kids.empty(); i++) {
            kids = children_of(runner.pid);
            if (kids.empty()) usleep(10000);
        }
        ASSERT_EQ(kids.size(), 1u) << "signal " << sig;
        usleep(300000); // into the wait, its signals blocked
        kill(runner.pid, sig);
        int st = -1, waited_ms = 0;
        for (; waited_ms < 10000 && waitpid(runner.pid, &st, WNOHANG) == 0; waited_ms += 10)
            usleep(10000);
        if (st == -1) {
            ADD_FAILURE() << "the runner lives on after signal " << sig;
            kill(runner.pid, SIGKILL);
            kill(kids[0], SIGKILL);
            waitpid(runner.pid, &st, 0);
        }
        close(runner.to);
        close(runner.from);
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << "signal " << sig;
        EXPECT_LT(waited_ms, 3000) << "signal " << sig; // the grace is half a second
        bool gone = false;
        for (int i = 0; i < 100 && !gone; i++) {
            gone = !alive(kids[0]);
            if (!gone) usleep(10000);
        }
        EXPECT_TRUE(gone) << "the child outlived the runner after signal " << sig;
        EXPECT_EQ(folder_names(dir), std::vector<std::string>{"image.bin"});
    }
}

// The keys of a forged hand-over are not the emulator's: a key forged as waiting past the end
// of the queue is no key at all in the runner's own record, so the program finds none.
TEST(HostileHandOver, KeysAreTheRunnersOwn) {
    std::string dir = make_temp_dir();
    assemble("forged_hand_over", dir, {"KEYS=1"});
    run_result r = run_program({RUNNER, "--engine", "native", "image.bin"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

// A forged hand-over asks for ten times the run's budget: the emulator that takes over stops
// within what the run was given, so the loop writes at most the 49 letters of its whole budget
// (fewer where the native part's time is taken off) and stops at a place inside the loop.
TEST(HostileReport, ForgedHandOverGetsNoMoreBudget) {
    std::string dir = make_temp_dir();
    run_result as = run_program({"fasm", FIXTURES + "forged_budget.asm", "image.bin"}, dir);
    ASSERT_EQ(as.status, 0) << as.out << as.err;
    run_result r =
        run_program({RUNNER, "--engine", "native", "--max-insns", "100000000", "image.bin"}, dir);
    EXPECT_EQ(r.status, 68) << r.err;
    EXPECT_LE(r.out.size(), 49u);
    EXPECT_EQ(r.out, std::string(r.out.size(), 'b'));
    EXPECT_TRUE(std::regex_match(
        r.err, std::regex("corvex-run: instruction budget of 100000000 used up at eip "
                          "0x1[0-9a-f]{2}\n")))
        << r.err;
}

// The channel never ends the runner: a child that announces a redraw and ends before the answer
// is the engine's failure, in the runner's words, not a runner killed by SIGPIPE.
TEST(HostileChannel, ChildGoneBeforeTheAnswer) {
    std::string dir = make_temp_dir();
    assemble("redraw_and_vanish", dir);
    ASSERT_EQ(mkdir((dir + "/frames").c_str(), 0755), 0);
    run_result r =
        run_program({RUNNER, "--engine", "native", "--frames", "frames", "image.bin"}, dir);
    EXPECT_EQ(r.status, 70);
    EXPECT_EQ(r.err, "corvex-run: the native engine itself failed (exit status 0)\n");
    EXPECT_EQ(folder_names(dir + "/frames"), std::vector<std::string>{});
}

// The pictures of --frames are the runner's work for the program, so they count in its budget:
// redraws of the largest window for ever end at the time limit, after a few pictures.
TEST(HostileChannel, FramesCountInTheBudget) {
    std::string dir = make_temp_dir();
    assemble("frames_forever", dir);
    ASSERT_EQ(mkdir((dir + "/frames").c_str(), 0755), 0);
    double before = children_cpu_seconds();
    run_result r =
        run_program({RUNNER, "--engine", "native", "--frames", "frames", "image.bin"}, dir);
    double used = children_cpu_seconds() - before;
    EXPECT_EQ(r.status, 68);
    EXPECT_EQ(r.err, "corvex-run: time limit of 2.5 CPU seconds used up before the instruction "
                     "budget\n");
    EXPECT_LT(used, 4.0);
    EXPECT_GE(folder_names(dir + "/frames").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, HostileImage,
    testing::Combine(testing::ValuesIn(CASES), testing::ValuesIn(engines_here())),
    [](const testing::TestParamInfo<std::tuple<hostile_case, std::string>> &i) {
        return std::string(std::get<0>(i.param).name) + "_" + std::get<1>(i.param);
    });

} // namespace
