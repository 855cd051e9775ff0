// System calls: int 0x40 for Corvex applications (function in eax), int 0x21 and int 0x20 for
// DOS programs (function in ah). The debug board and the DOS console are the program's console.

#include "system/syscalls.h"
#include "system/screen.h"

#include <cerrno>
#include <ctime>

constexpr uint32_t DAY_IN_HUNDREDTHS = 24u * 60 * 60 * 100;

static call_result resume() {
    return {call_action::resume};
}

// A byte for the console, or the failure that ends the run.
static call_result put(console *c, uint32_t byte) {
    if (console_put(c, static_cast<uint8_t>(byte & 0xFF))) return resume();
    return {call_action::output_failed};
}

// The window and drawing calls; unsupported unless the runner keeps a window.
static call_result window_call(console *c, guest_regs *r, const guest_memory &mem) {
    screen *s = c->scr;
    uint32_t hi_b = r->ebx >> 16, lo_b = r->ebx & 0xFFFF, hi_c = r->ecx >> 16,
             lo_c = r->ecx & 0xFFFF;
    if (r->eax == 0) {
        if (!screen_define(s, lo_b, lo_c, r->edx))
            return {call_action::unsupported, 0,
                    "a window of " + std::to_string(lo_b) + " x " + std::to_string(lo_c) +
                        " pixels (each side from 1 to " + std::to_string(MAX_WINDOW_SIDE) + ")"};
        if (!screen_announce_window(s)) return {call_action::exit, 0}; // the runner is gone
        return resume();
    }
    if (r->eax == 10 || r->eax == 11) { // wait for an event, or check for one
        if (s->redraw_pending) {
            s->redraw_pending = false;
            r->eax = 1;
            return resume();
        }
        if (s->live && s->closed) return {call_action::exit, 0}; // the window was closed
        if (!s->key_waiting && s->next_key < s->key_count) s->key_waiting = true;
        if (s->key_waiting) {
            r->eax = 2;
            return resume();
        }
        if (r->eax == 10 && !s->live) return {call_action::exit, 0}; // the script is used up
        if (r->eax == 10) { // a live window: wait for the keyboard
            if (!screen_wait_key(s)) return {call_action::exit, 0};
            s->key_waiting = true;
            r->eax = 2;
            return resume();
        }
        r->eax = 0;
        return resume();
    }
    if (r->eax == 2) {
        if (!s->key_waiting) {
            r->eax = 1;
            return resume();
        }
        r->eax = static_cast<uint32_t>(s->keys[s->next_key++]) << 8;
        s->key_waiting = false;
        return resume();
    }
    if (!s->defined)
        return {call_action::unsupported, 0,
                "drawing call eax=" + std::to_string(r->eax) + " before the window is defined"};
    switch (r->eax) {
    case 1: screen_pixel(s, r->ebx, r->ecx, r->edx); break;
    case 13: screen_rect(s, hi_b, hi_c, lo_b, lo_c, r->edx); break;
    case 38: screen_line(s, hi_b, hi_c, lo_b, lo_c, r->edx); break;
    case 12:
        if (r->ebx == 2) screen_end_redraw(s); // a runner that is gone ends the child anyway
        break;
    case 4: {
        std::string text(r->esi > MAX_WINDOW_SIDE ? MAX_WINDOW_SIDE : r->esi, '\0');
        if (!text.empty() && !mem.read(mem.ctx, r->edx, &text[0], text.size()))
            return {call_action::fault, 0, "text outside the program's memory"};
        if (!screen_text(s, hi_b, lo_b, r->ecx, text))
            return {call_action::unsupported, 0,
                    "text needs the console font (Debian's console-setup-linux package)"};
        break;
    }
    }
    return resume();
}

// A live run's clock: hundredths of a second since the run began.
static uint32_t real_hundredths(const console *c) {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    uint64_t ns = uint64_t(t.tv_sec) * 1000000000 + uint64_t(t.tv_nsec);
    return static_cast<uint32_t>((ns - c->clock_start_ns) / 10000000);
}

