// The question screen: shuffled answers, letter boxes, doubt mark, the
// running score and the answer file's records.
#pragma once

#include <array>
#include <cstdint>

#include "core/program.h"

namespace kiz {

enum class QuestionEnd {
  kAnswered,  // Enter: the record is written and the screen cleared
  kTimeUp,    // the countdown ran out: no record, the screen as it was
};

// Shows the question whose line is in p.run.line_buffer, reads its
// p.run.answer_count answers from the question stream, takes keys until
// Enter and writes the question's 4-byte record to the answer stream (at its
// place in review mode). Clears the screen before it returns.
[[nodiscard]] QuestionEnd show_question(Program& p);

// Draws from the generator until n distinct file numbers 1..n are accepted;
// marks them drawn and returns them in display order (entries 0..n-1).
// Expects every drawn flag clear. n is taken within 0..5, the slots there are.
std::array<int16_t, 5> shuffle_order(Program& p, int16_t n);

void draw_letter_boxes(Program& p);

}  // namespace kiz
