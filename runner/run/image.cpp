// Image checks and loading: a Corvex application is accepted only when its header describes
// memory that holds the whole file, an entry point and a stack inside it.

#include "run/runner.h"

#include <cstring>

constexpr uint32_t PAGE_SIZE = 0x1000;
constexpr uint32_t DOS_SEGMENT_SIZE = 0x10000;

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

std::string image_memory(const std::vector<uint8_t> &image, bool dos, uint32_t *size,
                         uint32_t *asked) {
    corvex_header h;
    std::string why = dos ? check_dos_image(image) : check_corvex_image(image, &h);
    if (!why.empty()) return why;
    uint32_t bytes = dos ? DOS_SEGMENT_SIZE : h.memory_size;
    *size = (bytes + PAGE_SIZE - 1) & ~(PAGE_SIZE - 1); // engines map whole pages
    if (asked) *asked = bytes;
    return "";
}

void place_image(const std::vector<uint8_t> &image, bool dos, uint8_t *memory) {
    if (!dos) {
        memcpy(memory, image.data(), image.size());
        return;
    }
    memory[0] = 0xCD; // the program segment prefix: int 0x20 at 0, the image at 0x100
    memory[1] = 0x20;
    if (!image.empty()) memcpy(memory + 0x100, image.data(), image.size());
}
