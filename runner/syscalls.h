// System calls of the two targets, served from inside the interrupt hook.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct uc_struct;

struct machine {
    uc_struct *uc = nullptr;
    bool dos = false;
    FILE *in = nullptr;
    FILE *out = nullptr;
    bool stopped = false;
    int status = 0;
    std::string message;
    uint32_t clock = 0; // hundredths of a second, advanced only by waits
};

void stop_machine(machine *m, int status, const std::string &what, uint32_t pc);

// Each serves interrupt intno and returns true, or returns false when it is not a call the
// target provides (the caller then reports it).
bool corvex_interrupt(machine *m, uint32_t intno);
bool dos_interrupt(machine *m, uint32_t intno);
