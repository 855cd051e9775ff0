// Source buffer and character reader: the whole file in one block followed by zero bytes, and
// the one-character look-ahead that every scan consumes strictly forward.

#include "compiler.h"
#include "out.h"
#include "safe_write.h"
#include "scan.h"
#include "stmt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

char *src_buf;
char *src_pos;
signed char cur_char;
int at_eof;
uint32_t line_no;

constexpr size_t READ_CHUNK = 1 << 16;

// Grows the block to hold size text bytes plus the zero tail, or ends the run.
static char *resize_source(char *buf, size_t size, FILE *f) {
    char *grown = static_cast<char *>(realloc(buf, size + SOURCE_TAIL));
    if (!grown) {
        fclose(f);
        fatal("Unable to allocate memory for input file");
    }
    return grown;
}

// The size a seekable file reports, or 0 for a pipe or a device, which are read to their end.
static size_t size_hint(FILE *f) {
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return static_cast<size_t>(st.st_size);
}

// Loads the file at path into a new zero-padded block; src_pos is its start afterwards. The
// output path is checked here, while the input is open, so that it never names the input.
void load_source(const char *path, const char *out_path) {
    FILE *f = fopen(path, "rb");
    if (!f) fatal("Unable to open input file");
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
        fclose(f);
        fatal("Unable to open input file");
    }
    free(src_buf); // left by an earlier run in the same process
    src_buf = src_pos = nullptr;
    cur_char = 0;
    at_eof = 0;
    line_no = 0;
    // before anything is read or written: an output over the input would destroy the program
    if (names_same_file(fileno(f), out_path)) fatal("Output file is the input file");
    size_t hint = size_hint(f);
    if (hint > MAX_SOURCE_SIZE) {
        fclose(f);
        fatal("Input file too large");
    }
    size_t cap = hint + 1; // one spare byte shows the end without another grow
    char *buf = resize_source(nullptr, cap, f);
    size_t len = 0;
    for (;;) {
        if (len == cap) {
            cap = cap < READ_CHUNK ? READ_CHUNK : cap * 2;
            if (cap > MAX_SOURCE_SIZE + 1) cap = MAX_SOURCE_SIZE + 1; // one byte past shows it
            buf = resize_source(buf, cap, f);
        }
        size_t got = fread(buf + len, 1, cap - len, f);
        len += got;
        if (got == 0) break;
        if (len > MAX_SOURCE_SIZE) { // an endless pipe or device must not take all memory
            fclose(f);
            fatal("Input file too large");
        }
    }
    bool failed = ferror(f) != 0;
    fclose(f);
    if (failed) fatal("Unable to read input file");
    memset(buf + len, 0, cap - len + SOURCE_TAIL);
    src_buf = src_pos = buf;
}

// Releases the source block.
void free_source() {
    free(src_buf);
    src_buf = src_pos = nullptr;
}

// Takes the next byte, counting newlines; bytes 128 to 255 come back negative.
static int read_char() {
    signed char c = static_cast<signed char>(*src_pos++);
    if (c == '\n') line_no++;
    return c;
}

// Advances the look-ahead; a zero byte is the end of input.
void next_char() {
    cur_char = static_cast<signed char>(read_char());
    if (cur_char == 0) at_eof = 1;
}

// Puts the first non-blank character of the source into the look-ahead.
void prime_lookahead() {
    next_char();
    if (!at_eof) skip_ws();
}

static bool is_blank(int c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Skips blanks, tabs and line ends; the zero byte is none, so the skip stops at end of input.
void skip_ws() {
    if (at_eof) return;
    while (is_blank(cur_char)) next_char();
}

// Skips a comment to its line end, or to the end of input on a last line without one.
void skip_line() {
    while (cur_char != '\n' && cur_char != 0) next_char();
    if (!at_eof) skip_ws();
}

// When the text just after the look-ahead begins with the len bytes of text, steps over them and
// returns true; the look-ahead itself stays. The zero tail keeps those bytes readable.
bool skip_text_after_lookahead(const char *text, size_t len) {
    if (memcmp(src_pos, text, len) != 0) return false;
    src_pos += len;
    return true;
}

// Steps over as many characters as the keyword has, without looking at them.
void skip_keyword(unsigned index) {
    for (size_t i = strlen(keywords[index]); i > 0; i--) next_char();
}
