// A run in the caller's own process, as the runner's fuzz target makes it: the outcome of the run
// (its status, its message, where it stopped) and the output the program wrote.

#include "image.h"
#include "run.h"

#include "run/runner.h"
#include "system/console.h"

#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The image as the run takes it.
bytes image_of(const bytes &code, uint32_t memory = 0x10000) {
    // A memory size of 0 goes into the image unchanged; the invalid_image case relies on that to
    // have the run refuse it.
    std::string img = corvex_image(code, memory);
    return bytes(img.begin(), img.end());
}

// One run and its expected end. A dos image is given as bare code, while the others pass through
// image_of.
struct in_process_case {
    const char *name;
    bytes image;
    bool dos;
    engine_choice engine;
    uint64_t max_insns;
    int status;
    // The message is the bare text, without the "corvex-run: " prefix and line end that the runner
    // program prints.
    std::string message, out;
    // When false, eip is not compared and its 0 means nothing.
    bool has_eip;
    uint32_t eip;
};

void PrintTo(const in_process_case &c, std::ostream *os) {
    *os << c.name;
}

class InProcessRun : public testing::TestWithParam<in_process_case> {};

TEST_P(InProcessRun, OutcomeAndOutput) {
    const in_process_case &c = GetParam();
    std::string dir = make_temp_dir();
    int out = open((dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Reads from /dev/null end at once, so a case cannot wait for a terminal.
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(out, 0);
    ASSERT_GE(in, 0);
    static console_buffer buffer;
    static console_input input;
    // The statics outlive a case, so both are reset lest one case's output or input reach the next
    // in the same process.
    buffer = console_buffer{};
    input = console_input{};
    console con;
    con.in_fd = in;
    con.out_fd = out;
    con.buf = &buffer;
    con.in = &input;
    run_options opt;
    opt.dos = c.dos;
    opt.engine = c.engine;
    opt.max_insns = c.max_insns;
    // The budget case expects its stop at one precise address.
    opt.exact_budget = true;
    run_outcome r = run_image(c.image, opt, &con);
    close(out);
    close(in);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.has_eip, c.has_eip);
    if (c.has_eip) { EXPECT_EQ(r.eip, c.eip); }
    EXPECT_EQ(read_file(dir + "/out"), c.out);
}

// Code starts at 0x24. In the budget case ten one-byte nops run, so the stop is at 0x24 + 10 =
// 0x2e. In fault_after_output, xor ecx,ecx clears the divisor and the div after it faults at its
// own address, with the "A" already written. The DOS program prints through int 0x21 with ah = 2,
// then exits with ax = 0x4C03, whose low byte is the status 3.
INSTANTIATE_TEST_SUITE_P(
    Images, InProcessRun,
    testing::Values(
        in_process_case{"output_and_exit", image_of(cat(PUT_A, EXIT)), false,
                        engine_choice::automatic, 1000, 0, "", "A", false, 0},
        // the native engine needs the program's memory below 4 GiB, which this memory is not
        in_process_case{"native_named", image_of(cat(PUT_A, EXIT)), false, engine_choice::native,
                        1000, 70,
                        "the native engine cannot be used: the program's memory is not below 4 GiB",
                        "", false, 0},
        in_process_case{"invalid_image", image_of(EXIT, 0), false, engine_choice::emulator, 1000,
                        65, "invalid image: memory size 0", "", false, 0},
        in_process_case{"fault_after_output", image_of(cat(PUT_A, {0x31, 0xC9, 0xF7, 0xF1})), false,
                        engine_choice::emulator, 1000, 66, "divide error at eip 0x37", "A", true,
                        0x37},
        in_process_case{"budget", image_of(bytes(64, 0x90)), false, engine_choice::emulator, 10, 68,
                        "instruction budget of 10 used up at eip 0x2e", "", true, 0x2e},
        in_process_case{"dos_exit_status",
                        {0xB2, 'A', 0xB4, 0x02, 0xCD, 0x21, 0xB8, 0x03, 0x4C, 0xCD, 0x21},
                        true,
                        engine_choice::automatic,
                        1000,
                        3,
                        "",
                        "A",
                        false,
                        0}),
    [](const testing::TestParamInfo<in_process_case> &i) { return std::string(i.param.name); });

} // namespace
