// Expected output text, written by hand from the intended frame and data formats, for
// tests that compose a whole file from a case's body and data.
#pragma once

#include <string>
#include <vector>

struct frame_opts {
    bool nasm = false, equ = false, clear = false, dos = false, library = false;
};

// The flags a list of full option names selects.
frame_opts opts_of(const std::vector<std::string> &flags);

// Banner through the clear-pool call, for the paths in.bas and out.asm.
std::string frame_open(const frame_opts &o, const std::vector<std::string> &flags);
// Exit stub through the end label or the DOS stack.
std::string frame_close(const frame_opts &o);
// The whole file: frame, body and data (empty frame with -flibrary).
std::string whole_file(const std::vector<std::string> &flags, const std::string &body,
                       const std::string &data);

// Literal 0, the signature.
extern const std::string SIG;
// The default pool (FASM syntax, Corvex target) with dummy_variable and the names given.
std::string pool(const std::vector<std::string> &names);
