// Pictures of the window's client area as PNG files.
#pragma once

#include <cstdint>
#include <string>

// Writes width x height pixels (0xRRGGBB, row by row) to path as a PNG; false (and error set)
// when it cannot.
bool write_png(const uint32_t *pixels, uint32_t width, uint32_t height, const std::string &path,
               std::string *error);
