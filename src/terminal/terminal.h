// The real console: standard input and output of the process.
#pragma once

#include <memory>

#include "terminal/console.h"

namespace kiz {

// The console of this process, set up on its standard input and output;
// destroying it puts the terminal back as it was found.
std::unique_ptr<Console> open_terminal();

// Whether the terminal writes UTF-8, as the console decides it from the
// user's locale: what a file written for the user's editor is in.
bool output_is_utf8();

}  // namespace kiz
