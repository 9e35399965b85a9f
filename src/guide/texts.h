// The explanation (/E) and the example question file (/X) for authors.
#pragma once

#include "shell/program.h"

namespace kiz {

void show_explanation(Program& p);
void show_example(Program& p);

}  // namespace kiz
