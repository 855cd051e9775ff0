// The console's output buffer: written with write(2) so that an error is seen at once.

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

int console_get(console *c) {
    console_flush(c);
    int ch = fgetc(c->in);
    return ch == EOF ? -1 : ch;
}
