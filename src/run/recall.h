// The recall of one question for review, in its first order.
#pragma once

#include "shell/program.h"

namespace kiz {

void recall_question(Program& p);

}  // namespace kiz
