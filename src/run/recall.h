// The recall of one question for review, in its first order.
#pragma once

#include "shell/program.h"

namespace kiz {

// Prepares question p.run.chosen_question for the question screen: its line
// in the line buffer, its answer count, the question file at its first
// answer, and the generator where it stood before that question's answers
// were first shuffled. The order is kept nowhere; it is replayed from the
// seed, the draws of every earlier question consumed again.
void recall_question(Program& p);

}  // namespace kiz
