// Two compiles in one process, as the fuzz target runs them: the second must come out exactly as
// it does from a fresh process, whatever the first left behind (options, tables, counters).

#include "compile.h"
#include "driver.h"
#include "out.h"
#include "safe_write.h"

#include <csetjmp>
#include <cstdio>
#include <gtest/gtest.h>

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

} // namespace
