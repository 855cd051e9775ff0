// A run in the caller's own process, as the runner's fuzz target makes it: the outcome of the run
// (its status, its message, where it stopped) and the output the program wrote.

#include "image.h"
#include "run.h"

#include "run/channel.h"
#include "run/runner.h"
#include "system/console.h"
#include "system/screen.h"

#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The image as the run takes it.
bytes image_of(const bytes &code, uint32_t memory = 0x10000) {
    // A memory size of 0 goes into the image unchanged; the invalid_image case relies on that to
    // have the run refuse it.
    std::string img = corvex_image(code, memory);
    return bytes(img.begin(), img.end());
}

// 300000 turns of a loop instruction: more than the emulator's first slice.
const bytes LONG_LOOP = {0xB9, 0xE0, 0x93, 0x04, 0x00, 0xE2, 0xFE};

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
        // a run past the emulator's first slice, where the host memory it holds is first
        // checked: an in-process run has no bound on it unless one is given
        in_process_case{"past_the_first_slice", image_of(cat(cat(LONG_LOOP, PUT_A), EXIT)), false,
                        engine_choice::emulator, 1000000, 0, "", "A", false, 0},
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

// The bounds of --frames, met without writing their worth: the run's count of pictures and of
// their bytes starts where a long run would have brought it, and the child's ended redraws come
// on the channel as the runner takes them.
struct frame_bound_case {
    const char *name;
    unsigned taken_before; // pictures a run had named already
    uint64_t bytes_before; // and their bytes
    int redraws;           // redraws the child ends now
    std::vector<std::string> written;
    std::string error; // the run's picture error
};

void PrintTo(const frame_bound_case &c, std::ostream *os) {
    *os << c.name;
}

class FrameBounds : public testing::TestWithParam<frame_bound_case> {};

TEST_P(FrameBounds, LaterRedrawsHaveNoPicture) {
    const frame_bound_case &c = GetParam();
    static screen scr;
    screen_reset(&scr);
    ASSERT_TRUE(screen_define(&scr, 2, 2, 0x102030));
    run_area a;
    a.scr = &scr;
    a.frames_dir = make_temp_dir();
    a.frames_taken = c.taken_before;
    a.frame_bytes = c.bytes_before;
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    std::string redraws(size_t(c.redraws), char(CHANNEL_REDRAW));
    ASSERT_EQ(write(ends[1], redraws.data(), redraws.size()), ssize_t(redraws.size()));
    shutdown(ends[1], SHUT_WR); // the child has ended; its answers still have room
    child_watch w;
    serve_channel(&a, ends[0], &w);
    close(ends[0]);
    close(ends[1]);
    EXPECT_EQ(folder_names(a.frames_dir), c.written);
    EXPECT_EQ(a.picture_error, c.error);
}

const char *const AT_BYTES =
    "--frames wrote its most of 1024 MiB of pictures; the later redraws have none";
const char *const AT_COUNT =
    "--frames wrote its most of 100000 pictures; the later redraws have none";

INSTANTIATE_TEST_SUITE_P(
    Channel, FrameBounds,
    testing::Values(
        frame_bound_case{"first_pictures", 0, 0, 2, {"frame-0001.png", "frame-0002.png"}, ""},
        frame_bound_case{
            "byte_short_of_bytes", 7, (1ull << 30) - 1, 2, {"frame-0008.png"}, AT_BYTES},
        frame_bound_case{"at_bytes", 7, 1ull << 30, 2, {}, AT_BYTES},
        frame_bound_case{"last_picture", 99999, 0, 2, {"frame-100000.png"}, AT_COUNT},
        frame_bound_case{"past_count", 100000, 0, 1, {}, AT_COUNT}),
    [](const testing::TestParamInfo<frame_bound_case> &i) { return std::string(i.param.name); });

} // namespace
