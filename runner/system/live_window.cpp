// The live window through SDL2: X11 or Wayland, never a console or an off-screen driver, and no
// 3D renderer between the picture and the screen, so that what the window shows is exactly the
// program's pixels, each repeated scale x scale times.

#include "system/live_window.h"

#include <SDL.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>

// Whether the environment variable name is set and not empty.
static bool env_set(const char *name) {
    const char *value = getenv(name);
    return value && *value;
}

// Stops SDL's video, and SDL itself once nothing else of it runs.
static void video_stop() {
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

// Starts SDL's video for a desktop display; false, with why set, when there is none.
static bool video_start(std::string *why) {
    // the drivers of the displays named, X11 first as SDL prefers: without one, SDL would take
    // over a console (kmsdrm), and Wayland's library complains when it has no display
    std::string drivers = env_set("DISPLAY") ? "x11" : "";
    if (env_set("WAYLAND_DISPLAY")) drivers += drivers.empty() ? "wayland" : ",wayland";
    if (drivers.empty()) {
        *why = "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return false;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str()); // SDL_VIDEODRIVER may still choose
    // the runner handles Ctrl+C itself; SDL would turn it into a quit event
    SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        *why = std::string("the display cannot be opened: ") + SDL_GetError();
        return false;
    }
    std::string driver = SDL_GetCurrentVideoDriver();
    if (driver != "x11" && driver != "wayland") { // SDL_VIDEODRIVER named one that shows nothing
        *why = "SDL's video driver " + driver + " is not a desktop's";
        video_stop();
        return false;
    }
    // X11 shows a surface as it is; the default there would scale it through OpenGL
    if (driver == "x11")
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
    return true;
}

bool live_display_present() {
    std::string why;
    if (!video_start(&why)) return false;
    video_stop();
    return true;
}

// The largest scale at which width x height fits the usable area of the first screen; at least 1.
static unsigned fitting_scale(uint32_t width, uint32_t height) {
    SDL_Rect area;
    if (SDL_GetDisplayUsableBounds(0, &area) != 0 || area.w <= 0 || area.h <= 0) return 1;
    unsigned scale = std::min(uint32_t(area.w) / width, uint32_t(area.h) / height);
    return scale ? scale : 1;
}

// Frees w's window and picture; w is left as a window never opened.
static void release(live_window *w) {
    SDL_FreeSurface(w->picture);
    if (w->window) SDL_DestroyWindow(w->window);
    *w = live_window();
}

// Makes w's picture surface the size of width x height at w's scale, black; false when it
// cannot be had.
static bool make_picture(live_window *w, uint32_t width, uint32_t height) {
    SDL_FreeSurface(w->picture);
    w->picture = SDL_CreateRGBSurfaceWithFormat(0, int(width * w->scale), int(height * w->scale),
                                                32, SDL_PIXELFORMAT_RGB888);
    w->width = width;
    w->height = height;
    return w->picture != nullptr;
}

// Puts w's picture on the screen; the window's surface is remade when the window's size changed.
static void present(live_window *w) {
    SDL_Surface *surface = SDL_GetWindowSurface(w->window);
    if (!surface || !w->picture) return;
    if (surface->w != w->picture->w || surface->h != w->picture->h)
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    SDL_BlitSurface(w->picture, nullptr, surface, nullptr);
    SDL_UpdateWindowSurface(w->window);
}

bool live_open(live_window *w, const std::string &title, uint32_t width, uint32_t height,
               unsigned scale, std::string *why) {
    if (width == 0 || height == 0) {
        *why = "a window needs at least one pixel a side";
        return false;
    }
    if (!video_start(why)) return false;
    w->scale = scale ? scale : fitting_scale(width, height);
    if (uint64_t(width) * w->scale > MAX_SHOWN_SIDE ||
        uint64_t(height) * w->scale > MAX_SHOWN_SIDE) {
        *why = "a window of " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels at scale " + std::to_string(w->scale) + " is more than " +
               std::to_string(MAX_SHOWN_SIDE) + " screen pixels a side";
        release(w);
        video_stop();
        return false;
    }
    w->window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                 int(width * w->scale), int(height * w->scale), SDL_WINDOW_SHOWN);
    if (!w->window || !make_picture(w, width, height)) {
        *why = std::string("the window cannot be opened: ") + SDL_GetError();
        release(w);
        video_stop();
        return false;
    }
    present(w);
    return true;
}

