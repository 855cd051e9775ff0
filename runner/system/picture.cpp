// Pictures of the client area: PNG files, eight bits per colour, no alpha, written whole or not
// at all (system/output), so that a full disk never leaves a broken picture over a good one.

#include "system/picture.h"
#include "system/output.h"
#include "system/printable.h"

#include <png.h>
#include <vector>

struct png_target {
    output_file file;
    std::string error; // the first failed write, in the user's words
};

// libpng's write callback: every piece goes through the checked writer; a failure ends the
// picture through libpng's own error path.
static void write_piece(png_structp png, png_bytep data, png_size_t n) {
    png_target *t = static_cast<png_target *>(png_get_io_ptr(png));
    if (!write_output(&t->file, data, n, &t->error)) png_longjmp(png, 1);
}

// Every piece is written as it comes: there is nothing to flush.
static void flush_nothing(png_structp) {}

// libpng's errors come back through the jump; nothing of libpng's own is printed.
static void quiet_error(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

// A warning changes nothing in the picture: none is shown.
static void quiet_warning(png_structp, png_const_charp) {}

// Encodes the pixels into the open target; false when libpng or a write failed.
static bool encode(png_target *t, const uint32_t *pixels, uint32_t width, uint32_t height,
                   std::vector<uint8_t> *row) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, t, write_piece, flush_nothing);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            uint32_t p = pixels[size_t(y) * width + x];
            (*row)[x * 3] = uint8_t(p >> 16), (*row)[x * 3 + 1] = uint8_t(p >> 8),
                       (*row)[x * 3 + 2] = uint8_t(p);
        }
        png_write_row(png, row->data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool write_png(const uint32_t *pixels, uint32_t width, uint32_t height, const std::string &path,
               std::string *error) {
    png_target t;
    std::vector<uint8_t> row(size_t(width) * 3); // outside the jump's reach
    if (!open_output(path, &t.file, error)) return false;
    if (!encode(&t, pixels, width, height, &row)) {
        abandon_output(&t.file);
        *error = t.error.empty()
                     ? "cannot write " + printable(path) + ": the picture could not be encoded"
                     : t.error;
        return false;
    }
    return finish_output(&t.file, error);
}
