// What the command line and a debugging session's launch both read: the kind of program file,
// an image file whole, and the name of an engine.
#pragma once

#include "common/run_types.h"

#include <cstdint>
#include <string>
#include <vector>

// Whether the file name ends in .bas, in any letter case.
bool ends_with_bas(const std::string &s);
// Reads the whole image file; no valid image is larger than the memory limit.
bool read_image(const std::string &path, std::vector<uint8_t> *image);
// An engine's name: "auto", "native" (the processor itself, in a sandbox), "kvm" (the
// processor through /dev/kvm) or "unicorn" (the emulator).
bool parse_engine(const char *name, engine_choice *e);
