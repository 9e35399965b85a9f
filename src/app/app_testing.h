// Test support for whole runs of the program, command line included.
#pragma once

#include <string>
#include <vector>

#include "core/console_testing.h"

namespace kiz {

// Runs the program on the arguments (argv[1] onwards) as main does.
RunResult run_with_args(Program& p, const std::vector<std::string>& args);

}  // namespace kiz
