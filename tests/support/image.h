// Hand-made Corvex images for the runner's tests: the header, then code at 0x24, the entry point.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef std::vector<uint8_t> bytes;

// The image of code in memory bytes, its stack at the top.
inline std::string corvex_image(const bytes &code, uint32_t memory = 0x10000) {
    std::string img("CORVEX01", 8);
    uint32_t words[7] = {1, 0x24, static_cast<uint32_t>(36 + code.size()), memory, memory, 0, 0};
    img.append(reinterpret_cast<const char *>(words), sizeof words);
    img.append(code.begin(), code.end());
    return img;
}

inline bytes cat(bytes a, const bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// mov eax,-1; int 0x40: the program's end
inline const bytes EXIT = {0xB8, 0xFF, 0xFF, 0xFF, 0xFF, 0xCD, 0x40};
// mov eax,63; mov ebx,1; mov ecx,'A'; int 0x40: one byte on the debug board
inline const bytes PUT_A = {0xB8, 63, 0, 0, 0, 0xBB, 1, 0, 0, 0, 0xB9, 'A', 0, 0, 0, 0xCD, 0x40};
