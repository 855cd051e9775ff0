// io_floor IN OUT BYTES: the I/O floor of a compile. It reads IN whole into one block as the
// compiler does (open, fstat, read, close) and writes BYTES bytes to OUT from one buffer that it
// fills first (open, write, close), with nothing else in between.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

int main(int argc, char **argv) {
    if (argc != 4) return 2;
    FILE *in = fopen(argv[1], "rb");
    if (!in) return 1;
    struct stat st;
    if (fstat(fileno(in), &st) != 0) return 1;
    size_t size = static_cast<size_t>(st.st_size);
    char *src = static_cast<char *>(malloc(size + 36864 + 1));
    if (!src || fread(src, 1, size + 1, in) != size) return 1;
    fclose(in);
    size_t out_size = strtoull(argv[3], nullptr, 10);
    char *out = static_cast<char *>(malloc(out_size));
    if (!out) return 1;
    memset(out, src[size / 2], out_size); // every output byte is written once, as the compiler does
    FILE *f = fopen(argv[2], "wb");
    if (!f || fwrite(out, 1, out_size, f) != out_size || fclose(f) != 0) return 1;
    free(out);
    free(src);
    return 0;
}
