// corvex-run's own paths: invalid images, each kind of fault, unsupported calls, the budget,
// and the one-command path for .bas programs. Hand-made images make the eip in each message
// known in advance.

#include "compile.h"
#include "run.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string RUNNER = CORVEX_RUN_PATH;

typedef std::vector<uint8_t> bytes;

// A Corvex image: the 36-byte header, then code at 0x24, the entry point.
std::string corvex_image(const bytes &code, uint32_t memory = 0x10000, uint32_t entry = 0x24,
                         const char *signature = "CORVEX01", uint32_t version = 1) {
    std::string img(signature, 8);
    uint32_t words[7] = {version, entry, 0, memory, memory, 0, 0};
    words[1] = entry;
    words[2] = static_cast<uint32_t>(36 + code.size());
    img.append(reinterpret_cast<const char *>(words), sizeof words);
    img.append(code.begin(), code.end());
    return img;
}

const bytes EXIT = {0xB8, 0xFF, 0xFF, 0xFF, 0xFF, 0xCD, 0x40}; // mov eax,-1; int 0x40
// mov eax,63; mov ebx,1; int 0x40: cl on the board
const bytes PUT_CL = {0xB8, 63, 0, 0, 0, 0xBB, 1, 0, 0, 0, 0xCD, 0x40};

bytes cat(bytes a, const bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct runner_case {
    std::string name;
    std::string image;
    int status;
    std::string err;
    std::vector<std::string> args = {};
    std::string out = "";
    std::string input = "";
};

void PrintTo(const runner_case &c, std::ostream *os) {
    *os << c.name;
}

// mov eax,5; mov ebx,n; int 0x40: wait n hundredths
bytes wait(uint8_t n) {
    return {0xB8, 5, 0, 0, 0, 0xBB, n, 0, 0, 0, 0xCD, 0x40};
}

// push flags; popfd; a call that writes 'A'; pushfd; pop ecx; then cl and ch on the board
bytes flags_round(uint32_t flags) {
    bytes b = {0x68};
    for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(flags >> (8 * i)));
    const bytes put = {0xB8, 63, 0, 0, 0, 0xBB, 1, 0, 0, 0, 0xCD, 0x40};
    b = cat(
        b, {0x9D, 0xB8, 63, 0, 0, 0, 0xBB, 1, 0, 0, 0, 0xB9, 'A', 0, 0, 0, 0xCD, 0x40, 0x9C, 0x59});
    return cat(cat(cat(b, put), {0xC1, 0xE9, 0x08}), put); // shr ecx,8 between the two
}

// mov eax,26; mov ebx,9; int 0x40; mov ecx,eax; mov eax,63; mov ebx,1; int 0x40: the clock's
// low byte on the debug board
const bytes show_clock = {0xB8, 26,   0,  0, 0, 0xBB, 9,    0, 0, 0, 0xCD, 0x40, 0x89,
                          0xC1, 0xB8, 63, 0, 0, 0,    0xBB, 1, 0, 0, 0,    0xCD, 0x40};

