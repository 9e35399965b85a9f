// The welcome screen before the first question, with the holiday greetings.
#pragma once

#include "core/program.h"

namespace kiz {

enum class WelcomeChoice {
  kStart,    // Enter: the screen is cleared for the first question
  kAbandon,  // ESC: the test is abandoned before it started
};

// Shows the welcome screen until the candidate starts or abandons; E plays
// the tutorial and comes back.
[[nodiscard]] WelcomeChoice show_welcome(Program& p);
void show_holiday_greeting(Program& p);

}  // namespace kiz
