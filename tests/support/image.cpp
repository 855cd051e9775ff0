/*
 * Joins magic, header words and code into one string, the words in host byte order.
 */
#include "image.h"

std::string corvex_image(const std::vector<uint8_t> &code, uint32_t memory) {
    std::string img("CORVEX01", 8);
    // 8 + 7 * 4 = 36 = 0x24; 10 code bytes make the third word 46.
    uint32_t words[7] = {1, 0x24, static_cast<uint32_t>(36 + code.size()), memory, memory, 0, 0};
    img.append(reinterpret_cast<const char *>(words), sizeof words);
    img.append(code.begin(), code.end());
    return img;
}
