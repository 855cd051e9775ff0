// The list of every text a run ends with. A hole is %x (a number, shown as the messages show
// addresses), %u (a number in decimal), %e (an error number, shown as the C library words it)
// or %c (an error of the emulator library, in its words).

#include "run/report_words.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unicorn/unicorn.h>

// Turns the text a run ended with into a table index and up to three numbers, and such a record
// back into text. In the child, fill_report calls words_of, which tries the templates in turn with
// matches; in the runner, report_exited calls text_of, which builds the message from the runner's
// own table and refuses a record that fits none. Both directions fill holes through hole_text, so
// they agree on how a number is spelled. A text that fits no template becomes index -1, which
// text_of refuses, so a new ending text needs its template here.
static const char *const WORDS[] = {
    // the processor's exceptions
    "divide error",
    "debug exception",
    "overflow exception",
    "bound range exceeded",
    "invalid instruction",
    "no math coprocessor",
    "double fault",
    "invalid task state",
    "segment not present",
    "stack fault",
    "general protection fault (privileged instruction or bad segment)",
    "page fault",
    "floating-point error",
    "alignment check",
    "CPU exception",
    "hlt instruction",
    // memory and privileged instructions
    "access of %u bytes at %x, outside the program's memory",
    "read of %u bytes at %x, outside the program's memory",
    "write of %u bytes at %x, outside the program's memory",
    "instruction fetch of %u bytes at %x, outside the program's memory",
    "port input from %x (privileged instruction)",
    "port output to %x (privileged instruction)",
    "code outside the program's segments (selector %x)",
    "emulation stopped: %c",
    // calls
    "unsupported interrupt %x",
    "unsupported system call instruction",
    "a system call of the host (syscall or sysenter)",
    "unsupported system call eax=%u ebx=%u",
    "unsupported DOS function ah=%u",
    "a window of %u x %u pixels (each side from 1 to %u)",
    "drawing call eax=%u before the window is defined",
    "text outside the program's memory",
    "input buffer outside the program's memory",
    "text needs the console font (Debian's console-setup-linux package)",
    // the budget
    "instruction budget of %u used up",
    // the engines' own failures
    "out of memory in the emulator",
    "the emulator could not be set up",
    "the kvm engine cannot be used: /dev/kvm: %e",
    "the kvm engine cannot be used: /dev/kvm speaks another interface version",
    "the kvm engine cannot be used: no virtual machine: %e",
    "the kvm engine cannot be used: no run area: %e",
    "the kvm engine cannot be used: real mode is the emulator's alone",
    "the kvm engine cannot be used: no memory for the system area",
    "the kvm engine cannot be used: the virtual machine could not be set up",
    "the hardware engine failed: the processor's registers could not be written",
    "the hardware engine failed: the processor's segment registers could not be read",
    "the hardware engine failed: the virtual machine failed: %e",
    "the hardware engine failed: the processor's registers could not be read",
    "the hardware engine failed: the virtual machine lost its interrupt frame",
    "the hardware engine failed: the virtual machine stopped unexpectedly (exit %u)",
    "the hardware engine failed: the time limit could not be set",
    "the native engine failed: no timer",
    "the native engine failed: cannot read /proc/self/statm: %e",
    "the native engine failed: cannot limit the address space: %e",
    "the native engine failed: cannot limit the processor time: %e",
    "the native engine failed: cannot limit the file size: %e",
    "the native engine failed: cannot forbid core files: %e",
    "the native engine failed: cannot forbid new processes: %e",
    "the native engine failed: this kernel takes no seccomp filter that traps: %e",
    "the native engine failed: cannot set the parent-death signal: %e",
    "the native engine failed: cannot close the runner's descriptors: %e",
    "the native engine failed: cannot set no-new-privileges: %e",
    "the native engine failed: cannot forbid core dumps: %e",
    "the native engine failed: cannot install the system call filter: %e",
    "the native engine failed: the system call filter does not fit",
    "the native engine failed: the native engine's sandbox needs an x86-64 host",
    "the native engine cannot be used: no segments of its own: %e",
    "the native engine cannot be used: no signal handlers: %e",
    "the native engine cannot be used: the program's memory is not below 4 GiB",
    "the native engine cannot be used: the processor's state cannot be saved (no xsave)",
    "the native engine cannot be used: it needs an x86-64 Linux host",
};
constexpr int WORD_COUNT = sizeof WORDS / sizeof WORDS[0];
constexpr uint64_t MAX_ERRNO = 4095;
// Like MAX_ERRNO, this bounds both what hole_text accepts and how many numbers matches tries for a
// hole.
constexpr uint64_t MAX_EMULATOR_ERROR = 64;