std::vector<runner_case> runner_cases() {
    const std::string gp = "general protection fault (privileged instruction or bad segment)";
    const bytes put_a = {0xB8, 63, 0, 0, 0, 0xBB, 1, 0, 0, 0, 0xB9, 'A', 0, 0, 0, 0xCD, 0x40};
    // read a byte (eax=63 ebx=2), then write bl+'0' and the byte read
    const bytes read_then_show = {0xB8, 63,   0,    0,    0,    0xBB, 2,  0, 0, 0,    0xCD, 0x40,
                                  0x50, 0x8D, 0x4B, 0x30, 0xB8, 63,   0,  0, 0, 0xBB, 1,    0,
                                  0,    0,    0xCD, 0x40, 0x59, 0xB8, 63, 0, 0, 0,    0xCD, 0x40};
    std::string truncated = corvex_image({}).substr(0, 20);
    bytes x87_stack_and_modes = {
        0xC7, 0x05, 0x00, 0x80, 0,    0, 0x7F, 0x0B, 0,    0,    // mov [0x8000],0xb7f
        0xD9, 0x2D, 0x00, 0x80, 0,    0,                         // fldcw [0x8000]: up
        0xC7, 0x05, 0x04, 0x80, 0,    0, 0,    0,    0x20, 0x40, // mov [0x8004],2.5
        0xD9, 0x05, 0x04, 0x80, 0,    0,                         // fld dword [0x8004]
        0xD9, 0xE8,                                              // fld1
        0xC7, 0x05, 0x08, 0x80, 0,    0, 0x00, 0x1D, 0,    0,    // mov [0x8008],0x1d00
        0x0F, 0xAE, 0x15, 0x08, 0x80, 0, 0,                      // ldmxcsr [0x8008]
        0x0F, 0x57, 0xC9,                                        // xorps xmm1,xmm1
        0xF3, 0x0F, 0x5E, 0xC1,                                  // divss xmm0,xmm1
        0xDB, 0x1D, 0x0C, 0x80, 0,    0,                         // fistp [0x800c]
        0xDB, 0x1D, 0x10, 0x80, 0,    0,                         // fistp [0x8010]
        0x8B, 0x0D, 0x0C, 0x80, 0,    0, 0x83, 0xC1, 0x30};      // ecx = [0x800c]+'0'
    for (const bytes &part : {PUT_CL,
                              {0x8B, 0x0D, 0x10, 0x80, 0, 0, 0x83, 0xC1, 0x30}, // [0x8010]+'0'
                              PUT_CL,
                              {0x0F, 0xAE, 0x1D, 0x14, 0x80, 0,   0, // stmxcsr [0x8014]
                               0x0F, 0xB6, 0x0D, 0x15, 0x80, 0,   0, // movzx ecx,byte [0x8015]
                               0x83, 0xE1, 0x0F, 0x83, 0xC1, 0x41},  // bits 8-11 + 'A'
                              PUT_CL,
                              EXIT})
        x87_stack_and_modes = cat(x87_stack_and_modes, part);
    // a window of 10 x 10, then its text call (eax=4) with one byte at 0x10000, past memory
    const bytes text_past_memory = {
        0xB8, 0,    0, 0,    0,    0xBB, 10, 0, 0,    0, 0xB9, 10, 0, 0,    0,   0xBA, 0,
        0,    0,    0, 0xCD, 0x40, 0xB8, 4,  0, 0,    0, 0xBB, 0,  0, 0,    0,   0xB9, 0xFF,
        0xFF, 0xFF, 0, 0xBA, 0,    0,    1,  0, 0xBE, 1, 0,    0,  0, 0xCD, 0x40};
    return {
        {"bad_signature", corvex_image(EXIT, 0x10000, 0x24, "CORVEX02"), 65,
         "corvex-run: invalid image: not a Corvex application (no CORVEX01 signature)\n"},
        {"empty_file", "", 65,
         "corvex-run: invalid image: not a Corvex application (no CORVEX01 signature)\n"},
        {"truncated_header", truncated, 65, "corvex-run: invalid image: truncated header\n"},
        {"header_version", corvex_image(EXIT, 0x10000, 0x24, "CORVEX01", 2), 65,
         "corvex-run: invalid image: unsupported header version 2\n"},
        {"memory_size_zero", corvex_image(EXIT, 0), 65,
         "corvex-run: invalid image: memory size 0\n"},
        {"memory_below_file", corvex_image(EXIT, 16), 65,
         "corvex-run: invalid image: memory size 16 below the file size 43\n"},
        {"memory_above_limit", corvex_image(EXIT, (64u << 20) + 1), 65,
         "corvex-run: invalid image: memory size 67108865 above the 64 MiB limit\n"},
        {"entry_outside_memory", corvex_image(EXIT, 0x10000, 0x10000), 65,
         "corvex-run: invalid image: entry point outside memory\n"},
        // no picture is asked of a run that never started, so nothing is said of one
        {"invalid_image_with_screen",
         corvex_image(EXIT, 0),
         65,
         "corvex-run: invalid image: memory size 0\n",
         {"--screen", "s.png"}},
        {"clean_exit_with_output", corvex_image(cat(put_a, EXIT)), 0, "", {}, "A"},
        {"read_byte_and_end_of_input",
         corvex_image(cat(cat(read_then_show, read_then_show), EXIT)),
         0,
         "",
         {},
         std::string("1x0\0", 4),
         "x"},
        {"divide_error", corvex_image(cat({0x31, 0xC9, 0xF7, 0xF1}, EXIT)), 66,
         "corvex-run: divide error at eip 0x26\n"},
        {"invalid_instruction", corvex_image({0x0F, 0x0B}), 66,
         "corvex-run: invalid instruction at eip 0x24\n"},
        {"cli_is_privileged", corvex_image({0xFA}), 66, "corvex-run: " + gp + " at eip 0x24\n"},
        {"hlt_is_privileged", corvex_image({0xF4}), 66, "corvex-run: " + gp + " at eip 0x24\n"},
        {"port_output", corvex_image({0xE6, 0x80}), 66,
         "corvex-run: port output to 0x80 (privileged instruction) at eip 0x24\n"},
        {"port_input", corvex_image({0xE4, 0x60}), 66,
         "corvex-run: port input from 0x60 (privileged instruction) at eip 0x24\n"},
        // a div in the last two bytes of memory, where no longer instruction could be read
        {"divide_error_at_the_end_of_memory",
         corvex_image(
             cat(cat({0x31, 0xC9, 0xE9, 0xD3, 0x0F, 0, 0}, bytes(0xFD3, 0xCC)), {0xF7, 0xF1}),
             0x1000),
         66, "corvex-run: divide error at eip 0xffe\n"},
        // a call's text or buffer outside memory is a fault at the call
        {"window_text_outside_memory", corvex_image(text_past_memory), 66,
         "corvex-run: text outside the program's memory at eip 0x53\n"},
        {"int3", corvex_image({0xCC}), 67, "corvex-run: unsupported interrupt 0x3 at eip 0x24\n"},
        {"other_interrupt", corvex_image({0xCD, 0x41}), 67,
         "corvex-run: unsupported interrupt 0x41 at eip 0x24\n"},
        {"unsupported_call", corvex_image({0xB8, 99, 0, 0, 0, 0xCD, 0x40}), 67,
         "corvex-run: unsupported system call eax=99 ebx=0 at eip 0x29\n"},
        {"read_outside_memory", corvex_image({0xA1, 0, 0, 0, 0x10}), 66,
         "corvex-run: read of 4 bytes at 0x10000000, outside the program's memory at eip 0x24\n"},
        {"write_outside_memory", corvex_image({0xA3, 0, 0, 1, 0}), 66,
         "corvex-run: write of 4 bytes at 0x10000, outside the program's memory at eip 0x24\n"},
        {"jump_outside_memory", corvex_image({0xE9, 0xD7, 0xFF, 0xFF, 0x0F}), 66,
         "corvex-run: instruction fetch of 1 bytes at 0x10000000, outside the program's memory "
         "at eip 0x10000000\n"},
        // the program's own flat selectors reload (push ds / pop ds, mov ds,ax with 0x23); the
        // kernel's code selector in ds is a protection fault at the program's eip
        // the selectors the program finds in its registers are its own on every engine; their
        // numbers are not (on the native engine 0x23 is the host's, and loading it is a fault)
        {"segment_reload_current_selectors",
         corvex_image(cat({0x1E, 0x1F, 0x06, 0x07, 0x8C, 0xD8, 0x8E, 0xE0, 0x8E, 0xE8}, EXIT)), 0,
         ""},
        {"segment_reload_own_selectors",
         corvex_image(cat({0x1E, 0x1F, 0x66, 0xB8, 0x23, 0x00, 0x8E, 0xD8, 0x8E, 0xC0}, EXIT)),
         0,
         "",
         {"--engine", "unicorn"}},
        {"segment_load_kernel_selector", corvex_image({0x66, 0xB8, 0x08, 0x00, 0x8E, 0xD8}), 66,
         "corvex-run: " + gp + " at eip 0x28\n"},
        {"far_jump_to_kernel_selector", corvex_image({0xEA, 0x2B, 0, 0, 0, 0x08, 0x00}), 66,
         "corvex-run: " + gp + " at eip 0x24\n"},
        // the bytes before the div spell "int 0x0"; the fault is still a divide error
        {"divide_error_after_int_like_bytes",
         corvex_image({0x31, 0xC9, 0xB8, 0x00, 0x00, 0xCD, 0x00, 0xF7, 0xF1}), 66,
         "corvex-run: divide error at eip 0x2b\n"},
        {"int_0_instruction", corvex_image({0xCD, 0x00}), 67,
         "corvex-run: unsupported interrupt 0x0 at eip 0x24\n"},
        {"int_3_long_form", corvex_image({0x90, 0xCD, 0x03}), 67,
         "corvex-run: unsupported interrupt 0x3 at eip 0x25\n"},
        // the traps that the processor reports after their instruction: the emulator reports
        // into after it, the rest at it
        {"into_with_overflow", corvex_image({0xB0, 0x7F, 0x04, 0x01, 0xCE}), 66,
         "corvex-run: overflow exception at eip 0x29\n"},
        {"int_4_instruction", corvex_image({0x90, 0xCD, 0x04}), 67,
         "corvex-run: unsupported interrupt 0x4 at eip 0x25\n"},
        // an unmasked SSE exception: the processor's engines hand the division over to the
        // emulator, which takes the x87 and SSE registers with it and goes on (1.0 + 1.0 in
        // xmm2, 1.0 on the x87 stack: "A")
        {"sse_exception_keeps_fpu_registers",
         corvex_image(
             cat({0xC7, 0x05, 0x00, 0x80, 0,    0,    0x00, 0x1D, 0, 0, // mov [0x8000],0x1d00
                  0x0F, 0xAE, 0x15, 0x00, 0x80, 0,    0,                // ldmxcsr [0x8000]
                  0xD9, 0xE8,                                           // fld1
                  0x0F, 0x57, 0xC9,                                     // xorps xmm1,xmm1
                  0xB8, 0x00, 0x00, 0x80, 0x3F,                         // mov eax,1.0
                  0x66, 0x0F, 0x6E, 0xC0,                               // movd xmm0,eax
                  0x66, 0x0F, 0x6E, 0xD0,                               // movd xmm2,eax
                  0xF3, 0x0F, 0x5E, 0xC1,                               // divss xmm0,xmm1
                  0xF3, 0x0F, 0x58, 0xD2,                               // addss xmm2,xmm2
                  0x66, 0x0F, 0x7E, 0xD1,                               // movd ecx,xmm2
                  0xC1, 0xE9, 0x18,                                     // shr ecx,24
                  0xDB, 0x1D, 0x04, 0x80, 0,    0,                      // fistp [0x8004]
                  0x03, 0x0D, 0x04, 0x80, 0,    0,                      // add ecx,[0x8004]
                  0xB8, 63,   0,    0,    0,    0xBB, 1,    0,    0, 0, 0xCD, 0x40},
                 EXIT)),
         0,
         "",
         {},
         "A"},
        // the same hand-over with two values on the x87 stack, rounding upwards and the SSE
        // exceptions as the program set them: 1, then 2.5 rounded up, then MXCSR's bits 8-11
        // as a letter from 'A' ("13N")
        {"sse_exception_keeps_x87_stack_and_modes",
         corvex_image(x87_stack_and_modes),
         0,
         "",
         {},
         "13N"},
        {"icebp_instruction", corvex_image({0x90, 0xF1}), 66,
         "corvex-run: invalid instruction at eip 0x25\n"},
        // a jump to the last address: the engine's end address, which is no program's
        {"jump_to_last_address", corvex_image({0xB8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xE0}), 66,
         "corvex-run: instruction fetch of 1 bytes at 0xffffffff, outside the program's memory "
         "at eip 0xffffffff\n"},
        {"runaway_loop",
         corvex_image({0xEB, 0xFE}),
         68,
         "corvex-run: instruction budget of 1000 used up at eip 0x24\n",
         {"--max-insns", "1000"}},
        // mov byte [0x2b],0x90 turns the hlt that follows into a nop before it runs
        {"writes_over_own_code", corvex_image(cat({0xC6, 0x05, 0x2B, 0, 0, 0, 0x90, 0xF4}, EXIT)),
         0, ""},
        {"output_before_fault",
         corvex_image(cat(put_a, {0xFA})),
         66,
         "corvex-run: " + gp + " at eip 0x35\n",
         {},
         "A"},
        {"dos_exit_status", std::string("\xB8\x03\x4C\xCD\x21", 5), 3, "", {"--dos"}},
        // the program's own 71 is no output failure of the runner's
        {"dos_exit_status_71", std::string("\xB8\x47\x4C\xCD\x21", 5), 71, "", {"--dos"}},
        {"dos_return_to_psp",
         std::string("\xB2\x41\xB4\x02\xCD\x21\xC3", 7),
         0,
         "",
         {"--dos"},
         "A"},
        {"dos_unsupported_function",
         std::string("\xB4\x09\xCD\x21", 4),
         67,
         "corvex-run: unsupported DOS function ah=9 at eip 0x102\n",
         {"--dos"}},
        {"dos_divide_error",
         std::string("\x31\xC9\xF7\xF1", 4),
         66,
         "corvex-run: divide error at eip 0x102\n",
         {"--dos"}},
        {"dos_hlt",
         std::string("\x90\xF4", 2),
         66,
         "corvex-run: hlt instruction at eip 0x101\n",
         {"--dos"}},
        // found by fuzzing: Unicorn aborts on this encoding; the runner reports it and lives
        {"far_jump_through_register", corvex_image({0xFF, 0xE8}), 70,
         "corvex-run: the emulator itself failed (signal 6), most likely on an instruction it "
         "cannot translate\n"},
        // what the program wrote before the abort is not lost with the emulation
        {"output_before_emulator_abort",
         corvex_image(cat(cat(cat(put_a, put_a), cat(put_a, put_a)), {0xFF, 0xE8})),
         70,
         "corvex-run: the emulator itself failed (signal 6), most likely on an instruction it "
         "cannot translate\n",
         {},
         "AAAA"},
        // a far jump to another code segment, after which system calls still work
        {"dos_far_jump_then_call",
         std::string("\xEA\x05\x00\x10\x00\xB2\x41\xB4\x02\xCD\x21\xB8\x00\x4C\xCD\x21", 16),
         0,
         "",
         {"--dos"},
         "A"},
        // time: ch:cl hours and minutes, dh:dl seconds and hundredths of a virtual clock that
        // each read moves on by one hundredth; three reads, the last hundredths shown
        {"dos_time_advances_per_read",
         std::string("\xB4\x2C\xCD\x21\xB4\x2C\xCD\x21\xB4\x2C\xCD\x21\x80\xC2\x30"
                     "\xB4\x02\xCD\x21\xB8\x00\x4C\xCD\x21",
                     24),
         0,
         "",
         {"--dos"},
         "2"},
        // read from handle 0: cx bytes into ds:dx, ax the count; the bytes are then written
        {"dos_read_handle",
         std::string("\xB4\x3F\x31\xDB\xB9\x05\x00\xBA\x00\x02\xCD\x21\x89\xC1\xBE\x00"
                     "\x02\x8A\x14\xB4\x02\xCD\x21\x46\xE2\xF7\xB8\x00\x4C\xCD\x21",
                     31),
         0,
         "",
         {"--dos"},
         "abc",
         "abc"},
        // the last byte of the segment takes a byte read from input; the next is outside
        {"dos_read_into_the_last_byte",
         std::string("\xB8\xFF\x0F\x8E\xD8\xB4\x3F\x31\xDB\xB9\x01\x00\xBA\x0F\x00\xCD\x21"
                     "\x8A\x16\x0F\x00\xB4\x02\xCD\x21\xB8\x00\x4C\xCD\x21",
                     30),
         0,
         "",
         {"--dos"},
         "z",
         "z"},
        {"dos_read_outside_memory",
         std::string("\xB8\x00\x10\x8E\xD8\xB4\x3F\x31\xDB\xB9\x01\x00\x31\xD2\xCD\x21", 16),
         66,
         "corvex-run: input buffer outside the program's memory at eip 0x10e\n",
         {"--dos"},
         "",
         "z"},
        {"dos_far_call_through_register",
         std::string("\xFF\xD8", 2),
         70,
         "corvex-run: the emulator itself failed (signal 6), most likely on an instruction it "
         "cannot translate\n",
         {"--dos"}},
        // the accepted side of each image limit
        {"header_only_image",
         corvex_image({}, 0x1000),
         68,
         "corvex-run: instruction budget of 10 used up at eip 0x38\n",
         {"--max-insns", "10"}},
        {"memory_of_64_mib", corvex_image(EXIT, 64u << 20), 0, ""},
        {"dos_image_of_0xff00_bytes",
         std::string("\xB8\x00\x4C\xCD\x21", 5) + std::string(0xFF00 - 5, '\x90'),
         0,
         "",
         {"--dos"}},
        {"truncated_header_35_bytes", corvex_image({}).substr(0, 35), 65,
         "corvex-run: invalid image: truncated header\n"},
        // wait 65 hundredths, read the clock (65: 'A'), wait 1, read it again ('B')
        {"virtual_clock",
         corvex_image(cat(cat(cat(wait(65), show_clock), cat(wait(1), show_clock)), EXIT)),
         0,
         "",
         {},
         "AB"},
        // the budget is exact: after N one-byte instructions eip is N bytes on
        {"budget_of_1",
         corvex_image(bytes(64, 0x90)),
         68,
         "corvex-run: instruction budget of 1 used up at eip 0x25\n",
         {"--max-insns", "1"}},
        {"budget_of_2",
         corvex_image(bytes(64, 0x90)),
         68,
         "corvex-run: instruction budget of 2 used up at eip 0x26\n",
         {"--max-insns", "2"}},
        {"budget_of_10",
         corvex_image(bytes(64, 0x90)),
         68,
         "corvex-run: instruction budget of 10 used up at eip 0x2e\n",
         {"--max-insns", "10"}},
        {"budget_of_1000",
         corvex_image(bytes(2000, 0x90)),
         68,
         "corvex-run: instruction budget of 1000 used up at eip 0x40c\n",
         {"--max-insns", "1000"}},
        // an entry point of 0 runs from there: the signature's bytes are instructions too
        {"entry_point_zero",
         corvex_image(bytes(8, 0x90), 0x10000, 0),
         68,
         "corvex-run: instruction budget of 5 used up at eip 0x5\n",
         {"--max-insns", "5"}},
        // running off the end of memory is reported at the instruction that cannot be fetched,
        // not at the start of the stretch the emulator translates at once
        {"fetch_fault_after_a_run_of_nops",
         corvex_image(
             cat(cat({0xE9, 0xCF, 0x0F, 0x00, 0x00}, bytes(0xFF8 - 0x29, 0xCC)), bytes(8, 0x90)),
             0x1000),
         66,
         "corvex-run: instruction fetch of 1 bytes at 0x1000, outside the program's memory at eip "
         "0x1000\n"},
        // the flags a program set before a call are its own after it, on every engine: each
        // round sets them with popfd, writes 'A', and writes the two low bytes pushfd gives
        {"flags_kept_over_a_call",
         corvex_image(cat(cat(flags_round(0xCD6), flags_round(1)), EXIT)),
         0,
         "",
         {},
         std::string("A\xD6\x0E"
                     "A\x03\x02")},
        // the trap flag set by popfd traps after the next instruction, on every engine alike,
        // a system call included
        {"single_step_trap",
         corvex_image({0x9C, 0x81, 0x0C, 0x24, 0x00, 0x01, 0x00, 0x00, 0x9D, 0x90, 0x90}), 66,
         "corvex-run: debug exception at eip 0x2e\n"},
        {"single_step_over_a_call",
         corvex_image({0xB8, 0x3F, 0x00, 0x00, 0x00, 0xBB, 0x01, 0x00, 0x00, 0x00,
                       0xB9, 0x42, 0x00, 0x00, 0x00, 0x9C, 0x81, 0x0C, 0x24, 0x00,
                       0x01, 0x00, 0x00, 0x9D, 0xCD, 0x40, 0x90, 0x90}),
         66,
         "corvex-run: debug exception at eip 0x3f\n",
         {},
         "B"},
        // the x87 control word a program starts with: every exception masked, double-extended
        // precision (fnstcw [0x100], then its two bytes; the SSE one is tested below)
        {"x87_control_word_at_start",
         corvex_image(cat(cat(cat({0xD9, 0x3D, 0, 1, 0, 0, 0x8A, 0x0D, 0, 1, 0, 0}, PUT_CL),
                              cat({0x8A, 0x0D, 1, 1, 0, 0}, PUT_CL)),
                          EXIT)),
         0,
         "",
         {},
         "\x7f\x03"},
        // aam divides by its immediate byte: by 0 it is a divide error, not an interrupt 0
        {"aam_by_zero", corvex_image({0xD4, 0x00}), 66, "corvex-run: divide error at eip 0x24\n"},
        // a lock prefix before an instruction that takes none is an invalid instruction: a
        // load, a compare (the one ALU form that writes nothing), a two-byte opcode, a register
        // destination; the forms that take it run
        {"lock_before_a_load", corvex_image(cat(cat({0xF0, 0x8B, 0x05, 0, 1, 0, 0}, put_a), EXIT)),
         66, "corvex-run: invalid instruction at eip 0x24\n"},
        {"lock_before_a_compare",
         corvex_image(cat(cat({0xF0, 0x83, 0x3D, 0, 1, 0, 0, 5}, put_a), EXIT)), 66,
         "corvex-run: invalid instruction at eip 0x24\n"},
        // a locked compare at the start of a stretch the emulator translates (after a jump and
        // a nop) aborts its translator, which the emulator recovers from
        {"lock_before_a_compare_after_a_jump",
         corvex_image(cat(cat({0xEB, 0x00, 0x90, 0xF0, 0x39, 0x05, 0, 1, 0, 0}, put_a), EXIT)), 66,
         "corvex-run: invalid instruction at eip 0x27\n"},
        {"lock_before_movzx",
         corvex_image(cat(cat({0xF0, 0x0F, 0xB6, 0x05, 0, 1, 0, 0}, put_a), EXIT)), 66,
         "corvex-run: invalid instruction at eip 0x24\n"},
        {"lock_before_a_register_add",
         corvex_image(cat(cat({0x31, 0xC0, 0xF0, 0x01, 0xC0}, put_a), EXIT)), 66,
         "corvex-run: invalid instruction at eip 0x26\n"},
        // lock add [0x100],eax; lock cmpxchg8b [0x100]; lock bts dword [0x100],3;
        // lock not byte [0x100]; lock xadd [0x100],eax
        {"locked_forms_that_take_it",
         corvex_image(
             cat(cat(cat({0xF0, 0x01, 0x05, 0, 1, 0, 0, 0xF0, 0x0F, 0xC7, 0x0D, 0, 1, 0, 0},
                         {0xF0, 0x0F, 0xBA, 0x2D, 0,    1,    0,    0,    3, 0xF0, 0xF6, 0x15,
                          0,    1,    0,    0,    0xF0, 0x0F, 0xC1, 0x05, 0, 1,    0,    0}),
                     put_a),
                 EXIT)),
         0,
         "",
         {},
         "A"},
        // a memory access through a null selector is a general protection fault, through ds, es
        // (a string store), an fs override, and gs loaded by pop; the null is kept over a call
        {"null_ds_read",
         corvex_image(cat(cat({0x31, 0xC0, 0x8E, 0xD8, 0xA0, 0, 0, 0, 0}, put_a), EXIT)), 66,
         "corvex-run: general protection fault (privileged instruction or bad segment) at eip "
         "0x28\n"},
        {"null_es_string_store",
         corvex_image(cat(cat({0x31, 0xC0, 0x8E, 0xC0, 0xBF, 0, 1, 0, 0, 0xAA}, put_a), EXIT)), 66,
         "corvex-run: general protection fault (privileged instruction or bad segment) at eip "
         "0x2d\n"},
        {"null_fs_override",
         corvex_image(cat(cat({0x31, 0xC0, 0x8E, 0xE0, 0x64, 0xA1, 0, 1, 0, 0}, put_a), EXIT)), 66,
         "corvex-run: general protection fault (privileged instruction or bad segment) at eip "
         "0x28\n"},
        {"null_gs_by_pop",
         corvex_image(cat(cat({0x6A, 0x00, 0x0F, 0xA9, 0x65, 0x8B, 0x00}, put_a), EXIT)), 66,
         "corvex-run: general protection fault (privileged instruction or bad segment) at eip "
         "0x28\n"},
        {"null_ds_kept_over_a_call",
         corvex_image(cat(cat({0x31, 0xC0, 0x8E, 0xD8}, put_a), {0xA0, 0, 0, 0, 0})),
         66,
         "corvex-run: general protection fault (privileged instruction or bad segment) at eip "
         "0x39\n",
         {},
         "A"},
        // the program's own data selector loaded by its number (0x23) into ds, es and ss, then
        // a read, a write and a string store through it, a call: all run on every engine
        {"own_data_selector_by_number",
         corvex_image(cat(cat({0xB8, 0x23, 0, 0, 0, 0x8E, 0xD8, 0x8E, 0xC0, 0x8E, 0xD0},
                              {0xA1, 0, 1, 0, 0, 0xA3, 4, 1, 0, 0, 0xBF, 0, 2, 0, 0, 0xAB}),
                          cat(cat(put_a, put_a), EXIT))),
         0,
         "",
         {},
         "AA"},
        // with null ds and es, what touches neither runs: lea, a read based on esp (through
        // ss), rep stosb with ecx 0; then ds is the program's again (from ss)
        {"null_selectors_not_used",
         corvex_image(cat(cat(cat({0x31, 0xC0, 0x8E, 0xD8, 0x8E, 0xC0}, // null ds and es
                                  {0x8D, 0x1D, 0, 1, 0, 0, 0x8B, 0x5C, 0x24, 0xFC}), // lea, [esp-4]
                              cat({0x31, 0xC9, 0xF3, 0xAA},                     // rep stosb, ecx 0
                                  {0x8C, 0xD0, 0x8E, 0xD8, 0xA1, 0, 1, 0, 0})), // ds = ss, read
                          cat(put_a, EXIT))),
         0,
         "",
         {},
         "A"},
        // an instruction cut by the end of memory, after a read outside it in the same stretch:
        // the read is the fault, at its own instruction; without it the cut instruction is, at
        // its start, not at the start of the stretch
        {"read_fault_before_a_cut_instruction",
         corvex_image(cat(cat(cat({0xE9, 0xC7, 0x0F, 0, 0}, bytes(0xFF0 - 0x29, 0xCC)),
                              cat(bytes(5, 0x90), {0xA1, 0, 0, 2, 0})),
                          cat(bytes(5, 0x90), {0xB8})),
                      0x1000),
         66, "corvex-run: read of 4 bytes at 0x20000, outside the program's memory at eip 0xff5\n"},
        {"instruction_cut_by_the_end_of_memory",
         corvex_image(cat(cat({0xE9, 0xC7, 0x0F, 0, 0}, bytes(0xFF0 - 0x29, 0xCC)),
                          cat(bytes(15, 0x90), {0xB8})),
                      0x1000),
         66,
         "corvex-run: instruction fetch of 1 bytes at 0x1000, outside the program's memory at "
         "eip 0xfff\n"},
        // the bytes a push left at the top of memory run as code (push 0x9040CD90, then jmp
        // esp): nop, a call that puts 'A', nop, and the next instruction is at the end of
        // memory, where the native engine once failed itself entering the program again
        {"call_just_before_the_end_of_memory",
         corvex_image(cat({0x68, 0x90, 0xCD, 0x40, 0x90},
                          {0xB8, 63, 0, 0, 0, 0xBB, 1, 0, 0, 0, 0xB9, 'A', 0, 0, 0, 0xFF, 0xE4})),
         66,
         "corvex-run: instruction fetch of 1 bytes at 0x10000, outside the program's memory at "
         "eip 0x10000\n",
         {},
         "A"},
        // the nested-task flag set by popfd, then a call, then an instruction the native
        // engine's call path leaves to the processor (cpuid): the program goes on
        {"nested_task_flag_over_a_call",
         corvex_image(cat(cat({0x9C, 0x81, 0x0C, 0x24, 0, 0x40, 0, 0, 0x9D}, put_a),
                          cat(cat({0x0F, 0xA2}, put_a), EXIT))),
         0,
         "",
         {},
         "AA"},
        // found by fuzzing: an empty .COM file (nothing to copy into memory)
        {"dos_empty_image",
         "",
         68,
         "corvex-run: instruction budget of 3 used up at eip 0x106\n",
         {"--dos", "--max-insns", "3"}},
        {"dos_image_too_large",
         std::string(0xFF01, '\x90'),
         65,
         "corvex-run: invalid image: DOS image of 65281 bytes, above 0xFF00\n",
         {"--dos"}},
    };
}

