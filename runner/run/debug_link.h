// The link between a debugged run and its debugger: the program's child announces each stop on
// a socket of its own and waits for the debugger's answer, while the debugger reads and writes
// the program's memory, which the run shares with it for as long as its children live.
#pragma once

#include "common/run_types.h"
#include "engines/engine.h"

#include <cstdint>
#include <mutex>
#include <sys/types.h>
#include <vector>

// What the child says on the socket: a line's debug stop (the registers are in the program's
// memory), or a fault that ends the run once the debugger has looked at it.
enum debug_kind : uint32_t { DEBUG_LINE = 1, DEBUG_FAULT = 2 };

struct debug_packet {
    uint32_t kind;
    cpu_state state; // at a fault: where it stopped
    uint32_t eip, caller, eax, has_caller;
    char what[256]; // what stopped it; the debugger reads it as untrusted text
};

// The debugger's answers.
constexpr char DEBUG_GO_ON = 'g', DEBUG_END = 'q';

struct debug_link {
    int fd = -1;                 // the program's end of the socket
    int in_fd = -1, out_fd = -1; // the program's console: its input and where its output goes
    std::mutex lock;             // held while the memory is used
    uint8_t *memory = nullptr;   // the program's memory while the run's children live
    uint32_t size = 0;
    pid_t pid = 0;               // the running child, under lock; 0 when none
    bool ending = false;         // under lock: every child is killed as soon as it starts
    uint32_t preset_at = 0;      // bytes written into the memory before the program starts
    std::vector<uint8_t> preset; // (the stop table, so that the first line already stops)
};

// The run's side: the memory is the debugger's to use until detached.
void debug_attach(debug_link *d, uint8_t *memory, uint32_t size);
void debug_detach(debug_link *d);
void debug_set_child(debug_link *d, pid_t pid);

// The child's side: the socket its stops go to (-1: no debugger, and a stop goes straight on).
void debug_channel(int fd);
// Announces a stop and waits for the answer; true when the program goes on.
bool debug_stop_wait(const debug_packet &p);
// The packet of a line's stop.
bool debug_line_stop();
// In a debugged run's child: the program's console on standard input and output, and its stops
// announced on the debugger's socket, which the returned descriptor is.
int debug_child_console(const debug_link &d);
// Shows the debugger the fault r that ends the run, at the registers s, and waits until it has
// looked.
void debug_show_fault(const run_outcome &r, const cpu_state &s);
