// Hand-made Corvex images for the runner's tests, so that every address in a message is known.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A Corvex image of memory bytes: the 36-byte header (version 1), then code at 0x24, the entry
// point.
std::string corvex_image(const std::vector<uint8_t> &code, uint32_t memory = 0x10000);
