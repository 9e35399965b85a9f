// The real console: standard input and output of the process.
#pragma once

#include <memory>

#include "terminal/console.h"

namespace kiz {

// The console of this process, set up on its standard input and output;
// destroying it puts the terminal back as it was found.
std::unique_ptr<Console> open_terminal();

}  // namespace kiz
