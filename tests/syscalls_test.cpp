// The system calls on their own, without an emulator: registers in, registers and an action out.

#include "system/console.h"
#include "system/syscalls.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

uint8_t ram[0x10000];

bool ram_read(void *, uint32_t addr, void *buf, size_t n) {
    if (addr + n > sizeof ram) return false;
    memcpy(buf, ram + addr, n);
    return true;
}

bool ram_write(void *, uint32_t addr, const void *buf, size_t n) {
    if (addr + n > sizeof ram) return false;
    memcpy(ram + addr, buf, n);
    return true;
}

const guest_memory MEM = {ram_read, ram_write, nullptr};

// A console reading input from a string and writing into a pipe that the test reads back.
struct test_console {
    console con;
    console_buffer buf;
    console_input in = {};
    int pipe_fd[2];
    int in_pipe[2];

    explicit test_console(const std::string &input) {
        EXPECT_EQ(pipe(pipe_fd), 0);
        EXPECT_EQ(pipe(in_pipe), 0);
        EXPECT_EQ(write(in_pipe[1], input.data(), input.size()), ssize_t(input.size()));
        close(in_pipe[1]);
        buf.pending = 0;
        con.in_fd = in_pipe[0];
        con.in = &in;
        con.out_fd = pipe_fd[1];
        con.buf = &buf;
    }
    ~test_console() {
        close(in_pipe[0]);
        close(pipe_fd[0]);
        close(pipe_fd[1]);
    }
    std::string output() {
        console_flush(&con);
        char b[256];
        ssize_t n = read(pipe_fd[0], b, sizeof b);
        return n > 0 ? std::string(b, static_cast<size_t>(n)) : "";
    }
};

TEST(Syscalls, CorvexCalls) {
    test_console t("z");
    guest_regs r = {};
    r.eax = 63, r.ebx = 1, r.ecx = 0x141; // only cl is written
    EXPECT_EQ(corvex_call(&t.con, &r, MEM).action, call_action::resume);
    r = {};
    r.eax = 63, r.ebx = 2;
    corvex_call(&t.con, &r, MEM);
    EXPECT_EQ(r.eax, uint32_t('z'));
    EXPECT_EQ(r.ebx, 1u);
    r.eax = 63, r.ebx = 2;
    corvex_call(&t.con, &r, MEM);
    EXPECT_EQ(r.eax, 0u); // end of input
    EXPECT_EQ(r.ebx, 0u);
    r.eax = 5, r.ebx = 30;
    corvex_call(&t.con, &r, MEM);
    r.eax = 26, r.ebx = 9;
    corvex_call(&t.con, &r, MEM);
    EXPECT_EQ(r.eax, 30u);
    r.eax = 26, r.ebx = 9; // reading the clock does not move it
    corvex_call(&t.con, &r, MEM);
    EXPECT_EQ(r.eax, 30u);
    EXPECT_EQ(t.output(), "A");

    r.eax = 0xFFFFFFFF;
    call_result exit = corvex_call(&t.con, &r, MEM);
    EXPECT_EQ(exit.action, call_action::exit);
    EXPECT_EQ(exit.status, 0);
    r.eax = 63, r.ebx = 3;
    call_result bad = corvex_call(&t.con, &r, MEM);
    EXPECT_EQ(bad.action, call_action::unsupported);
    EXPECT_EQ(bad.what, "unsupported system call eax=63 ebx=3");
}

TEST(Syscalls, DosCalls) {
    test_console t("hello");
    guest_regs r = {};
    r.eax = 0x0200, r.edx = 0x4142;
    dos_call(&t.con, 0x21, &r, MEM);
    r.eax = 0x12340800; // function 8 sets al alone
    dos_call(&t.con, 0x21, &r, MEM);
    EXPECT_EQ(r.eax, 0x12340800u + 'h');
    r.eax = 0x3F00, r.ebx = 0, r.ecx = 3, r.edx = 0x10, r.ds = 0x20, r.eflags = 1;
    dos_call(&t.con, 0x21, &r, MEM);
    EXPECT_EQ(r.eax & 0xFFFF, 3u);
    EXPECT_EQ(r.eflags & 1, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(ram + 0x210), 3), "ell");
    r.eax = 0x3F00, r.ecx = 10;
    dos_call(&t.con, 0x21, &r, MEM);
    EXPECT_EQ(r.eax & 0xFFFF, 1u); // only "o" was left
    r.eax = 0x3F00, r.ecx = 10;
    dos_call(&t.con, 0x21, &r, MEM);
    EXPECT_EQ(r.eax & 0xFFFF, 0u);
    EXPECT_EQ(t.output(), "B");

    // the time of day, ch:cl hours and minutes, dh:dl seconds and hundredths, from the last
    // hundredth of an hour and of a day; one read later the clock is past it
    const struct {
        uint32_t clock;
        uint16_t cx, dx, next_cx;
    } times[] = {
        {6000 * 60 - 1, 0x003B, 0x3B63, 0x0100},              // 0:59:59.99, then 1:00
        {100 * 60 * 60 * 24 - 1, 0x173B, 0x3B63, 0x0000},     // 23:59:59.99, then midnight
        {2 * 100 * 60 * 60 * 24 + 1, 0x0000, 0x0001, 0x0000}, // two days on: 0:00:00.01
    };
    for (const auto &tm : times) {
        t.con.clock = tm.clock;
        r.eax = 0x2C00;
        dos_call(&t.con, 0x21, &r, MEM);
        EXPECT_EQ(r.ecx & 0xFFFF, tm.cx) << tm.clock;
        EXPECT_EQ(r.edx & 0xFFFF, tm.dx) << tm.clock;
        dos_call(&t.con, 0x21, &r, MEM);
        EXPECT_EQ(r.ecx & 0xFFFF, tm.next_cx) << tm.clock;
    }

    r.eax = 0x4C07;
    call_result exit = dos_call(&t.con, 0x21, &r, MEM);
    EXPECT_EQ(exit.action, call_action::exit);
    EXPECT_EQ(exit.status, 7);
    EXPECT_EQ(dos_call(&t.con, 0x20, &r, MEM).action, call_action::exit);
    r.eax = 0x0900;
    EXPECT_EQ(dos_call(&t.con, 0x21, &r, MEM).what, "unsupported DOS function ah=9");
    r.eax = 0x3F00, r.ebx = 1; // only standard input can be read
    EXPECT_EQ(dos_call(&t.con, 0x21, &r, MEM).action, call_action::unsupported);
    r.eax = 0x3F00, r.ebx = 0, r.ecx = 2, r.ds = 0xFFFF, r.edx = 0xFFF0;
    test_console more("ab");
    EXPECT_EQ(dos_call(&more.con, 0x21, &r, MEM).action, call_action::fault);
}

// A full buffer is written before the next byte; once a write fails, every later byte fails.
TEST(Syscalls, OutputFailure) {
    test_console t("");
    t.con.out_fd = -1;
    guest_regs r = {};
    for (size_t i = 0; i < CONSOLE_BUFFER_SIZE; i++) {
        r.eax = 63, r.ebx = 1, r.ecx = 'x';
        ASSERT_EQ(corvex_call(&t.con, &r, MEM).action, call_action::resume);
    }
    r.eax = 63, r.ebx = 1;
    EXPECT_EQ(corvex_call(&t.con, &r, MEM).action, call_action::output_failed);
    EXPECT_EQ(t.con.write_error, EBADF);
}

} // namespace