class Runner : public testing::TestWithParam<runner_case> {};

TEST_P(Runner, ReportsWithItsStatus) {
    const runner_case &c = GetParam();
    if (on_processor_engine() &&
        std::find(c.args.begin(), c.args.end(), "--max-insns") != c.args.end())
        GTEST_SKIP() << "there the budget is processor time; an exact one is the emulator's";
    std::string dir = make_temp_dir();
    write_file(dir + "/image.bin", c.image);
    std::vector<std::string> argv = {RUNNER};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.push_back("image.bin");
    run_result r = run_program(argv, dir, c.input);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 70) { // the emulator's own words follow as detail
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("\ncorvex-run: the emulator said: "), std::string::npos) << r.err;
    } else {
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_EQ(r.out, c.out);
}

INSTANTIATE_TEST_SUITE_P(Images, Runner, testing::ValuesIn(runner_cases()),
                         [](const testing::TestParamInfo<runner_case> &i) { return i.param.name; });

// The SSE control word a program starts with, every exception masked (stmxcsr [0x104], then its
// two low bytes), on the emulator as on the processor engines.
TEST(RunnerEngines, SseControlWordAtStart) {
    std::string dir = make_temp_dir();
    write_file(
        dir + "/image.bin",
        corvex_image(cat(cat(cat({0x0F, 0xAE, 0x1D, 4, 1, 0, 0, 0x8A, 0x0D, 4, 1, 0, 0}, PUT_CL),
                             cat({0x8A, 0x0D, 5, 1, 0, 0}, PUT_CL)),
                         EXIT)));
    for (const char *engine : {"unicorn", "native", "kvm"}) {
        if (std::string(engine) == "kvm" && access("/dev/kvm", R_OK | W_OK) != 0) continue;
        run_result r = run_program({RUNNER, "--engine", engine, "image.bin"}, dir);
        EXPECT_EQ(r.status, 0) << engine << r.err;
        EXPECT_EQ(r.out, "\x80\x1f") << engine;
    }
}

