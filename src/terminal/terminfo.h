// What this program asks of the terminal's description: whether it clears in
// the background colour in force (terminfo's "bce"), and its line-drawing set
// (acsc, smacs, rmacs, enacs) for a terminal whose character set has no box
// characters. Read straight from the compiled terminfo file, so that kiz
// needs no curses library.
#pragma once

#include <string>
#include <string_view>

namespace kiz {

// Whether a compiled terminfo entry sets bce; false for anything that is not
// one.
bool entry_has_back_colour_erase(std::string_view entry);

// The terminal's line-drawing set, as curses programs use it: enable once,
// then enter, the VT100 names of the pieces as pairs maps them, and exit.
// Empty when the terminal has none.
struct LineDrawing {
  std::string enable;  // enacs, often absent
  std::string enter;   // smacs
  std::string exit;    // rmacs
  std::string pairs;   // acsc: a VT100 name, then the byte the terminal takes for it
  bool usable() const { return !enter.empty() && !exit.empty() && !pairs.empty(); }
  bool operator==(const LineDrawing&) const = default;
};

// The line-drawing set of a compiled terminfo entry; empty for anything that
// is not one, or when a capability is missing or out of bounds. Padding
// ($<5>) is dropped: the program never waits for a terminal.
LineDrawing entry_line_drawing(std::string_view entry);

// The compiled entry of a terminal, looked up where curses would ($TERMINFO,
// ~/.terminfo, $TERMINFO_DIRS, /etc/terminfo, /lib/terminfo,
// /usr/share/terminfo); empty when it is not found.
std::string terminal_entry(const char* term);

// Looks the terminal up where curses would ($TERMINFO, ~/.terminfo,
// $TERMINFO_DIRS, /etc/terminfo, /lib/terminfo, /usr/share/terminfo); false
// when it is not found.
bool terminal_has_back_colour_erase(const char* term);

// entry_line_drawing of the terminal's entry.
LineDrawing terminal_line_drawing(const char* term);

}  // namespace kiz
