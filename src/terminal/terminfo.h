// The one thing this program asks of the terminal's description: whether it
// clears in the background colour in force (terminfo's "bce"). Read straight
// from the compiled terminfo file, so that kiz needs no curses library.
#pragma once

#include <string>
#include <string_view>

namespace kiz {

// Whether a compiled terminfo entry sets bce; false for anything that is not
// one.
bool entry_has_back_colour_erase(std::string_view entry);

// Looks the terminal up where curses would ($TERMINFO, ~/.terminfo,
// $TERMINFO_DIRS, /etc/terminfo, /lib/terminfo, /usr/share/terminfo); false
// when it is not found.
bool terminal_has_back_colour_erase(const char* term);

}  // namespace kiz
