// SDL2's functions that the live window calls, bound on the first call: a headless run never
// opens the library, nor its audio, X11 and Wayland libraries.
#include "libs/libs.h"

#include <SDL.h>

// Stands in for SDL2 at link time: the wrappers have the names and types of SDL.h and forward
// their arguments unchanged to addresses found on first use. They share this record, whose handle
// stays null until a call opens the library; the shutdown and status calls test it before binding.
// A failed load ends the process and is not reported through SDL_GetError.
static late_library sdl = {"libSDL2-2.0.so.0", "libsdl2-2.0-0", nullptr};

SDL_Surface *SDL_CreateRGBSurfaceWithFormat(Uint32 flags, int width, int height, int depth,
                                            Uint32 format) {
    LATE_FUNCTION(sdl, SDL_CreateRGBSurfaceWithFormat);
    return real(flags, width, height, depth, format);
}

SDL_Window *SDL_CreateWindow(const char *title, int x, int y, int w, int h, Uint32 flags) {
    LATE_FUNCTION(sdl, SDL_CreateWindow);
    return real(title, x, y, w, h, flags);
}

void SDL_DestroyWindow(SDL_Window *window) {
    LATE_FUNCTION(sdl, SDL_DestroyWindow);
    real(window);
}

int SDL_FillRect(SDL_Surface *dst, const SDL_Rect *rect, Uint32 color) {
    LATE_FUNCTION(sdl, SDL_FillRect);
    return real(dst, rect, color);
}

void SDL_FreeSurface(SDL_Surface *surface) {
    LATE_FUNCTION(sdl, SDL_FreeSurface);
    real(surface);
}

const char *SDL_GetCurrentVideoDriver(void) {
    LATE_FUNCTION(sdl, SDL_GetCurrentVideoDriver);
    return real();
}

int SDL_GetDisplayUsableBounds(int display, SDL_Rect *rect) {
    LATE_FUNCTION(sdl, SDL_GetDisplayUsableBounds);
    return real(display, rect);
}

const char *SDL_GetError(void) {
    LATE_FUNCTION(sdl, SDL_GetError);
    return real();
}

// The surface belongs to the window and must not go to SDL_FreeSurface. A change of window size
// invalidates it, so it has to be fetched again after that.
SDL_Surface *SDL_GetWindowSurface(SDL_Window *window) {
    LATE_FUNCTION(sdl, SDL_GetWindowSurface);
    return real(window);
}

int SDL_InitSubSystem(Uint32 flags) {
    LATE_FUNCTION(sdl, SDL_InitSubSystem);
    return real(flags);
}

int SDL_LockSurface(SDL_Surface *surface) {
    LATE_FUNCTION(sdl, SDL_LockSurface);
    return real(surface);
}

Uint32 SDL_MapRGB(const SDL_PixelFormat *format, Uint8 r, Uint8 g, Uint8 b) {
    LATE_FUNCTION(sdl, SDL_MapRGB);
    return real(format, r, g, b);
}

int SDL_PollEvent(SDL_Event *event) {
    LATE_FUNCTION(sdl, SDL_PollEvent);
    return real(event);
}

// Ending what was never started is nothing: these three do not open the library.
void SDL_Quit(void) {
    // The test must stay ahead of LATE_FUNCTION, whose initialiser would open the library.
    // Returning here leaves real unbound, so a later call, once the library is open, still binds
    // it.
    if (!late_library_open(&sdl)) return;
    LATE_FUNCTION(sdl, SDL_Quit);
    real();
}

void SDL_QuitSubSystem(Uint32 flags) {
    if (!late_library_open(&sdl)) return;
    LATE_FUNCTION(sdl, SDL_QuitSubSystem);
    real(flags);
}

Uint32 SDL_WasInit(Uint32 flags) {
    // Zero is SDL's own answer when none of the asked subsystems is initialised.
    if (!late_library_open(&sdl)) return 0;
    LATE_FUNCTION(sdl, SDL_WasInit);
    return real(flags);
}

// Hints are stored inside SDL, so setting one opens the library even before any subsystem starts.
// From then on SDL_Quit and SDL_WasInit pass through to the real functions.
SDL_bool SDL_SetHint(const char *name, const char *value) {
    LATE_FUNCTION(sdl, SDL_SetHint);
    return real(name, value);
}

SDL_bool SDL_SetHintWithPriority(const char *name, const char *value, SDL_HintPriority priority) {
    LATE_FUNCTION(sdl, SDL_SetHintWithPriority);
    return real(name, value, priority);
}

void SDL_SetWindowTitle(SDL_Window *window, const char *title) {
    LATE_FUNCTION(sdl, SDL_SetWindowTitle);
    real(window, title);
}

void SDL_SetWindowSize(SDL_Window *window, int w, int h) {
    LATE_FUNCTION(sdl, SDL_SetWindowSize);
    real(window, w, h);
}

void SDL_UnlockSurface(SDL_Surface *surface) {
    LATE_FUNCTION(sdl, SDL_UnlockSurface);
    real(surface);
}

int SDL_UpdateWindowSurface(SDL_Window *window) {
    LATE_FUNCTION(sdl, SDL_UpdateWindowSurface);
    return real(window);
}

// SDL_BlitSurface is a macro for this name, so blits written that way arrive here. dstrect is not
// const because SDL writes the clipped rectangle back to it.
int SDL_UpperBlit(SDL_Surface *src, const SDL_Rect *srcrect, SDL_Surface *dst, SDL_Rect *dstrect) {
    LATE_FUNCTION(sdl, SDL_UpperBlit);
    return real(src, srcrect, dst, dstrect);
}

int SDL_WaitEventTimeout(SDL_Event *event, int timeout) {
    LATE_FUNCTION(sdl, SDL_WaitEventTimeout);
    return real(event, timeout);
}
