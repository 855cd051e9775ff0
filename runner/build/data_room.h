// Room for a program's data. The compiler's header gives every program 1 MiB of memory with the
// stack growing down from 0x9FFFF, and the variable pool and the arrays are reserved after the
// code: data that reaches the stack would be changed by the first calls, data past 1 MiB would
// fault. A program whose data leaves the stack the room it always had keeps its header byte for
// byte; one with more data gets its stack moved above the data and its memory grown to match,
// up to the 64 MiB a program may have.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One reservation of the data part: a variable's cell or an array.
struct reservation {
    std::string name; // empty for the variable pool's unnamed block (-fequ-vars)
    uint64_t bytes = 0;
    bool array = false; // after VAR_POOL_END: an array of DIM
};

// The bytes one data line of the generated file reserves ("NAME: rd N", "rd N", "NAME: resd N"),
// or 0; *name its label.
uint64_t reserved_by(const std::string &line, std::string *name);
// The reservations of the generated file, from VAR_POOL_BEGIN on, in order.
std::vector<reservation> read_reservations(const std::string &asm_path);

// The array that takes the data past what a program may use, when the data alone (from address
// start) cannot fit with its stack; empty when it can.
std::string array_past_limit(const std::vector<reservation> &data, uint64_t start);

enum class room_result { kept, made, lacking };
// Makes room in an assembled Corvex image for its data (fasm leaves the reservations out of the
// file, nasm writes them as zeros); *culprit names the array that does not fit when lacking.
room_result make_room(std::vector<uint8_t> *image, bool nasm, const std::vector<reservation> &data,
                      std::string *culprit);

// The array that takes a DOS program's data (after an image of image_size bytes, which nasm's
// reservations are part of) past its 64 KiB segment; empty when all fit.
std::string dos_array_past_segment(size_t image_size, bool nasm,
                                   const std::vector<reservation> &data);
// What a DOS program whose data does not fit is told, at its DIM's line.
std::string dos_limit_text(const std::string &name);

// The one-based line of the source's DIM of name, or 0.
uint32_t dim_line(const std::vector<std::string> &source, const std::string &name);

// What a program whose data does not fit is told, at its DIM's line.
std::string data_limit_text(const std::string &name);
