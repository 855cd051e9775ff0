// The libraries that only some runs need (SDL2 for a live window, Unicorn for the emulator,
// libpng for pictures) are opened when a run first calls them, not by the dynamic loader at
// start-up: binding SDL2's audio, X11 and Wayland stack alone took most of a trivial run. Each
// library has a file of its own here that defines the functions the runner calls, under their
// own names and with their own headers' types, so that the callers stay as they are; each
// such function binds the library's own on its first call.
#pragma once

// A library the runner opens at run time, by the file name its Debian package installs.
struct late_library {
    const char *file;    // "libSDL2-2.0.so.0"
    const char *package; // the Debian package that holds it, for the message
    void *handle;        // null until first opened
};

// The address of the function name in lib, opening lib first when it is not open yet. A library
// or a function that cannot be found ends the runner with the emulator-failure status and one
// line that names the library, its package and the loader's reason.
void *late_function(late_library *lib, const char *name);

// Whether lib has been opened: a call that only undoes what earlier calls did (SDL_Quit) has
// nothing to undo before then.
bool late_library_open(const late_library *lib);

// The definition of one function of a late library: binds the library's own on the first call
// (thread-safe, as every function-local static) and passes the call on to it.
#define LATE_FUNCTION(lib, name)                                                                   \
    static const auto real = reinterpret_cast<decltype(&name)>(late_function(&lib, #name))
