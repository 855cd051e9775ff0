// Pictures of the client area: PNG files, eight bits per colour, no alpha.

#include "system/picture.h"

#include <cstdio>
#include <png.h>
#include <vector>

bool write_png(const uint32_t *pixels, uint32_t width, uint32_t height, const std::string &path,
               std::string *error) {
    FILE *f = fopen(path.c_str(), "wb");
    png_structp png =
        f ? png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr) : nullptr;
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
        if (f) fclose(f);
        *error = "cannot write " + path;
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(width) * 3);
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            uint32_t p = pixels[size_t(y) * width + x];
            row[x * 3] = uint8_t(p >> 16), row[x * 3 + 1] = uint8_t(p >> 8),
                    row[x * 3 + 2] = uint8_t(p);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (fclose(f) == 0) return true;
    *error = "cannot write " + path;
    return false;
}
