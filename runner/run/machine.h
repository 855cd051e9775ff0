// The emulated machine of one run: the engine, the target, the console and how the run ended.
#pragma once

#include "system/console.h"
#include "system/syscalls.h"

#include <cstdint>
#include <string>

struct uc_struct;
struct source_map;

struct machine {
    uc_struct *uc = nullptr;
    bool dos = false;
    console *con = nullptr;
    uint8_t *memory = nullptr; // the guest's memory from address 0, host pages the engine uses
    uint32_t memory_size = 0;
    uint8_t *gdt_page = nullptr; // the descriptor table's page (Corvex)
    bool stopped = false;        // a hook has ended the run; status and message say how
    int status = 0;
    std::string message;
    std::string what;
    bool has_eip = false;
    uint32_t eip = 0;
    const source_map *trace_map = nullptr; // set when --trace prints the lines reached
    FILE *trace_out = nullptr;
    uint32_t last_ebp = 0; // ebp where a run on the hardware engine ended
};

// Ends the run with status and a message that names the eip (none when what is empty).
void stop_machine(machine *m, int status, const std::string &what, uint32_t pc);
// Ends the run as a system call's result says, unless it resumes; at is the int instruction.
void act_on_call(machine *m, const call_result &res, uint32_t at);

// How setting up the engine and loading the image went.
enum class setup_result { ready, bad_image, emulator_failed, hardware_refused };
