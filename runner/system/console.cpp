// The console's buffers: written with write(2) so that an error is seen at once, read with
// read(2) so that nothing but the two descriptors is needed.

#include "system/console.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

// Writes the pending bytes from the front; what has been written leaves the buffer at once, so
// a parent that drains the buffer after a crash never repeats a byte.
bool console_flush(console *c) {
    if (c->write_error) return false;
    console_buffer *b = c->buf;
    while (b->pending > 0) {
        ssize_t n = write(c->out_fd, b->data, b->pending);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            c->write_error = n < 0 ? errno : EIO;
            return false;
        }
        size_t left = b->pending - static_cast<size_t>(n);
        memmove(b->data, b->data + n, left);
        b->pending = left;
    }
    return true;
}

bool console_put(console *c, uint8_t byte) {
    console_buffer *b = c->buf;
    if (b->pending == CONSOLE_BUFFER_SIZE && !console_flush(c)) return false;
    if (c->write_error) return false;
    b->data[b->pending] = static_cast<char>(byte);
    b->pending = b->pending + 1;
    return true;
}

// Reads what the input descriptor has, up to the buffer's size; at_end after its end or error.
static void fill_input(console *c) {
    console_input *in = c->in;
    for (;;) {
        ssize_t n = read(c->in_fd, in->data, sizeof in->data);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            in->at_end = true;
            return;
        }
        in->start = 0;
        in->end = static_cast<size_t>(n);
        return;
    }
}

int console_get(console *c) {
    console_input *in = c->in;
    if (in->start == in->end && !in->at_end) {
        console_flush(c);
        fill_input(c);
    }
    if (in->start == in->end) return -1;
    return static_cast<uint8_t>(in->data[in->start++]);
}
