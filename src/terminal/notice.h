// What a window too small for the screens shows instead of them.
#pragma once

#include <string>

namespace kiz {

// The notice in code page 437, broken between words into lines of at most
// columns characters, each ended by a line feed: a terminal left to wrap it
// would cut it in the middle of a word. A word longer than the window has a
// line of its own, which the terminal wraps.
std::string small_window_notice(int columns);

}  // namespace kiz
