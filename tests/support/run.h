// Running the built programs from tests: a child process with its output captured.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct run_result {
    std::string out;
    std::string err;
    int status;      // exit status, or 128 + signal
    long max_rss_kb; // the peak memory of the program or of its largest descendant
};

// Runs argv[0] (found on PATH when it has no slash) in dir, feeding input to its standard input;
// as_nobody drops root's privileges first, so that permission bits count. With cpu_seconds, the
// program is ended (status 128 + SIGXCPU) once it has used that much processor time.
run_result run_program(const std::vector<std::string> &argv, const std::string &dir = ".",
                       const std::string &input = "", bool as_nobody = false,
                       unsigned cpu_seconds = 0);

// Starts argv[0] (a path) in dir without waiting for it, its standard input and error on
// /dev/null and its standard output into the file out (/dev/null when out is empty); its pid.
pid_t start_program(const std::vector<std::string> &argv, const std::string &dir,
                    const std::string &out = "");

// A program started in dir with pipes for its standard input and output (standard error goes
// to /dev/null); the caller closes them.
struct piped_runner {
    pid_t pid;
    int to, from;
};
piped_runner spawn_piped(const std::vector<std::string> &argv, const std::string &dir);

std::string read_file(const std::string &path);

// The pids of pid's children.
std::vector<pid_t> children_of(pid_t pid);
// Whether pid is still a live process (a zombie waiting for its reaper is not).
bool alive(pid_t pid);
void write_file(const std::string &path, const std::string &text);
bool file_exists(const std::string &path);

// The names in a folder, sorted (for checking that nothing was left behind).
std::vector<std::string> folder_names(const std::string &dir);

// Whether this run of the suite puts corvex-run on an engine that runs on the processor, whose
// budget is time: the native one (CORVEX_RUN_ENGINE=native) or the hardware one (kvm). Where
// /dev/kvm cannot be opened, that variable is dropped at start-up and the suite runs on whatever
// corvex-run chooses itself.
bool on_processor_engine();

// A fresh empty directory under the system's temporary folder, removed at process exit.
std::string make_temp_dir();

// A fresh folder T/bin holding copies of the programs at paths, which the nobody user can run
// (the build tree may lie in a folder only its owner can enter); T itself is fresh too.
std::string copies_for_nobody(const std::vector<std::string> &paths);

// Runs a DOS .COM image in DOSBox, headless and bounded in time, with input from a file and its
// output redirected to one; the output as DOS wrote it. ok is false when DOSBox did not run.
struct dosbox_result {
    bool ok;
    std::string out;
};
dosbox_result run_in_dosbox(const std::string &image, const std::string &input);
