// A run in the caller's own process, as the runner's fuzz target makes it: the outcome of the run
// (its status, its message, where it stopped) and the output the program wrote.

#include "run.h"

#include "run/runner.h"
#include "system/console.h"

#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

typedef std::vector<uint8_t> bytes;

bytes corvex_image(const bytes &code, uint32_t memory = 0x10000) {
    bytes img = {'C', 'O', 'R', 'V', 'E', 'X', '0', '1'};
    uint32_t words[7] = {1, 0x24, static_cast<uint32_t>(36 + code.size()), memory, memory, 0, 0};
    img.insert(img.end(), reinterpret_cast<uint8_t *>(words),
               reinterpret_cast<uint8_t *>(words + 7));
    img.insert(img.end(), code.begin(), code.end());
    return img;
}

bytes cat(bytes a, const bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const bytes EXIT = {0xB8, 0xFF, 0xFF, 0xFF, 0xFF, 0xCD, 0x40};
const bytes PUT_A = {0xB8, 63, 0, 0, 0, 0xBB, 1, 0, 0, 0, 0xB9, 'A', 0, 0, 0, 0xCD, 0x40};

struct in_process_case {
    const char *name;
    bytes image;
    bool dos;
    engine_choice engine;
    uint64_t max_insns;
    int status;
    std::string message, out;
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
    int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(out, 0);
    ASSERT_GE(in, 0);
    static console_buffer buffer;
    static console_input input;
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

INSTANTIATE_TEST_SUITE_P(
    Images, InProcessRun,
    testing::Values(
        in_process_case{"output_and_exit", corvex_image(cat(PUT_A, EXIT)), false,
                        engine_choice::automatic, 1000, 0, "", "A", false, 0},
        // the native engine needs the program's memory below 4 GiB, which this memory is not
        in_process_case{"native_named", corvex_image(cat(PUT_A, EXIT)), false,
                        engine_choice::native, 1000, 70,
                        "the native engine cannot be used: the program's memory is not below 4 GiB",
                        "", false, 0},
        in_process_case{"invalid_image", corvex_image(EXIT, 0), false, engine_choice::emulator,
                        1000, 65, "invalid image: memory size 0", "", false, 0},
        in_process_case{"fault_after_output", corvex_image(cat(PUT_A, {0x31, 0xC9, 0xF7, 0xF1})),
                        false, engine_choice::emulator, 1000, 66, "divide error at eip 0x37", "A",
                        true, 0x37},
        in_process_case{"budget", corvex_image(bytes(64, 0x90)), false, engine_choice::emulator, 10,
                        68, "instruction budget of 10 used up at eip 0x2e", "", true, 0x2e},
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
