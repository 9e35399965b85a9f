// The test driver: opening checks, the first pass, the review loop.
#pragma once

#include <string_view>

#include "core/program.h"

namespace kiz {

// Opens the question, index and answer files, checks the index, shows the
// welcome screen, every question in index order, then the review loop, and
// the results. Every way out of a test is here; returns the exit status.
int run_test(Program& p);

// The two lines asking for Ctrl+Enter. True for that key (the test is over),
// false for any other (the summary follows).
[[nodiscard]] bool show_end_prompt(Program& p);

// The position of the second 0x01 separator among the first 30 bytes of an
// index line, or -1 when the line does not hold exactly two.
int parse_index_line(std::string_view line);

// The end prompt's first line, as the key that ends the test is named on a
// terminal that reports Ctrl+Enter and on one that does not.
extern const char* const kEndPromptCtrlEnter;
extern const char* const kEndPromptCtrlJ;

}  // namespace kiz
