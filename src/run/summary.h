// The review summary after the last question.
#pragma once

#include "shell/program.h"

namespace kiz {

// Lists every record of the answer file in columns and asks for the number
// of a question to see again. Leaves the choice in p.run.chosen_question:
// 1 to question_count, or 0 for Enter alone. Sets review mode for the next
// question screen; the countdown runs in summary mode around the input.
void show_summary(Program& p);

}  // namespace kiz
