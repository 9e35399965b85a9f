// The scripted tutorial (/U, and E on the welcome screen).
#pragma once

#include "core/program.h"

namespace kiz {

void run_tutorial(Program& p);
void play_tutorial_script(Program& p);
void draw_sample_question(Program& p);

}  // namespace kiz