// The x87 state a program starts with, the processor's own after a reset: the control word
// 0x37F (every exception masked, extended precision, rounding to nearest), no exception flagged
// and the stack empty (fnstenv [0x100], then its control, status and tag words), on the emulator
// as on the processor.
TEST(RunnerEngines, X87StateAtStart) {
    bytes code = {0xD9, 0x35, 0, 1, 0, 0}; // fnstenv [0x100]
    for (uint8_t at : {0, 1, 4, 5, 8, 9})
        code = cat(cat(code, {0x8A, 0x0D, at, 1, 0, 0}), PUT_CL); // mov cl, [0x100 + at]
    std::string dir = make_temp_dir();
    write_file(dir + "/image.bin", corvex_image(cat(code, EXIT)));
    for (const char *engine : {"unicorn", "native"}) {
        run_result r = run_program({RUNNER, "--engine", engine, "image.bin"}, dir);
        EXPECT_EQ(r.status, 0) << engine << r.err;
        EXPECT_EQ(r.out, std::string("\x7f\x03\0\0\xff\xff", 6)) << engine;
    }
}

// fxsave keeps the SSE half of the state and fxrstor brings it back, as on the processor: xmm0
// holds 'A' (movd), is saved, cleared (pxor) and restored, then shown (movd ecx), and the saved
// MXCSR's two low bytes after it. The emulator once saved neither, its SSE state being off.
TEST(RunnerEngines, FxsaveKeepsTheSseState) {
    bytes code = {
        0xB8, 'A',  0,    0, 0, 0x66, 0x0F, 0x6E, 0xC0,              // mov eax,'A' / movd xmm0,eax
        0x0F, 0xAE, 0x05, 0, 2, 0,    0,    0x66, 0x0F, 0xEF, 0xC0,  // fxsave [0x200] / pxor
        0x0F, 0xAE, 0x0D, 0, 2, 0,    0,    0x66, 0x0F, 0x7E, 0xC1}; // fxrstor / movd ecx,xmm0
    code = cat(code, PUT_CL);
    for (uint8_t at : {0x18, 0x19}) code = cat(cat(code, {0x8A, 0x0D, at, 2, 0, 0}), PUT_CL);
    std::string dir = make_temp_dir();
    write_file(dir + "/image.bin", corvex_image(cat(code, EXIT)));
    for (const char *engine : {"unicorn", "native", "kvm"}) {
        if (std::string(engine) == "kvm" && access("/dev/kvm", R_OK | W_OK) != 0) continue;
        run_result r = run_program({RUNNER, "--engine", engine, "image.bin"}, dir);
        EXPECT_EQ(r.status, 0) << engine << r.err;
        EXPECT_EQ(r.out, "A\x80\x1f") << engine;
    }
}

