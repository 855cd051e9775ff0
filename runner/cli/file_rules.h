// The rule for every output of a run (-o, -S, --screen, --frames): none may name an input (the
// program, a file it includes, the image, the key file) or another output, whether by the same
// text, another path, a link or a second name of the same file, and whether it exists yet or not.
#pragma once

#include <string>
#include <vector>

struct run_file {
    std::string path;    // as the user named it
    std::string role;    // "-o", "--screen", ...; for an input, how a message names it
    bool folder = false; // --frames: the pictures frame-N.png inside it
};

// Why an output clashes with an input or another output, for the message; empty when none does.
std::string file_clash(const std::vector<run_file> &outputs, const std::vector<run_file> &inputs);
