// The system calls as a program sees them: hand-made images make each call with chosen registers
// and write what it returned on the debug board, so the whole output shows every result, on
// each engine the suite runs. Lines drawn through the library are compared pixel for pixel with
// the line they stand for.

#include "compile.h"
#include "image.h"

#include <gtest/gtest.h>
#include <png.h>

namespace {

const std::string RUNNER = CORVEX_RUN_PATH;

// The pieces of code one after the other.
bytes seq(std::initializer_list<bytes> pieces) {
    bytes all;
    for (const bytes &b : pieces) all.insert(all.end(), b.begin(), b.end());
    return all;
}

// The four bytes of v, lowest first.
bytes le32(uint32_t v) {
    return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// int 0x40 with eax, ebx, ecx, edx and esi set: 25 bytes, then the int.
bytes call(uint32_t eax, uint32_t ebx = 0, uint32_t ecx = 0, uint32_t edx = 0, uint32_t esi = 0) {
    return seq({{0xB8},
                le32(eax),
                {0xBB},
                le32(ebx),
                {0xB9},
                le32(ecx),
                {0xBA},
                le32(edx),
                {0xBE},
                le32(esi),
                {0xCD, 0x40}});
}

const bytes PUT_CL = {0xB8, 63, 0, 0, 0, 0xBB, 1, 0, 0, 0, 0xCD, 0x40};

// The low byte of eax, shifted right by shift bits, plus add, on the debug board.
bytes show_eax(uint8_t add = '0', uint8_t shift = 0) {
    bytes shr = shift ? bytes{0xC1, 0xE9, shift} : bytes{};
    return seq({{0x89, 0xC1}, shr, {0x80, 0xC1, add}, PUT_CL}); // mov ecx,eax; add cl,add
}

// ebx's low byte plus '0' on the debug board (push ebx and pop ebx keep it past a show_eax).
const bytes SHOW_EBX = seq({{0x89, 0xD9, 0x80, 0xC1, '0'}, PUT_CL});

const bytes DEFINE = call(0, 8, 8, 0); // a window of 8 x 8 pixels, black
const bytes WAIT = seq({call(10), show_eax()});
const bytes CHECK = seq({call(11), show_eax()});
// a key read: eax's low byte plus '0', then the key's code (eax / 256) as it is
const bytes KEY = seq({call(2), {0x50}, show_eax(), {0x58}, show_eax(0, 8)});

struct call_case {
    const char *name;
    bytes code;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err = "";
    std::string input = "";
};

void PrintTo(const call_case &c, std::ostream *os) {
    *os << c.name;
}

std::vector<call_case> call_cases() {
    using namespace std::string_literals;
    const bytes clock = seq({call(26, 9), show_eax()});
    // each byte of input twice, until the input ends: through more than one input buffer's
    // worth and more than one output buffer's
    const bytes put = {0xB8, 63, 0, 0, 0, 0xBB, 1, 0, 0, 0, 0xCD, 0x40};
    const bytes echo_twice = seq({call(63, 2),
                                  {0x85, 0xDB, 0x74, 31, 0x89, 0xC1},
                                  put,
                                  put,
                                  {0xE9},
                                  le32(uint32_t(-62)),
                                  EXIT});
    std::string input, doubled;
    for (int i = 0; i < 40000; i++) {
        input += char(i * 7 % 251);
        doubled += std::string(2, char(i * 7 % 251));
    }
    return {
        {"echo_past_the_buffers", echo_twice, {}, 0, doubled, "", input},
        // the first look after the window is defined is a redraw, then the key, which stays
        // waiting until it is read; with none left, a check finds nothing and a read gets 1
        {"check_and_read_keys",
         seq({DEFINE, CHECK, CHECK, CHECK, KEY, CHECK, KEY, WAIT, EXIT}),
         {"--keys", "x"},
         0,
         "1220x01\0"s},
        // a wait with the key script used up ends the program as its exit call would
        {"wait_after_the_keys_ends_the_run",
         seq({DEFINE, WAIT, WAIT, KEY, WAIT, KEY, WAIT, call(99)}),
         {"--keys", "ab"},
         0,
         "120a20b"},
        // a key waits again only once the one before it is read
        {"one_key_waits_at_a_time",
         seq({DEFINE, WAIT, WAIT, WAIT, KEY, KEY, WAIT, KEY, EXIT}),
         {"--keys", "pq"},
         0,
         "1220p1\0"
         "20q"s},
        // no key script: a check finds nothing, a read gets 1, a wait ends the run
        {"no_keys", seq({DEFINE, WAIT, CHECK, KEY, WAIT, call(99)}), {}, 0, "101\0"s},
        // a window defined again reports a redraw again
        {"redefined_window_redraws_again",
         seq({DEFINE, WAIT, CHECK, call(0, 4, 4, 0), CHECK, CHECK, EXIT}),
         {},
         0,
         "1010"},
        // text of more bytes than the widest window is read only as far as it can be drawn:
        // 4096 bytes that end at the end of memory, whatever esi says
        {"text_read_as_far_as_it_is_drawn",
         seq({DEFINE, call(4, 0, 0xFFFFFF, 0x10000 - 4096, 0xFFFFFFFF), CHECK, EXIT}),
         {},
         0,
         "1"},
        {"text_past_the_end_of_memory",
         seq({DEFINE, call(4, 0, 0xFFFFFF, 0x10000 - 4095, 4096)}),
         {},
         66,
         "",
         "corvex-run: text outside the program's memory at eip 0x58\n"},
        {"empty_text_reads_nothing",
         seq({DEFINE, call(4, 0, 0xFFFFFF, 0xFFFFFFFF, 0), CHECK, EXIT}),
         {},
         0,
         "1"},
        // drawing before the window is defined is refused, a redraw's end included
        {"redraw_end_before_the_window",
         call(12, 2),
         {},
         67,
         "",
         "corvex-run: drawing call eax=12 before the window is defined at eip 0x3d\n"},
        {"text_before_the_window",
         call(4, 0, 0, 0x100, 1),
         {},
         67,
         "",
         "corvex-run: drawing call eax=4 before the window is defined at eip 0x3d\n"},
        // waiting moves the virtual clock; reading it does not; the waits add up
        {"clock_and_waits",
         seq({clock, call(5, 7), clock, clock, call(5, 2), clock, EXIT}),
         {},
         0,
         "0779"},
        // the other functions of 26 and 63 are no calls of the interface
        {"clock_of_another_kind",
         call(26, 8),
         {},
         67,
         "",
         "corvex-run: unsupported system call eax=26 ebx=8 at eip 0x3d\n"},
        {"debug_board_function_3",
         call(63, 3),
         {},
         67,
         "",
         "corvex-run: unsupported system call eax=63 ebx=3 at eip 0x3d\n"},
        {"exit_is_minus_one_alone",
         call(0xFFFFFFFE),
         {},
         67,
         "",
         "corvex-run: unsupported system call eax=4294967294 ebx=0 at eip 0x3d\n"},
        // reading the debug board: the byte and ebx 1, then at the end 0 and 0
        {"read_to_the_end_of_input",
         seq({call(63, 2),
              {0x53},
              show_eax(0),
              {0x5B},
              SHOW_EBX,
              call(63, 2),
              {0x53},
              show_eax(),
              {0x5B},
              SHOW_EBX,
              EXIT}),
         {},
         0,
         "z100",
         "",
         "z"},
    };
}

class SystemCalls : public testing::TestWithParam<call_case> {};

TEST_P(SystemCalls, WholeOutput) {
    const call_case &c = GetParam();
    std::string dir = make_temp_dir();
    write_file(dir + "/calls.img", corvex_image(c.code));
    std::vector<std::string> argv = {RUNNER};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.push_back("calls.img");
    run_result r = run_program(argv, dir, c.input);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(Calls, SystemCalls, testing::ValuesIn(call_cases()),
                         [](const testing::TestParamInfo<call_case> &i) { return i.param.name; });

// DOS's read from standard input: cx counts alone (ecx's upper half does not), the buffer
// wraps within ds's segment, ax is the count while eax's upper half stays, and carry is cleared;
// a byte read at the end of input is 0 in al with ah kept; the exit status is al alone.
TEST(SystemCalls, DosReadWrapsInItsSegment) {
    const bytes print = {0xB4, 0x02, 0xCD, 0x21}; // mov ah,2; int 0x21
    const bytes code = seq({
        {0x66, 0xB8, 0x00, 0x3F, 0x34, 0x56},            // mov eax,0x56343f00
        {0x31, 0xDB},                                    // xor bx,bx
        {0x66, 0xB9, 0x02, 0x00, 0x01, 0x00},            // mov ecx,0x10002
        {0xBA, 0xFF, 0xFF, 0xF9, 0xCD, 0x21},            // mov dx,0xffff; stc; int 0x21
        {0x89, 0xC6, 0x0F, 0x92, 0xC2, 0x80, 0xC2, '0'}, // mov si,ax; setc dl; add dl,'0'
        print,                                           // the carry
        {0x89, 0xF2, 0x80, 0xC2, '0'},
        print, // the count
        {0x66, 0xC1, 0xE8, 0x10, 0x88, 0xC2},
        print, // eax's upper half, low byte
        {0x8A, 0x16, 0xFF, 0xFF},
        print, // the byte at ds:0xffff
        {0x8A, 0x16, 0x00, 0x00},
        print, // the byte at ds:0
        {0xB4, 0x08, 0xCD, 0x21, 0x88, 0xC2},
        print,                                // the next byte
        {0xB4, 0x08, 0xCD, 0x21, 0x89, 0xC6}, // the end of input; mov si,ax
        {0x88, 0xC2, 0x80, 0xC2, '0'},
        print, // al
        {0x89, 0xF0, 0x88, 0xE2, 0x80, 0xC2, '0'},
        print,                                            // ah
        {0x66, 0xB8, 0x05, 0x4C, 0x34, 0x12, 0xCD, 0x21}, // mov eax,0x12344c05; int 0x21
    });
    std::string dir = make_temp_dir();
    write_file(dir + "/read.com", std::string(code.begin(), code.end()));
    run_result r = run_program({RUNNER, "--dos", "read.com"}, dir, "xyz");
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_EQ(r.out, "024xyz08");
    EXPECT_EQ(r.err, "");
}

} // namespace
