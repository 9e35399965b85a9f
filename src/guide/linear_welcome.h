// The welcome and the explanation of the keys as lines for a screen reader
// (core/linear.h): what the full-screen welcome shows and the tutorial
// plays, told in a few sentences.
#pragma once

#include "core/program.h"
#include "guide/welcome.h"

namespace kiz {

WelcomeChoice show_linear_welcome(Program& p);
void tell_the_keys(Program& p);

}  // namespace kiz
