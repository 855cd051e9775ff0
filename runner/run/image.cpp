// Image checks: a Corvex application is accepted only when its header describes memory that
// holds the whole file, an entry point and a stack inside it.

#include "run/runner.h"

#include <cstring>

// The little-endian 32-bit word at off.
static uint32_t word_at(const std::vector<uint8_t> &image, size_t off) {
    uint32_t v;
    memcpy(&v, image.data() + off, 4);
    return v;
}

std::string check_corvex_image(const std::vector<uint8_t> &image, corvex_header *h) {
    if (image.size() < 8 || memcmp(image.data(), "CORVEX01", 8) != 0)
        return "not a Corvex application (no CORVEX01 signature)";
    if (image.size() < CORVEX_HEADER_SIZE) return "truncated header";
    h->version = word_at(image, 8);
    h->entry = word_at(image, 12);
    h->image_end = word_at(image, 16);
    h->memory_size = word_at(image, 20);
    h->stack = word_at(image, 24);
    h->params = word_at(image, 28);
    h->path = word_at(image, 32);
    if (h->version != 1) return "unsupported header version " + std::to_string(h->version);
    if (h->memory_size == 0) return "memory size 0";
    if (h->memory_size > CORVEX_MAX_MEMORY)
        return "memory size " + std::to_string(h->memory_size) + " above the 64 MiB limit";
    if (h->memory_size < image.size())
        return "memory size " + std::to_string(h->memory_size) + " below the file size " +
               std::to_string(image.size());
    if (h->entry >= h->memory_size) return "entry point outside memory";
    if (h->stack > h->memory_size) return "initial stack pointer outside memory";
    return "";
}

std::string check_dos_image(const std::vector<uint8_t> &image) {
    if (image.size() > DOS_MAX_IMAGE)
        return "DOS image of " + std::to_string(image.size()) + " bytes, above 0xFF00";
    return "";
}
