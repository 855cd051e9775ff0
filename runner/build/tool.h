// Running the compiler and the assemblers: without a shell, in a folder of our choice, with
// their output kept aside, under limits, and ended with the runner.
#pragma once

#include <string>
#include <vector>

struct tool_run {
    bool started = false; // false: it could not be run at all; error says why
    int status = -1;      // its exit status, or -1 when a signal ended it
    int signal = 0;       // that signal
    std::string error;
};

struct tool_limits {
    unsigned cpu_seconds = 0;          // 0: none
    unsigned long long file_bytes = 0; // largest file it may write; 0: none
};

// Runs argv in dir (the current folder when empty) with extra environment entries; its standard
// output and error go to log, its input is /dev/null.
tool_run run_tool(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                  const std::string &dir, const std::string &log, const tool_limits &limits);
