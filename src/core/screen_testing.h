// Test support for every screen: the 80x25 picture that a byte stream leaves
// on a console, and the output cut into its pictures.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kiz {

// The screen after the bytes have been shown: 25 rows of 80 bytes. Cursor
// moves, clears and line feeds are followed; colours, blinking and the bell
// leave no trace; a byte past column 80 or a move off the screen is dropped.
std::vector<std::string> render_screen(std::string_view bytes);

// n bytes of row, column (1-based) of a rendered screen.
std::string cells(const std::vector<std::string>& screen, int row, int column, std::size_t n);

// Every cursor move in the bytes lies on the 80x25 screen.
bool moves_stay_on_screen(std::string_view bytes);

// The output cut at every screen clearing; each piece starts a picture.
std::vector<std::string> screens_of(const std::string& output);

}  // namespace kiz
