// The review summary after the last question.
#pragma once

#include "shell/program.h"

namespace kiz {

void show_summary(Program& p);

}  // namespace kiz
