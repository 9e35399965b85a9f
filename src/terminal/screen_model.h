// The 80x25 picture the program draws, kept in memory, and what a terminal
// must be sent to show it.
//
// The screens write as to a DOS console: code page 437 bytes and a few
// ESC [ sequences, one after the other, with no memory of what is shown.
// ScreenModel plays those bytes into a grid of cells as the DOS console
// would; ScreenPainter then sends a terminal only the cells that differ from
// what it already shows, each with its colours named, so that a terminal's
// own default colours never show through and a lost picture can be drawn
// again whole.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/charset.h"

namespace kiz {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

// One character place: its code page 437 byte and how it is drawn. Colours
// are the ANSI numbers 0-7, as shown: reverse video is already played into
// them, as the DOS console did it; "reset" is light grey on black, as on DOS.
struct Cell {
  static constexpr uint8_t kBold = 1, kBlink = 2;
  unsigned char byte = ' ';
  uint8_t fg = 7;
  uint8_t bg = 0;
  uint8_t flags = 0;
  // A character outside the code page (the name of a refused one), drawn
  // as itself where the terminal's character set has it and as byte, '?',
  // elsewhere; 0 for none.
  char16_t foreign = 0;
  bool operator==(const Cell&) const = default;
};

using Grid = std::array<std::array<Cell, kScreenColumns>, kScreenRows>;

// Understands exactly what the program writes: ESC [ row ; col H, 2 J (which
// also homes the cursor, as on DOS), K, A-D, m (0, 1, 5, 7, 22, 25, 27,
// 30-37, 39, 40-47, 49), CR, LF (to column 1 of the next line), BEL, and a
// character in column 80 going on at the next line, the screen scrolling up
// below the last line. Every other ESC [ sequence is dropped; an ESC that
// starts none, and every other byte, is a character.
class ScreenModel {
 public:
  ScreenModel();

  // The program's own bytes. A sequence may be split across writes.
  void program(std::string_view bytes);
  // Text from a file or the keyboard: the line feed acts, a tab is a blank,
  // every other byte is a character.
  void text(std::string_view bytes);
  // One character outside the code page; '?' unless one_column_character.
  void foreign(char32_t c);

  const Grid& grid() const { return grid_; }
  const Cell& cell(int row, int column) const { return grid_[row - 1][column - 1]; }
  // 1-based; column 80 also after a character was written there.
  int cursor_row() const { return row_ + 1; }
  int cursor_column() const { return column_ + 1; }
  // The cell an erased place gets: blank in the colours of the last clear.
  const Cell& clear_cell() const { return clear_; }

  // Bells rung and lines scrolled since the last call; both reset to 0.
  int take_bells();
  int take_scrolled();

 private:
  void ground(unsigned char b);
  void character(unsigned char b, char16_t foreign = 0);
  void line_feed();
  void sequence(std::string_view params, char final_byte);
  void graphic_rendition(std::string_view params);
  void settle();
  Cell blank() const;

  Grid grid_;
  int row_ = 0;
  int column_ = 0;
  bool wrap_pending_ = false;
  Cell pen_;
  // Reverse video as the DOS console played it: 7 swaps the colours in
  // force, and the colours named after it are the ones shown, so that
  // ESC [ 7 ; 30 m after light grey on black is black on light grey. A
  // terminal's own reverse of black on black would show nothing at all.
  bool reversed_ = false;
  Cell clear_;
  std::string held_;  // an ESC, or ESC [ and its parameters so far
  int bells_ = 0;
  int scrolled_ = 0;
};

// What the terminal shows, as far as this program knows, and the bytes that
// bring it to a model's grid.
class ScreenPainter {
 public:
  // charset: what the characters go out as (see charset.h); a line-drawing
  // set entered is left again before the end of every paint.
  // back_colour_erase: the terminal clears in the background colour in
  // force (terminfo bce); without it, blanks are drawn.
  ScreenPainter(const Charset& charset, bool back_colour_erase);

  // The window's size; only the part of the grid inside it is drawn.
  void set_window(int rows, int columns);
  int window_rows() const { return window_rows_; }
  int window_columns() const { return window_columns_; }
  // The terminal's picture, colours and cursor are no longer known: the next
  // paint draws the whole grid.
  void forget();

  // Appends to out what brings the terminal from what it shows to the grid,
  // the cursor put where the model has it, and the model's bells.
  void paint(ScreenModel& model, std::string& out);

  // What puts the cursor of a terminal that shows the model's grid on a
  // fresh line below the last line drawn, for whatever the shell writes
  // next: the line the cursor is on when it stands at the start of a line
  // below all the text (the farewell leaves it there), else the line after
  // the last one that holds a character or the cursor. Below the window, the
  // terminal scrolls up to it, and on a window of 24 lines the 25th line of
  // the grid, never shown, is drawn on the way.
  std::string fresh_line(const ScreenModel& model) const;

 private:
  void move_to(int row, int column, std::string& out);
  void set_pen(const Cell& look, std::string& out);
  void put_glyph(const Cell& cell, GlyphState& state, std::string& out) const;
  void scroll(int lines, std::string& out);

  Charset charset_;
  GlyphState glyphs_;
  bool bce_;
  int window_rows_ = kScreenRows;
  int window_columns_ = kScreenColumns;
  Grid shown_;
  std::array<std::array<bool, kScreenColumns>, kScreenRows> known_{};
  bool any_known_ = false;
  bool pen_known_ = false;
  Cell pen_;
  int cursor_row_ = -1;  // 0-based; -1 unknown
  int cursor_column_ = -1;
};

}  // namespace kiz
