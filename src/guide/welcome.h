// The welcome screen before the first question, with the holiday greetings.
#pragma once

#include "shell/program.h"

namespace kiz {

// Returns when the candidate presses Enter, with the screen cleared; ends
// the process when the candidate abandons with ESC.
void show_welcome(Program& p);
void show_holiday_greeting(Program& p);

}  // namespace kiz