// The words of hole kind for the number v, or false when v is outside its range.
static bool hole_text(char kind, uint64_t v, std::string *out) {
    // The longest number fits: 20 digits in decimal, or 18 characters in hexadecimal with its 0x.
    char buf[32];
    switch (kind) {
    case 'x': snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v)); break;
    case 'u': snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(v)); break;
    case 'e':
        // Zero is no error, and the upper bound also keeps the cast to int from changing the
        // number.
        if (v == 0 || v > MAX_ERRNO) return false;
        *out += strerror(static_cast<int>(v));
        return true;
    case 'c':
        if (v > MAX_EMULATOR_ERROR) return false;
        *out += uc_strerror(static_cast<uc_err>(v));
        return true;
    default: return false;
    }
    *out += buf;
    return true;
}

// Builds the text in one pass over the template, taking the next number at each hole. On false,
// text may hold a half-built message, so the caller must drop it.
bool text_of(const report_words &w, std::string *text) {
    if (w.index < 0 || w.index >= WORD_COUNT) return false;
    text->clear();
    int arg = 0;
    for (const char *p = WORDS[w.index]; *p; p++) {
        if (*p != '%') {
            *text += *p;
            continue;
        }
        // The count is tested first, so args is not read past its end. The ++p steps onto the
        // hole's letter and the loop's own p++ then passes it.
        if (arg == REPORT_WORD_ARGS || !hole_text(*++p, w.args[arg++], text)) return false;
    }
    // words_of leaves unused numbers at zero, so anything else here did not come from it.
    for (; arg < REPORT_WORD_ARGS; arg++)
        if (w.args[arg] != 0) return false; // no number but those of the holes
    return true;
}

// Whether text from at matches the template from p, with its numbers in w from arg on; every
// hole's words are tried against the text, so what matches is what the runner would write.
static bool matches(const char *p, const std::string &text, size_t at, report_words *w, int arg) {
    // Template and text must end together; text left over is no match.
    if (!*p) return at == text.size();
    if (*p != '%')
        return at < text.size() && text[at] == *p && matches(p + 1, text, at + 1, w, arg);
    if (arg == REPORT_WORD_ARGS) return false;
    char kind = p[1];
    // An unknown kind keeps the range 0 to 0, which hole_text then refuses.
    uint64_t first = 0, last = 0; // the numbers worth trying for the hole
    if (kind == 'e') first = 1, last = MAX_ERRNO;
    if (kind == 'c') last = MAX_EMULATOR_ERROR;
    if (kind == 'x' || kind == 'u') { // read the number, then check its words are the text's
        // Only end skips the 0x; at stays before it, because the words compared below include it.
        size_t end = at + (kind == 'x' ? 2 : 0);
        if (kind == 'x' && text.compare(at, 2, "0x") != 0) return false;
        uint64_t v = 0;
        while (end < text.size() && isxdigit(static_cast<unsigned char>(text[end])) &&
               (kind == 'x' || isdigit(static_cast<unsigned char>(text[end])))) {
            char digit = text[end];
            // Setting bit 0x20 makes a letter lower case: for "1F", v is 1, then 1 * 16 + 15 = 31.
            // A number too big for 64 bits wraps, and its words then differ from the digits read.
            v = v * (kind == 'x' ? 16 : 10) + uint64_t(isdigit(static_cast<unsigned char>(digit))
                                                           ? digit - '0'
                                                           : (digit | 0x20) - 'a' + 10);
            end++;
        }
        // One candidate is left, and its words must equal the text. So "007" fails, as 7 is
        // written "7", and so does "0x1F", as 31 is written "0x1f".
        first = last = v;
    }
    // The end is tested after the body, because v <= last would hold forever with last at
    // UINT64_MAX.
    for (uint64_t v = first;; v++) {
        std::string words;
        if (hole_text(kind, v, &words) && text.compare(at, words.size(), words) == 0) {
            w->args[arg] = v;
            // Equal words are not enough, the rest must match too. With "Unknown error 4000", the
            // words of 400 fit as a prefix but leave a "0" over, so the search goes on to 4000,
            // which overwrites the number stored.
            if (matches(p + 2, text, at + words.size(), w, arg + 1)) return true;
        }
        if (v == last) return false;
    }
}

// The first template that matches wins. For example, "unsupported system call eax=5 ebx=7" gives
// index 27 with the numbers 5, 7 and 0.
report_words words_of(const std::string &text) {
    for (int i = 0; i < WORD_COUNT; i++) {
        // Starts afresh for each template, so numbers stored by a failed match do not stay in
        // holes the next one lacks, which text_of would refuse.
        report_words w = {i, {0, 0, 0}};
        if (matches(WORDS[i], text, 0, &w, 0)) return w;
    }
    return {-1, {0, 0, 0}};
}