// Copies width x height pixels into w's picture, each as a square of scale x scale.
static void scale_into_picture(live_window *w, const uint32_t *pixels) {
    SDL_Surface *p = w->picture;
    SDL_LockSurface(p);
    uint8_t *rows = static_cast<uint8_t *>(p->pixels);
    for (uint32_t y = 0; y < w->height; y++) {
        const uint32_t *from = pixels + size_t(y) * w->width;
        uint8_t *first = rows + size_t(y) * w->scale * p->pitch;
        uint32_t *to = reinterpret_cast<uint32_t *>(first);
        for (uint32_t x = 0; x < w->width; x++)
            for (unsigned i = 0; i < w->scale; i++) *to++ = from[x] & 0xFFFFFF;
        for (unsigned i = 1; i < w->scale; i++) // the row's copies below it
            memcpy(first + size_t(i) * p->pitch, first, size_t(p->w) * 4);
    }
    SDL_UnlockSurface(p);
}

void live_show(live_window *w, const uint32_t *pixels, uint32_t width, uint32_t height) {
    if (!w->window || width == 0 || height == 0) return;
    if (width != w->width || height != w->height) { // the program defined its window anew
        if (uint64_t(width) * w->scale > MAX_SHOWN_SIDE ||
            uint64_t(height) * w->scale > MAX_SHOWN_SIDE || !make_picture(w, width, height))
            return;
        SDL_SetWindowSize(w->window, int(width * w->scale), int(height * w->scale));
    }
    scale_into_picture(w, pixels);
    present(w);
}

// The key code of a key that is not a character, or 0 when the interface has none for it.
static uint32_t control_key_code(SDL_Keycode key) {
    switch (key) {
    case SDLK_BACKSPACE: return KEY_BACKSPACE;
    case SDLK_TAB: return KEY_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return KEY_ENTER;
    case SDLK_ESCAPE: return KEY_ESCAPE;
    case SDLK_LEFT: return KEY_LEFT;
    case SDLK_DOWN: return KEY_DOWN;
    case SDLK_UP: return KEY_UP;
    case SDLK_RIGHT: return KEY_RIGHT;
    default: return 0;
    }
}

// Appends the characters of typed text (UTF-8) that have key codes: the printable ASCII ones.
// Others are dropped: a character code above 127 could not be told from an arrow's (176 to 179).
static void append_text(const char *text, std::vector<uint32_t> *keys) {
    for (const char *c = text; *c; c++) {
        unsigned char byte = static_cast<unsigned char>(*c);
        if (byte >= 32 && byte < 127) keys->push_back(byte);
    }
}

// Handles one event of w's window.
static void handle_event(live_window *w, const SDL_Event &e, std::vector<uint32_t> *keys,
                         bool *closed) {
    switch (e.type) {
    case SDL_KEYDOWN: // characters come as text, which knows the keyboard's layout and Shift
        if (uint32_t code = control_key_code(e.key.keysym.sym)) keys->push_back(code);
        break;
    case SDL_TEXTINPUT: append_text(e.text.text, keys); break;
    case SDL_QUIT: *closed = true; break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) *closed = true;
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
            e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            present(w);
        break;
    default: break;
    }
}

void live_poll(live_window *w, std::vector<uint32_t> *keys, bool *closed, int timeout_ms) {
    if (!w->window) return;
    SDL_Event e;
    bool have = timeout_ms > 0 ? SDL_WaitEventTimeout(&e, timeout_ms) : SDL_PollEvent(&e);
    for (; have; have = SDL_PollEvent(&e)) handle_event(w, e, keys, closed);
}

void live_set_title(live_window *w, const std::string &title) {
    if (w->window) SDL_SetWindowTitle(w->window, title.c_str());
}

void live_close(live_window *w) {
    if (!w->window) return;
    release(w);
    video_stop();
}
