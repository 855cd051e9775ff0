// The program's console: bytes in through a buffer that is filled from the input descriptor,
// bytes out through a buffer that is written whenever it fills, before the program waits for
// input, and at the end. The console lives in memory shared between the runner and the child
// that runs the program: the runner writes what is still pending after the child dies, so no
// byte the program wrote is lost to a crash, and input read ahead by one engine is there for the
// engine that takes over from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr size_t CONSOLE_BUFFER_SIZE = 1 << 16;
constexpr size_t CONSOLE_INPUT_SIZE = 1 << 12;

struct console_buffer {
    volatile size_t pending; // bytes of data not yet written
    char data[CONSOLE_BUFFER_SIZE];
};

struct console_input {
    size_t start, end; // data[start, end) is read but not yet taken
    bool at_end;       // the input has ended
    char data[CONSOLE_INPUT_SIZE];
};

struct console {
    int in_fd = 0;
    int out_fd = 1;
    console_buffer *buf = nullptr;
    console_input *in = nullptr;
    int write_error = 0;     // errno of the first failed write; nothing is written after it
    uint32_t clock = 0;      // hundredths of a second: waits advance it, and so do DOS time reads
    bool real_clock = false; // a live run: waits wait and the clock is the real one
    uint64_t clock_start_ns = 0;  // then its start, on the monotonic clock
    struct screen *scr = nullptr; // the window of a Corvex application; none without one
};

// Appends one byte; false once writing has failed.
bool console_put(console *c, uint8_t byte);
// The next input byte, or -1 at end of input; pending output is written first, so that a
// prompt appears before the program waits.
int console_get(console *c);
// Writes what is pending; false when the write fails (write_error tells why).
bool console_flush(console *c);
