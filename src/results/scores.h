// The best-scores table shared by every candidate of a directory.
#pragma once

#include "shell/program.h"

namespace kiz {

void update_score_table(Program& p);
void show_best_score_line(Program& p);

}  // namespace kiz
