// The test driver: opening checks, the first pass, the review loop.
#pragma once

#include <string_view>

#include "shell/program.h"

namespace kiz {

[[noreturn]] void run_test(Program& p);
void show_end_prompt(Program& p);
// The position of the second 0x01 separator among the first 30 bytes of an
// index line, or -1 when the line does not hold two.
int parse_index_line(std::string_view line);

}  // namespace kiz
