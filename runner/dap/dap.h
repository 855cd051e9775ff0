// corvex-run --dap: one debugging session over standard input and output, in the Debug Adapter
// Protocol (JSON messages behind Content-Length headers). The program runs as corvex-run runs
// it, built with -fdebug-stops, in a child that stops at each line whose byte the session sets.
#pragma once

#include "build/build.h"
#include "dap/debug_map.h"
#include "run/debug_link.h"
#include "run/runner.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

using json = nlohmann::json;

// The variablesReference of each kind of container.
constexpr int VARS_GLOBALS = 1, VARS_REGISTERS = 2, VARS_ARGUMENTS = 1000, VARS_ARRAY = 100000;

struct breakpoint {
    uint32_t line = 0;     // where it stops (the line asked for, or the next with code)
    std::string condition; // an expression of the dialect: stops when it is not 0
    std::string hit_condition;
    std::string log_message; // logs instead of stopping
    uint32_t hits = 0;
    int id = 0;
};

enum class step_mode { none, into, over, out };

// Where the program stands while it is stopped.
struct stop_place {
    bool fault = false;
    uint32_t regs[8] = {}; // by gpr: the program's own
    uint32_t eip = 0;      // the line's address, or the fault's
    uint32_t esp = 0;      // the program's own stack pointer
    uint32_t saved_at = 0; // where the stop routine saved the registers (0 at a fault)
    uint32_t line = 0;
    std::string message; // a fault's, in the runner's words
};

struct dap_frame {
    uint32_t line = 0;
    std::string name;
    uint32_t ebp = 0; // for a FUNCTION's arguments
    const debug_function *function = nullptr;
};

struct dap_session {
    int in_fd = 0, out_fd = 1;
    std::string self; // the runner's own path
    int seq = 1;
    std::string in_buf; // bytes read and not yet taken as a message
    bool initialized = false, launched = false, configured = false, running = false;
    bool ended = false; // the session is over: disconnect or end of input
    json launch_args;
    // the program
    build_result built;
    debug_map map;
    std::string source_path;
    run_options opt;
    std::string stdin_path;
    bool stop_on_entry = false, entry_pending = false;
    bool exceptions = true; // a fault stops the program (the "fault" exception filter)
    // breakpoints
    std::map<uint32_t, breakpoint> line_bps;     // by the line they stop at
    std::map<uint32_t, breakpoint> function_bps; // by the line of the FUNCTION's body
    int next_bp_id = 1;
    // the run
    debug_link link;
    std::thread runner;
    int sock = -1;               // the session's end of the link
    int out_read = -1;           // the program's output
    int done_read = -1;          // a byte when the run has ended
    volatile int run_status = 0; // written by the run's thread before its byte
    bool stopped = false;        // the program waits for an answer
    bool pause_wanted = false;
    step_mode step = step_mode::none;
    uint32_t step_esp = 0;
    stop_place at;
    std::vector<dap_frame> frames;
    bool hex = false; // the last request asked for hexadecimal values
};

// The protocol's framing (wire.cpp).
// Takes one whole message out of s->in_buf into *text; false when none is complete yet. A
// malformed header is said in *error and its bytes are dropped.
bool take_message(dap_session *s, std::string *text, std::string *error);
void send_json(dap_session *s, json m);
void send_response(dap_session *s, const json &req, json body = json::object());
void send_error(dap_session *s, const json &req, const std::string &why);
void send_event(dap_session *s, const std::string &event, json body = json::object());
void send_output(dap_session *s, const std::string &category, const std::string &text);

// The program (program.cpp).
bool build_program(dap_session *s, const json &args, std::string *why);
bool start_program(dap_session *s, std::string *why);
// Kills the program and waits for the run to end; a restart's end says no terminated.
void end_program(dap_session *s, bool restarting = false);
void sync_stops(dap_session *s); // writes the stop table for the breakpoints, steps, pause
void go_on(dap_session *s);      // answers a stopped program: it runs on
void on_stop_packet(dap_session *s);
// A breakpoint a set*Breakpoints request asks for (its conditions read, a new id), not yet placed.
breakpoint new_breakpoint(dap_session *s, const json &want);
void on_output(dap_session *s);
void on_run_end(dap_session *s, bool restarting = false);
void maybe_start(dap_session *s);

// Memory and values (values.cpp).
bool read_word(dap_session *s, uint32_t addr, uint32_t *v);
bool write_word(dap_session *s, uint32_t addr, uint32_t v);
std::string show_value(const dap_session *s, uint32_t v);
// Evaluates an expression of the dialect at frame; false with *why when it cannot.
bool evaluate_text(dap_session *s, const std::string &text, int frame, int64_t *v,
                   std::string *why);
// Where a name of the program lives: a variable, A[I], $N; false with *why when none.
bool locate_name(dap_session *s, const std::string &text, int frame, uint32_t *addr,
                 std::string *why);
void build_frames(dap_session *s);

// The variables a reference holds, and the one a name in it is (requests/variables.cpp).
json list_variables(dap_session *s, int ref, size_t start, size_t count);
// Where a name in the container ref is; false with *why for a reference never handed out.
bool variable_address(dap_session *s, int ref, const std::string &name, uint32_t *addr,
                      std::string *why);
// The frame an expression for a name in the container ref is evaluated at.
int frame_of_reference(int ref);
void set_format(dap_session *s, const json &args);
json source_of(const dap_session *s);

// The requests (requests/*.cpp): each answers its request.
typedef void (*request_handler)(dap_session *s, const json &req);
request_handler find_handler(const std::string &command);

// Serves one session; the runner's exit status.
int serve_dap(const std::string &self);
