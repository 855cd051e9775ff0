// The program's console: bytes in from a stream, bytes out through a buffer that is written
// whenever it fills, before the program waits for input, and at the end. When the emulation
// runs in a child process the buffer lives in memory shared with the parent, which writes what
// is still pending after the child dies, so no byte the program wrote is lost to a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

constexpr size_t CONSOLE_BUFFER_SIZE = 1 << 16;

struct console_buffer {
    volatile size_t pending; // bytes of data not yet written
    char data[CONSOLE_BUFFER_SIZE];
};

struct console {
    FILE *in = nullptr;
    int out_fd = 1;
    console_buffer *buf = nullptr;
    int write_error = 0; // errno of the first failed write; nothing is written after it
    uint32_t clock = 0;  // hundredths of a second: waits advance it, and so do DOS time reads
    struct screen *scr = nullptr; // the window of a Corvex application; none without one
};

// Appends one byte; false once writing has failed.
bool console_put(console *c, uint8_t byte);
// The next input byte, or -1 at end of input; pending output is written first, so that a
// prompt appears before the program waits.
int console_get(console *c);
// Writes what is pending; false when the write fails (write_error tells why).
bool console_flush(console *c);