// A live run's wait: n hundredths of real time.
static call_result wait_real(uint32_t n) {
    timespec t = {static_cast<time_t>(n / 100), static_cast<long>(n % 100) * 10000000};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {}
    return resume();
}

static bool is_window_call(uint32_t eax) {
    return eax == 0 || eax == 1 || eax == 2 || eax == 4 || eax == 10 || eax == 11 || eax == 12 ||
           eax == 13 || eax == 38;
}

call_result corvex_call(console *c, guest_regs *r, const guest_memory &mem) {
    if (c->scr && is_window_call(r->eax)) return window_call(c, r, mem);
    if (r->eax == 0xFFFFFFFF) return {call_action::exit, 0};
    if (r->eax == 63 && r->ebx == 1) return put(c, r->ecx);
    if (r->eax == 63 && r->ebx == 2) {
        int ch = console_get(c);
        r->eax = ch < 0 ? 0 : static_cast<uint32_t>(ch);
        r->ebx = ch < 0 ? 0 : 1;
        return resume();
    }
    if (r->eax == 5) {
        if (c->real_clock) return wait_real(r->ebx);
        c->clock += r->ebx; // a virtual clock: waiting costs no real time
        return resume();
    }
    if (r->eax == 26 && r->ebx == 9) {
        r->eax = c->real_clock ? real_hundredths(c) : c->clock;
        return resume();
    }
    return {call_action::unsupported, 0,
            "unsupported system call eax=" + std::to_string(r->eax) +
                " ebx=" + std::to_string(r->ebx)};
}

// Function 0x3F on handle 0: up to cx bytes of input into ds:dx; ax is the count read.
static call_result dos_read_handle(console *c, guest_regs *r, const guest_memory &mem) {
    uint32_t count = r->ecx & 0xFFFF, got = 0;
    for (; got < count; got++) {
        int ch = console_get(c);
        if (ch < 0) break;
        uint8_t byte = static_cast<uint8_t>(ch);
        uint32_t addr = (r->ds << 4) + ((r->edx + got) & 0xFFFF);
        if (!mem.write(mem.ctx, addr, &byte, 1))
            return {call_action::fault, 0, "input buffer outside the program's memory"};
    }
    r->eax = (r->eax & 0xFFFF0000u) | got;
    r->eflags &= ~1u; // carry clear: no error
    return resume();
}

// Function 0x2C: the virtual clock as hours, minutes, seconds and hundredths. Each read moves it
// on by a hundredth, so a loop that waits on it ends, the same way on every run.
static call_result dos_get_time(console *c, guest_regs *r) {
    uint32_t t = c->clock % DAY_IN_HUNDREDTHS;
    c->clock++;
    uint32_t hours = t / 360000, minutes = t / 6000 % 60, seconds = t / 100 % 60;
    r->ecx = (r->ecx & 0xFFFF0000u) | (hours << 8) | minutes;
    r->edx = (r->edx & 0xFFFF0000u) | (seconds << 8) | (t % 100);
    return resume();
}

call_result dos_call(console *c, uint32_t intno, guest_regs *r, const guest_memory &mem) {
    if (intno == 0x20) return {call_action::exit, 0};
    uint32_t ah = (r->eax >> 8) & 0xFF;
    if (ah == 0x4C) return {call_action::exit, static_cast<int>(r->eax & 0xFF)};
    if (ah == 0x02) return put(c, r->edx);
    if (ah == 0x08) {
        int ch = console_get(c);
        r->eax = (r->eax & 0xFFFFFF00u) | (ch < 0 ? 0u : static_cast<uint32_t>(ch));
        return resume();
    }
    if (ah == 0x3F && (r->ebx & 0xFFFF) == 0) return dos_read_handle(c, r, mem);
    if (ah == 0x2C) return dos_get_time(c, r);
    return {call_action::unsupported, 0, "unsupported DOS function ah=" + std::to_string(ah)};
}