// The SSE control word goes with the program where the run goes over to the emulator (from the
// processor engines, at a read in the last page of a memory that ends inside it), as the program
// left it or as it set it (mov dword [0x104],0x3F80; ldmxcsr [0x104]): the read, then stmxcsr
// [0x108] and its two low bytes. The hardware engine once handed over 0 where the program had
// not touched it (its host leaves MXCSR out of KVM_GET_FPU then).
TEST(RunnerEngines, SseControlWordOverAHandOver) {
    const bytes set = {0xC7, 0x05, 4, 1, 0, 0, 0x80, 0x3F, 0, 0, 0x0F, 0xAE, 0x15, 4, 1, 0, 0};
    const bytes read_and_show =
        cat(cat({0xA1, 0xFC, 0x07, 0x20, 0x00, 0x0F, 0xAE, 0x1D, 8, 1, 0, 0}, // the read, stmxcsr
                cat({0x8A, 0x0D, 8, 1, 0, 0}, PUT_CL)),
            cat(cat({0x8A, 0x0D, 9, 1, 0, 0}, PUT_CL), EXIT));
    std::string dir = make_temp_dir();
    for (bool sets : {false, true}) {
        write_file(dir + "/image.bin",
                   corvex_image(sets ? cat(set, read_and_show) : read_and_show, 0x200800));
        for (const char *engine : {"unicorn", "native", "kvm"}) {
            if (std::string(engine) == "kvm" && access("/dev/kvm", R_OK | W_OK) != 0) continue;
            run_result r = run_program({RUNNER, "--engine", engine, "image.bin"}, dir);
            EXPECT_EQ(r.status, 0) << engine << r.err;
            EXPECT_EQ(r.out, sets ? "\x80\x3f" : "\x80\x1f") << engine;
        }
    }
}

