// io_floor IN OUT BYTES [stream]: the I/O floors of a compile. It reads IN whole into one block
// as the compiler does (open, fstat, read, close) and writes BYTES bytes to OUT, with nothing else
// in between: by default from one buffer that it fills first (open, write, close); with "stream"
// in 256 KB writes from one buffer that stays in the cache, as a streaming compiler writes.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

constexpr size_t STREAM_CHUNK = 256 << 10;

int main(int argc, char **argv) {
    if (argc != 4 && argc != 5) return 2;
    bool stream = argc == 5 && strcmp(argv[4], "stream") == 0;
    FILE *in = fopen(argv[1], "rb");
    if (!in) return 1;
    struct stat st;
    if (fstat(fileno(in), &st) != 0) return 1;
    size_t size = static_cast<size_t>(st.st_size);
    char *src = static_cast<char *>(malloc(size + 36864 + 1));
    if (!src || fread(src, 1, size + 1, in) != size) return 1;
    fclose(in);
    size_t out_size = strtoull(argv[3], nullptr, 10);
    if (stream) {
        static char chunk[STREAM_CHUNK];
        memset(chunk, src[size / 2], sizeof chunk);
        int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return 1;
        for (size_t done = 0; done < out_size;) {
            size_t n = out_size - done < STREAM_CHUNK ? out_size - done : STREAM_CHUNK;
            if (write(fd, chunk, n) != static_cast<ssize_t>(n)) return 1;
            done += n;
        }
        free(src);
        return close(fd) == 0 ? 0 : 1;
    }
    char *out = static_cast<char *>(malloc(out_size));
    if (!out) return 1;
    memset(out, src[size / 2], out_size); // every output byte is written once, as the compiler does
    FILE *f = fopen(argv[2], "wb");
    if (!f || fwrite(out, 1, out_size, f) != out_size || fclose(f) != 0) return 1;
    free(out);
    free(src);
    return 0;
}
