// The review summary after the last question.
#pragma once

#include <cstdint>

#include "core/program.h"

namespace kiz {

struct SummaryChoice {
  enum Kind {
    kRecall,  // a question number: that question is shown again
    kEnd,     // Enter alone: the end prompt follows
    kTimeUp,  // the countdown ran out during the input
  } kind;
  int16_t question = 0;  // 1 to question_count for kRecall, else 0
};

// Lists every record of the answer file in columns and asks for the number
// of a question to see again, until it is one or Enter alone; the number is
// also kept in p.run.chosen_question, where the question screen finds the
// record it revisits. Sets review mode for the next question screen; the
// countdown runs in summary mode around the input.
[[nodiscard]] SummaryChoice show_summary(Program& p);

}  // namespace kiz
