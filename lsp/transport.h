// The base protocol: messages framed by a Content-Length header on standard input and output.
#pragma once

#include <cstdio>
#include <string>

constexpr size_t MAX_MESSAGE = 64u << 20; // a longer body is skipped, and answered with an error

enum class read_status { message, too_large, bad_header, end };

// Reads the next message's body from in.
read_status read_message(FILE *in, std::string *body);
// Writes body framed to out and flushes it; the frame as a string for a test's own output.
std::string write_message(const std::string &body);
