// The in-process reading that editors and the runner's hints use: what it accepts and refuses
// as a plain compile does.

#include "account.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>

namespace {

std::string events; // what the sink heard: each defined name and each stop, a line each

// Keeps the names defined and the stop's text, the parts the test compares.
void keep_event(const account_event &e) {
    if (e.what == ACCOUNT_DEFINE) events += "define " + std::string(e.text, e.len) + "\n";
    if (e.what == ACCOUNT_STOP) events += "stop " + std::string(e.text) + "\n";
}

// A text of exactly the size limit is read to its end (its zero bytes end the program), one
// byte more is refused as a file of that size is. The text is zero pages but for its first
// line, so only the reading's own copy of it takes memory.
TEST(Reading, TextOfTheSizeLimit) {
    const size_t limit = size_t(1) << 30;
    void *map = mmap(nullptr, limit + 1, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    char *text = static_cast<char *>(map);
    memcpy(text, "A=1\n", 4);
    struct {
        size_t len;
        bool ends;
        std::string heard;
    } table[] = {
        {limit, true, "define A\n"},
        {limit + 1, false, "stop Input file too large\n"},
    };
    for (const auto &t : table) {
        events.clear();
        EXPECT_EQ(read_text(text, t.len, nullptr, 0, keep_event), t.ends) << t.len;
        EXPECT_EQ(events, t.heard) << t.len;
    }
    munmap(map, limit + 1);
}

} // namespace
