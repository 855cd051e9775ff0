// The program arguments shared by the command line and the debugging session.

#include "cli/program_args.h"
#include "run/runner.h"

#include <cstdio>

// Tells a .bas source from an image by its name, loads an image and maps an engine's name to its
// enum value. Each function answers with a bool and prints nothing, so the wording of an error is
// left to the caller.
bool ends_with_bas(const std::string &s) {
    if (s.size() < 4) return false;
    std::string ext = s.substr(s.size() - 4);
    for (char &c : ext) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return ext == ".bas";
}

bool read_image(const std::string &path, std::vector<uint8_t> *image) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        image->insert(image->end(), buf, buf + n);
        // Bytes already appended stay, so an oversized file still returns true, with a size above
        // the limit.
        if (image->size() > CORVEX_MAX_MEMORY) break; // no valid image is larger
    }
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// Matching is case-sensitive, and an unknown name leaves *e as it was.
bool parse_engine(const char *name, engine_choice *e) {
    std::string n = name;
    if (n == "auto")
        *e = engine_choice::automatic;
    else if (n == "native")
        *e = engine_choice::native;
    else if (n == "kvm")
        *e = engine_choice::hardware;
    else if (n == "unicorn")
        *e = engine_choice::emulator;
    else
        return false;
    return true;
}
