// The usage screen and the detailed option help.
#pragma once

#include "core/program.h"

namespace kiz {

void show_usage(Program& p);
void show_option_help(Program& p);

}  // namespace kiz