// A program that sets the alignment-check flag (pushfd, or [esp] with it, popfd) and then makes
// an access: one not aligned to its size is an alignment check, the program's own fault, on the
// processor (the native engine once went on with the flag in its own handler, and failed) and
// on the emulator alike; an aligned one, a byte, or any once the flag is clear again, runs. Not
// on the hardware engine: this machine's software virtualisation raises no alignment check.
TEST(RunnerEngines, AlignmentCheck) {
    const bytes set_ac = {0x9C, 0x81, 0x0C, 0x24, 0, 0, 4, 0, 0x9D};
    const bytes clear_ac = {0x9C, 0x81, 0x24, 0x24, 0xFF, 0xFF, 0xFB, 0xFF, 0x9D};
    const bytes put_a = {0xB8, 63, 0, 0, 0, 0xBB, 1, 0, 0, 0, 0xB9, 'A', 0, 0, 0, 0xCD, 0x40};
    struct access {
        const char *name;
        bytes code;
        const char *err; // nullptr: it runs
    } accesses[] = {
        {"dword_at_an_odd_address", {0xA1, 1, 1, 0, 0}, "alignment check at eip 0x2d"},
        {"word_at_an_odd_address", {0x66, 0xA1, 1, 1, 0, 0}, "alignment check at eip 0x2d"},
        {"x87_double_at_4", {0xDD, 0x05, 4, 1, 0, 0}, "alignment check at eip 0x2d"},
        {"push_with_esp_off_by_one", {0x83, 0xEC, 1, 0x50}, "alignment check at eip 0x30"},
        {"rep_movsd_from_an_odd_address",
         {0xBE, 1, 1, 0, 0, 0xBF, 0, 2, 0, 0, 0xB9, 2, 0, 0, 0, 0xF3, 0xA5},
         "alignment check at eip 0x3c"},
        {"aligned_dword", {0xA1, 4, 1, 0, 0}, nullptr},
        {"byte", {0xA0, 1, 1, 0, 0}, nullptr},
        {"flag_cleared_again", cat(clear_ac, {0xA1, 2, 1, 0, 0}), nullptr},
    };
    std::string dir = make_temp_dir();
    for (const access &a : accesses) {
        write_file(dir + "/image.bin", corvex_image(cat(cat(set_ac, a.code), cat(put_a, EXIT))));
        for (const char *engine : {"unicorn", "native"}) {
            run_result r = run_program({RUNNER, "--engine", engine, "image.bin"}, dir);
            EXPECT_EQ(r.status, a.err ? 66 : 0) << a.name << " " << engine;
            EXPECT_EQ(r.err, a.err ? std::string("corvex-run: ") + a.err + "\n" : "")
                << a.name << " " << engine;
            EXPECT_EQ(r.out, a.err ? "" : "A") << a.name << " " << engine;
        }
    }
}

