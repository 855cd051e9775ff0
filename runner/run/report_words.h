// The words of the child's report: every text a run can end with is one of a fixed list, with
// holes for numbers. The child names the text by its place in the list and gives the numbers;
// the runner checks both and writes the text itself, so that no word of the message is the
// child's own.
#pragma once

#include <cstdint>
#include <string>

constexpr int REPORT_WORD_ARGS = 3;

// A text of the list, by its place, with the numbers of its holes in order.
struct report_words {
    int32_t index; // -1: none
    uint64_t args[REPORT_WORD_ARGS];
};

// In the child: the list's text that text is, with its numbers; index -1 when it is none (an
// engine's text missing from the list).
report_words words_of(const std::string &text);
// In the runner: the text w names; false when the index or a number is outside its range.
bool text_of(const report_words &w, std::string *text);
