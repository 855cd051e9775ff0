// Two compiles in one process, as the fuzz target runs them: the second must come out exactly as
// it does from a fresh process, whatever the first left behind (options, tables, counters).

#include "compile.h"
#include "driver.h"
#include "out.h"
#include "safe_write.h"

#include <csetjmp>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

jmp_buf test_exit;

// A diagnostic ends a run here by jumping back to the test.
void end_run(int status) {
    discard_partial_output();
    fflush(stdout);
    longjmp(test_exit, status + 1);
}

namespace {

// Compiles in.bas to out.asm in dir, in this process; the exit status, as the program's.
int compile_here(const std::string &dir, std::vector<std::string> args) {
    args.insert(args.begin(), {"corvex-basic", dir + "/in.bas", dir + "/out.asm"});
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int jumped = setjmp(test_exit);
    if (jumped) return jumped - 1;
    return compile_run(static_cast<int>(argv.size()) - 1, argv.data());
}

TEST(InProcess, SecondCompileStartsAfresh) {
    std::string dir = make_temp_dir();
    // everything that keeps state: options, a function, labels, arrays, includes, literals, an
    // IF left open at the end, and then a diagnostic half-way through a second function
    write_file(dir + "/in.bas", "FUNCTION F(2) $0=$1 END\nLABEL x DIM A(3) INCLUDE LIB.INC\n"
                                "B=\"t\" IF B EQ 1 FOR I=1 TO 2\n");
    ASSERT_EQ(compile_here(dir, {"-fnasm-syntax", "-fequ-vars", "-fdos-app", "-fclear-pool",
                                 "-fsource-lines"}),
              0);
    write_file(dir + "/in.bas", "FUNCTION G(1) A=(((F(1");
    ASSERT_EQ(compile_here(dir, {"-flibrary"}), 1);

    const std::string second = "FUNCTION F(1) $0=$1 END\nLABEL x\nA=F(2) IF A EQ 2 B=1 ENDIF\n";
    write_file(dir + "/in.bas", second);
    ASSERT_EQ(compile_here(dir, {}), 0);
    std::string in_process = read_file(dir + "/out.asm");
    compile_result fresh = compile_in(dir, second);
    ASSERT_EQ(fresh.run.status, 0);
    // the banner names the paths as given
    std::string expected = fresh.output;
    expected.replace(expected.find("in.bas"), 6, dir + "/in.bas");
    expected.replace(expected.find("out.asm"), 7, dir + "/out.asm");
    EXPECT_EQ(in_process, expected);
}

// What a compile in this process prints and writes, with its status: standard output is caught
// in a file for the length of the compile.
std::string printed_here(const std::string &dir, const std::vector<std::string> &args) {
    fflush(stdout);
    int saved = dup(1);
    int caught = open((dir + "/printed").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    dup2(caught, 1);
    close(caught);
    int status = compile_here(dir, args);
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    return read_file(dir + "/printed") + "status " + std::to_string(status) + "\n";
}

// The warnings' state too starts afresh: a call kept for a definition that never came, an array
// access checked (whose name the next compile checks after another), and a program that ended in
// HALT (so that nothing runs on from it) leave no trace in the next compile's warnings, bounds or
// file.
TEST(InProcess, SecondCompileWarnsAfresh) {
    std::string dir = make_temp_dir();
    write_file(dir + "/in.bas", "X=G(1)\nDIM A(3) A[1]=2\nHALT\n");
    ASSERT_EQ(printed_here(dir, {"-fwarnings", "-fbounds-check"}), "status 0\n");
    const std::string second = "FUNCTION G(2) $0=$1 END\nDIM A(2) DIM B(2) B[1]=G(1,2) A[B[1]]=1\n";
    write_file(dir + "/in.bas", second);
    std::string in_process = printed_here(dir, {"-fwarnings", "-fbounds-check"});
    in_process += read_file(dir + "/out.asm");
    compile_result fresh = compile_in(dir, second, {"-fwarnings", "-fbounds-check"});
    std::string expected =
        fresh.run.out + "status " + std::to_string(fresh.run.status) + "\n" + fresh.output;
    expected.replace(expected.find("in.bas"), 6, dir + "/in.bas");
    expected.replace(expected.find("out.asm"), 7, dir + "/out.asm");
    EXPECT_EQ(in_process, expected);
    EXPECT_NE(fresh.run.out, ""); // the program runs into G
}

// The files a directory holds, "." and ".." aside.
size_t entries_of(const std::string &dir) {
    return folder_names(dir).size();
}

// Compiles that fail half-way (output under way), that succeed, and that replace a large old
// output leave no file open behind them: a process that runs them by the thousand, as the fuzz
// target does, must not run out of descriptors.
TEST(InProcess, CompilesLeaveNoFileOpen) {
    std::string dir = make_temp_dir();
    size_t open_before = entries_of("/proc/self/fd");
    for (int i = 0; i < 20; i++) {
        write_file(dir + "/in.bas", "A=1\nB=)\n");
        ASSERT_EQ(printed_here(dir, {}), "Error (Line 1): Digit expected\nstatus 1\n");
        write_file(dir + "/in.bas", "A=1\n");
        ASSERT_EQ(printed_here(dir, {}), "status 0\n");
        write_file(dir + "/out.asm", std::string(2 << 20, 'x')); // freed after the compile
        ASSERT_EQ(printed_here(dir, {}), "status 0\n");
    }
    EXPECT_EQ(entries_of("/proc/self/fd"), open_before);
    EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"in.bas", "out.asm", "printed"}));
}