// A memory size that ends inside a page: the program has exactly those bytes, on the emulator
// and on the processor alike, under 1 MiB (where a segment ends to the byte) and above (where
// the last page goes over to the emulator): the last word reads, the word at the end faults,
// and so does a word across the end, at the first byte outside.
TEST(RunnerEngines, MemoryEndingInsideAPage) {
    const bytes put_a = {0xB8, 63, 0, 0, 0, 0xBB, 1, 0, 0, 0, 0xB9, 'A', 0, 0, 0, 0xCD, 0x40};
    std::string dir = make_temp_dir();
    for (uint32_t memory : {0x10800u, 0x200800u})
        for (uint32_t past : {0u, 2u}) {
            bytes last = {0xA1, 0, 0, 0, 0}, outside = {0xA1, 0, 0, 0, 0}; // mov eax,[...]
            uint32_t at = memory - 4, beyond = memory - past;
            memcpy(&last[1], &at, 4);
            memcpy(&outside[1], &beyond, 4);
            write_file(dir + "/image.bin",
                       corvex_image(cat(cat(cat(last, put_a), outside), EXIT), memory));
            char expected[128];
            snprintf(expected, sizeof expected,
                     "corvex-run: read of 4 bytes at 0x%x, outside the program's memory at eip "
                     "0x3a\n",
                     memory);
            for (const char *engine : {"unicorn", "native", "kvm"}) {
                if (std::string(engine) == "kvm" && access("/dev/kvm", R_OK | W_OK) != 0) continue;
                run_result r = run_program({RUNNER, "--engine", engine, "image.bin"}, dir);
                EXPECT_EQ(r.status, 66) << engine << memory << past;
                EXPECT_EQ(r.out, "A") << engine << memory << past;
                EXPECT_EQ(r.err, expected) << engine << memory << past;
            }
        }
}

// A DOS program the runner's fuzz target turned up, on which the emulator aborts elsewhere in
// its code generator.
TEST(RunnerPrograms, EmulatorAbortFixture) {
    run_result r = run_program(
        {RUNNER, "--dos", std::string(CORVEX_SOURCE_DIR) + "/tests/fixtures/emulator_abort.com"});
    EXPECT_EQ(r.status, 70);
    EXPECT_NE(r.err.find("corvex-run: the emulator itself failed (signal 6)"), std::string::npos)
        << r.err;
}

// Without --max-insns a runaway loop ends at the default budget.
TEST(RunnerPrograms, DefaultBudget) {
    std::string dir = make_temp_dir();
    write_file(dir + "/spin.bin", corvex_image({0xEB, 0xFE}));
    run_result r = run_program({RUNNER, "spin.bin"}, dir);
    EXPECT_EQ(r.status, 68);
    EXPECT_EQ(r.err, "corvex-run: instruction budget of 200000000 used up at eip 0x24\n");
}

// The engine comes from --engine or CORVEX_RUN_ENGINE; a name of neither is a usage error.
TEST(RunnerPrograms, EngineNames) {
    std::string dir = make_temp_dir();
    write_file(dir + "/spin.bin", corvex_image({0xEB, 0xFE}));
    run_result r = run_program({RUNNER, "--engine", "qemu", "spin.bin"}, dir);
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.err.rfind("Usage:\n", 0), 0u) << r.err;
    r = run_program({"env", "CORVEX_RUN_ENGINE=qemu", RUNNER, "spin.bin"}, dir);
    EXPECT_EQ(r.status, 64);
    EXPECT_EQ(r.err,
              "corvex-run: CORVEX_RUN_ENGINE names no engine (auto, native, kvm, unicorn)\n");
    r = run_program({RUNNER, "--engine", "unicorn", "--max-insns", "3", "spin.bin"}, dir);
    EXPECT_EQ(r.status, 68);
    EXPECT_EQ(r.err, "corvex-run: instruction budget of 3 used up at eip 0x24\n");
}

