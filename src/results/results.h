// The results screen that ends every test.
#pragma once

#include "shell/program.h"

namespace kiz {

[[noreturn]] void show_results(Program& p);

}  // namespace kiz
