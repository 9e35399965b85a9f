// The question screen: shuffled answers, letter boxes, doubt mark, the
// running score and the answer file's records.
#pragma once

#include <array>
#include <cstdint>

#include "shell/program.h"

namespace kiz {

void show_question(Program& p);
// Draws from the generator until n distinct file numbers 1..n are accepted;
// marks them drawn and returns them in display order (entries 0..n-1).
std::array<int16_t, 5> shuffle_order(Program& p, int16_t n);
void draw_letter_boxes(Program& p);

}  // namespace kiz