// On the engines that run on the processor the budget is processor time at the emulator's
// rate: a runaway loop ends with the budget's status and message, at the loop's one
// instruction; a loop that spends its time in calls (reading the clock) ends the same way, at
// one of its instructions, wherever the time ran out (in the program or serving its call).
TEST(RunnerPrograms, ProcessorEnginesBudgetIsTime) {
    std::string dir = make_temp_dir();
    write_file(dir + "/spin.bin", corvex_image({0xEB, 0xFE}));
    // mov eax,26; mov ebx,9; int 0x40; jmp to the start
    write_file(dir + "/calls.bin",
               corvex_image({0xB8, 26, 0, 0, 0, 0xBB, 9, 0, 0, 0, 0xCD, 0x40, 0xEB, 0xF2}));
    for (const char *engine : {"kvm", "native"}) {
        if (std::string(engine) == "kvm" && access("/dev/kvm", R_OK | W_OK) != 0) continue;
        run_result r =
            run_program({RUNNER, "--engine", engine, "--max-insns", "1000", "spin.bin"}, dir);
        EXPECT_EQ(r.status, 68) << engine;
        EXPECT_EQ(r.err, "corvex-run: instruction budget of 1000 used up at eip 0x24\n") << engine;
        r = run_program({RUNNER, "--engine", engine, "--max-insns", "20000000", "calls.bin"}, dir);
        EXPECT_EQ(r.status, 68) << engine << ": " << r.err;
        std::string at = r.err.substr(r.err.rfind(' ') + 1);
        EXPECT_EQ(r.err, "corvex-run: instruction budget of 20000000 used up at eip " + at);
        EXPECT_TRUE(at == "0x24\n" || at == "0x29\n" || at == "0x2e\n" || at == "0x30\n") << at;
    }
}

// The hardware engine named where /dev/kvm cannot be opened (by an ordinary user, where only root
// may): the runner's failure, saying why, and nothing of the program runs.
TEST(RunnerPrograms, HardwareEngineThatCannotBeOpened) {
    struct stat st;
    bool exists = stat("/dev/kvm", &st) == 0;
    // root runs it as nobody, from a copy that nobody can reach; an ordinary user as itself
    bool drop = geteuid() == 0;
    if (drop && exists && (st.st_mode & 06) == 06)
        GTEST_SKIP() << "every user may open /dev/kvm here, so none is refused";
    if (!drop && access("/dev/kvm", R_OK | W_OK) == 0)
        GTEST_SKIP() << "this user may open /dev/kvm, so it is not refused";
    std::string bin = drop ? copies_for_nobody({RUNNER}) : make_temp_dir();
    std::string runner = drop ? bin + "/corvex-run" : RUNNER;
    write_file(bin + "/p.bin", corvex_image(cat({0xB8, 63, 0, 0, 0, 0xBB, 1, 0, 0, 0, 0xB9, 'A', 0,
                                                 0, 0, 0xCD, 0x40},
                                                EXIT))); // 'A' on the board
    chmod((bin + "/p.bin").c_str(), 0644);
    run_result r = run_program({runner, "--engine", "kvm", "p.bin"}, bin, "", drop);
    EXPECT_EQ(r.status, 70);
    EXPECT_EQ(r.err, std::string("corvex-run: the kvm engine cannot be used: /dev/kvm: ") +
                         (exists ? "Permission denied" : "No such file or directory") + "\n");
    EXPECT_EQ(r.out, "");
}

// A caller's own lower limit on processor time is the one the run meets, and the message says
// so with its true figure.
TEST(RunnerPrograms, CallersLowerTimeLimitIsTheOneNamed) {
    std::string dir = make_temp_dir();
    write_file(dir + "/spin.bin", corvex_image({0xEB, 0xFE}));
    run_result r = run_program({"sh", "-c",
                                "ulimit -t 1; exec " + std::string(RUNNER) +
                                    " --engine unicorn --max-insns 100000000000 spin.bin"},
                               dir);
    EXPECT_EQ(r.status, 68);
    EXPECT_EQ(r.err, "corvex-run: time limit of 1 CPU seconds used up before the instruction "
                     "budget\n");
}

// The compiler's THEN notice comes as a warning at its line, since the runner asks for warnings.
TEST(RunnerPrograms, NoticeGetsItsLine) {
    std::string dir = make_temp_dir();
    write_file(dir + "/then.bas", "A=1\nTHEN A=1");
    run_result r = run_program({RUNNER, "then.bas"}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "then.bas:2: warning: THEN without IF\n    2 | THEN A=1\n");
}

// An abbreviated compiler option means to the runner what it means to the compiler: "-f" and
// "-fn" are NASM syntax, "-fd" the DOS target.
TEST(RunnerPrograms, AbbreviatedOptions) {
    std::string dir = make_temp_dir();
    write_file(dir + "/p.bas", "INCLUDE RUNTIME.INC\nPRINTNUM(42)\n");
    struct {
        std::vector<std::string> abbreviated, full;
    } table[] = {
        {{"-f"}, {"-fnasm-syntax"}},
        {{"-fn", "-fd"}, {"-fnasm-syntax", "-fdos-app"}},
        {{"-fd"}, {"-fdos-app"}},
        {{"-fdos-ap", "-fc"}, {"-fdos-app", "-fclear-pool"}},
    };
    for (const auto &t : table) {
        std::vector<std::string> a = {RUNNER, "p.bas"}, f = {RUNNER, "p.bas"};
        a.insert(a.end(), t.abbreviated.begin(), t.abbreviated.end());
        f.insert(f.end(), t.full.begin(), t.full.end());
        run_result ra = run_program(a, dir), rf = run_program(f, dir);
        EXPECT_EQ(ra.status, 0) << t.abbreviated[0] << ra.err;
        EXPECT_EQ(rf.status, 0) << t.full[0] << rf.err;
        EXPECT_EQ(ra.out, "42") << t.abbreviated[0];
        EXPECT_EQ(rf.out, "42") << t.full[0];
    }
}

TEST(RunnerPrograms, Usage) {
    for (std::vector<std::string> argv :
         {std::vector<std::string>{RUNNER}, std::vector<std::string>{RUNNER, "--bogus", "x"},
          std::vector<std::string>{RUNNER, "--max-insns", "0", "x"},
          std::vector<std::string>{RUNNER, "--max-insns", "-1", "x"},
          std::vector<std::string>{RUNNER, "image.bin", "extra"}}) {
        run_result r = run_program(argv);
        EXPECT_EQ(r.status, 64);
        EXPECT_EQ(r.err.rfind("Usage:\n", 0), 0u);
    }
    run_result r = run_program({RUNNER, "/nonexistent/image.bin"});
    EXPECT_EQ(r.status, 65);
    EXPECT_EQ(r.err, "corvex-run: cannot read /nonexistent/image.bin: No such file or directory\n");
}

// An endless file is read only as far as an image can reach; the run ends at once. The shell's
// limits stop a runner that reads on (address space, outside a sanitizer's reservations).
TEST(RunnerPrograms, EndlessImageFile) {
    std::string limit = CORVEX_SANITIZED ? "" : "ulimit -v 4000000; ";
    run_result r = run_program({"sh", "-c", limit + "exec timeout 20 \"$0\" /dev/zero", RUNNER});
    EXPECT_EQ(r.status, 65);
    EXPECT_EQ(r.err,
              "corvex-run: invalid image: not a Corvex application (no CORVEX01 signature)\n");
}

} // namespace
