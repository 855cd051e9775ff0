// What every part of the runner shares: the runner's exit statuses, the options of a run and
// how a run ended. The engines, the run and the command line all speak these.
#pragma once

#include <cstdint>
#include <string>

// Exit statuses of the runner itself; a program's own exit is 0 (Corvex) or its al (DOS).
enum run_status {
    RUN_USAGE = 64,       // bad command line
    RUN_BAD_IMAGE = 65,   // not a valid image: signature, header, sizes
    RUN_FAULT = 66,       // CPU fault: memory outside the image, divide error, bad instruction
    RUN_BAD_SYSCALL = 67, // a system call or interrupt the runner does not provide
    RUN_BUDGET = 68,      // the instruction budget ran out
    RUN_BUILD = 69,       // compiling or assembling a .bas program failed
    RUN_INTERNAL = 70,    // the emulator could not be set up, or failed itself
    RUN_OUTPUT = 71,      // writing the program's output failed (not a closed pipe: see main)
};

constexpr uint64_t DEFAULT_MAX_INSNS = 200000000;
constexpr uint64_t LIVE_MAX_INSNS = 1ull << 50; // a live run: in effect, none
constexpr uint32_t CORVEX_MAX_MEMORY = 64u << 20;
constexpr uint32_t CORVEX_HEADER_SIZE = 36;
constexpr uint32_t DOS_MAX_IMAGE = 0xFF00;

// Instructions per slice of the run: host memory is checked between slices. Each new slice costs
// the engine a fresh translation of the code, so slices grow while memory stays flat, up to the
// largest, and shrink to the smallest when it grows.
constexpr uint64_t RUN_SLICE_MIN = 1 << 16;
constexpr uint64_t RUN_SLICE_FIRST = 1 << 17;
constexpr uint64_t RUN_SLICE_MAX = 1 << 22;
constexpr uint64_t SLICE_GROWTH_LIMIT = 8u << 20; // host bytes a slice may add and still grow

// On the hardware engine the budget is processor time at this rate, about the emulator's own
// speed, so that whatever the emulator runs to its end within a budget runs to its end there too.
// Setting up the machine costs processor time too, so no budget gets less than the floor.
constexpr uint64_t KVM_INSNS_PER_SECOND = 100000000;
constexpr uint64_t KVM_MIN_NS = 20000000;

struct source_map;

// Which engine runs the program: automatic takes the native one, else the hardware one, where
// it can and the run needs nothing that only the emulator gives (an exact instruction budget,
// --trace, real mode); or the one named.
enum class engine_choice { automatic, emulator, hardware, native };

struct run_options {
    bool dos = false;
    engine_choice engine = engine_choice::automatic;
    bool exact_budget = false; // --max-insns was given: count instructions, not time
    uint64_t max_insns = DEFAULT_MAX_INSNS;
    uint64_t memory_bound = 0; // host bytes the run may hold before it is stopped; 0: no bound
    const source_map *map = nullptr; // the program's lines, for --trace
    bool trace = false;              // print each BASIC line as the program reaches it
    int trace_fd = 2;
    std::string keys;        // the key script of the window calls, pressed in order
    std::string screen_path; // --screen: the client area as a PNG at the program's end
    std::string frames_dir;  // --frames: one PNG per ended redraw
    bool live = false;       // show the window on the desktop and take its keyboard
    unsigned scale = 0;      // --scale: screen pixels per program pixel; 0: the largest that fits
    std::string title;       // the live window's title: the program's file
    struct debug_link *debug = nullptr; // a debugged run: its stops, console and memory
    std::string profile_path; // --profile: the run's profile, from the counters of -fprofile
    bool hold_at_end = true; // a live window keeps the program's last picture until a key
};

struct run_outcome {
    int status = 0;      // the runner's exit status
    std::string message; // what happened, for standard error; empty after a clean exit
    std::string what;    // the message without its place
    bool has_eip = false;
    uint32_t eip = 0;
    bool has_caller = false; // the return address a routine would go back to ([ebp-4])
    uint32_t caller = 0;
    uint32_t eax = 0;         // the program's eax where it stopped
    uint32_t esp = 0;         // and its stack pointer (sp in real mode)
    bool handed_over = false; // the run goes on in the emulator from the registers in state
};
