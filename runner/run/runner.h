// The images the runner takes, and the run of one in this process.
#pragma once

#include "common/run_types.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The header fields of a Corvex application.
struct corvex_header {
    uint32_t version, entry, image_end, memory_size, stack, params, path;
};

// Checks a Corvex image; on success fills h and returns an empty string, else the reason.
std::string check_corvex_image(const std::vector<uint8_t> &image, corvex_header *h);
// Checks a DOS .COM image; returns the reason it is refused, or an empty string.
std::string check_dos_image(const std::vector<uint8_t> &image);

// The memory an image asks for, in whole pages, or the reason it is refused; with asked, the
// bytes the program may use of it too.
std::string image_memory(const std::vector<uint8_t> &image, bool dos, uint32_t *size,
                         uint32_t *asked = nullptr);
// Copies the image into memory of that size (zeroed by the caller) as its target loads it.
void place_image(const std::vector<uint8_t> &image, bool dos, uint8_t *memory);

struct console;
// Runs an image in this process with the program's console; everything the program wrote is
// flushed at the end (a failed write makes the status RUN_OUTPUT, with the console's
// write_error).
run_outcome run_image(const std::vector<uint8_t> &image, const run_options &opt, console *con);