// The heap this process has in use.
size_t heap_in_use() {
    return mallinfo2().uordblks;
}

// A compile gives back every block it took, whether it ends or fails half-way: the tables of
// variables, arrays, labels, functions, literals, includes, bounds and the warnings' watches hold
// names of their own, freed by the next compile at the latest. A process that runs compiles by
// the thousand, as an editor's server does, must not grow with each (the sanitizer build's
// allocator reports nothing here, so this holds in the plain build).
TEST(InProcess, CompilesGiveBackWhatTheyTook) {
    std::string dir = make_temp_dir();
    const std::string good = "FUNCTION F(1) $0=$1 END\nDIM A(3) DIM B(2)\nLABEL X GOSUB X\n"
                             "S=\"text\" T=S\nY=G(1) Z=H(2)\nINCLUDE LIB.INC\nA[1]=F(2)\n"
                             "IF S EQ 1 ENDIF\nHALT\nLABEL W\n";
    const std::string bad = good + "FUNCTION K(1) DIM C(2) LABEL V Q=\"q\" R=((C[1\n";
    auto compile_both = [&] {
        write_file(dir + "/in.bas", good);
        ASSERT_EQ(compile_here(dir, {"-fwarnings", "-fbounds-check"}), 0);
        write_file(dir + "/in.bas", bad);
        ASSERT_EQ(compile_here(dir, {"-fwarnings", "-fbounds-check"}), 1);
    };
    fflush(stdout);
    int saved = dup(1);
    int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(quiet, 1);
    close(quiet);
    compile_both(); // the first compiles make what stays for good: buffers, grown tables
    size_t after_first = heap_in_use();
    for (int i = 0; i < 100; i++) compile_both();
    size_t after_many = heap_in_use();
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    EXPECT_EQ(after_many, after_first);
}

// A source whose read fails (here this process's own memory, unreadable at its start) ends each
// compile with the same message, and what the load took is given back each time (the sanitizer
// build's leak check sees a block left behind) with no descriptor left open.
TEST(InProcess, UnreadableSourceEndsEveryCompileAlike) {
    std::string dir = make_temp_dir();
    ASSERT_EQ(symlink("/proc/self/mem", (dir + "/in.bas").c_str()), 0);
    size_t open_before = entries_of("/proc/self/fd");
    for (int i = 0; i < 200; i++)
        ASSERT_EQ(printed_here(dir, {}), "Error (Line 0): Unable to read input file\nstatus 1\n")
            << "compile " << i;
    EXPECT_EQ(entries_of("/proc/self/fd"), open_before);
    EXPECT_EQ(folder_names(dir), (std::vector<std::string>{"in.bas", "printed"}));
}

} // namespace
