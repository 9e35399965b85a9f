/*
 * Keeps a picture of the DOS screen and works out the bytes that bring a terminal to it. Bytes
 * given to the model change its grid, pen and cursor, and an unfinished escape sequence waits in
 * held_ for the next call. paint() first takes the count of scrolled lines, then compares the grid
 * with the painter's own record and updates that record as it writes. So the record holds only
 * while everything appended reaches the terminal in order. Taking the scroll and bell counts
 * resets them, which ties a model to one painter.
 */
#include "terminal/screen_model.h"

#include <algorithm>
#include <utility>

#include "terminal/glyphs.h"

namespace kiz {

namespace {

// Longer than any sequence the program writes; a longer one is not its own.
constexpr std::size_t kMaxSequence = 32;

// The numbers of an ESC [ sequence; a missing one is 0.
int param(std::string_view params, int index) {
  // Counts semicolons up to the wanted number: in "5;12", index 1 skips the 5, starts again from 0
  // and gives 12. An index past the last number gives 0, just like an empty one.
  int value = 0, i = 0;
  for (char c : params) {
    if (c == ';') {
      if (i == index) return value;
      ++i;
      value = 0;
    } else if (c >= '0' && c <= '9' && value < 10000) {
      // The limit on value stops it at 99999, so a long run of digits cannot overflow the int.
      value = value * 10 + (c - '0');
    }
  }
  return i == index ? value : 0;
}

void append_number(int n, std::string& out) { out += std::to_string(n); }

// The whole look of a cell, both colours named.
void append_look(const Cell& look, std::string& out) {
  // The leading 0 switches off whatever bold or blink was in force, so only the flags that are set
  // need naming. Bold 7 on 4 becomes ESC [0;1;37;44m.
  out += "\x1B[0";
  if (look.flags & Cell::kBold) out += ";1";
  if (look.flags & Cell::kBlink) out += ";5";
  out += ";3";
  append_number(look.fg, out);
  out += ";4";
  append_number(look.bg, out);
  out += 'm';
}

}  // namespace

ScreenModel::ScreenModel() {
  for (auto& row : grid_) row.fill(clear_);
}

int ScreenModel::take_bells() { return std::exchange(bells_, 0); }
int ScreenModel::take_scrolled() { return std::exchange(scrolled_, 0); }

// Takes the pen's colours but not its bold or blink. Erased cells therefore have no flags, which
// paint() requires before it erases the rest of a line in one go.
Cell ScreenModel::blank() const {
  Cell c;
  c.fg = pen_.fg;
  c.bg = pen_.bg;
  return c;
}

// The length of held_ is the parser's state: empty is plain text, one byte is an ESC, more is ESC
// [ with its parameters.
void ScreenModel::program(std::string_view bytes) {
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (held_.empty()) {
      ground(b);
    } else if (held_.size() == 1) {
      if (b == '[') {
        held_.push_back('[');
      } else {
        // The held ESC must be written before the new byte is handled, to keep their order. The
        // new byte may itself be an ESC, which is then held in its turn.
        settle();
        ground(b);
      }
    } else if (b >= 0x40 && b <= 0x7E) {
      std::string params = held_.substr(2);
      held_.clear();
      sequence(params, static_cast<char>(b));
    } else if (b >= 0x20 && b <= 0x3F && held_.size() < kMaxSequence) {
      held_.push_back(static_cast<char>(b));
    } else {
      // A control byte or an overlong sequence ends up here. After ESC [3 a carriage return first
      // writes those three bytes as characters, then acts as usual.
      settle();
      ground(b);
    }
  }
}

void ScreenModel::text(std::string_view bytes) {
  // A sequence left half finished by program() must not swallow the start of the text, so its
  // bytes become characters first.
  settle();
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (b == '\n') {
      column_ = 0;
      wrap_pending_ = false;
      line_feed();
    } else {
      character(b == '\t' ? ' ' : b);  // a blank, as a UTF-8 file's tab becomes
    }
  }
}

// An ESC that started no sequence was a character, and so is what followed.
void ScreenModel::settle() {
  std::string held = std::move(held_);
  // A moved-from string has no guaranteed content, and held_ has to be empty for the parser to be
  // back in plain text.
  held_.clear();
  for (char ch : held) character(static_cast<unsigned char>(ch));
}

void ScreenModel::ground(unsigned char b) {
  switch (b) {
    case 0x1B:
      held_.push_back(static_cast<char>(b));
      return;
    case '\r':
      column_ = 0;
      wrap_pending_ = false;
      return;
    case '\n':  // sent as CR LF by the terminal driver
      column_ = 0;
      wrap_pending_ = false;
      line_feed();
      return;
    case '\a':
      ++bells_;
      return;
    default:
      character(b);
  }
}

void ScreenModel::foreign(char32_t c) {
  if (one_column_character(c)) {
    character('?', static_cast<char16_t>(c));
  } else {
    character('?');
  }
}

void ScreenModel::character(unsigned char b, char16_t foreign) {
  // The wrap is put off until another character comes, so filling column 80 of the last line does
  // not scroll by itself. With X at (25,80), a following Y scrolls first: X ends at (24,80) and Y
  // at (25,1).
  if (wrap_pending_) {
    wrap_pending_ = false;
    column_ = 0;
    line_feed();
  }
  Cell c = pen_;
  c.byte = b;
  c.foreign = foreign;
  grid_[row_][column_] = c;
  if (column_ == kScreenColumns - 1) {
    wrap_pending_ = true;
  } else {
    ++column_;
  }
}

// Leaves the column alone; callers have already set it to 0. On the last line the rows move up
// instead, row_ stays, and scrolled_ tells the painter.
void ScreenModel::line_feed() {
  if (row_ < kScreenRows - 1) {
    ++row_;
    return;
  }
  std::move(grid_.begin() + 1, grid_.end(), grid_.begin());
  grid_.back().fill(blank());
  ++scrolled_;
}

void ScreenModel::sequence(std::string_view params, char final_byte) {
  if (!params.empty() && params[0] >= '<' && params[0] <= '?') return;  // not the DOS console's
  int n = param(params, 0);
  int step = n > 0 ? n : 1;
  switch (final_byte) {
    case 'H':
    case 'f':
      row_ = std::clamp(param(params, 0), 1, kScreenRows) - 1;
      column_ = std::clamp(param(params, 1), 1, kScreenColumns) - 1;
      break;
    case 'A':
      row_ = std::max(row_ - step, 0);
      break;
    case 'B':
      row_ = std::min(row_ + step, kScreenRows - 1);
      break;
    case 'C':
      column_ = std::min(column_ + step, kScreenColumns - 1);
      break;
    case 'D':
      column_ = std::max(column_ - step, 0);
      break;
    case 'J':
      if (n == 2) {
        clear_ = blank();
        for (auto& row : grid_) row.fill(clear_);
        row_ = column_ = 0;
      }
      break;
    case 'K': {
      // 0 erases from the cursor on, 1 from the start up to and including the cursor, and any
      // other number the whole line.
      int from = n == 0 ? column_ : 0;
      int to = n == 1 ? column_ : kScreenColumns - 1;
      for (int c = from; c <= to; ++c) grid_[row_][c] = blank();
      break;
    }
    case 'm':
      graphic_rendition(params);
      return;  // the pen alone: a pending wrap stays
    default:
      return;
  }
  // After a move or an erase the next character goes where the cursor stands. Were the wrap kept,
  // it would land on the following line.
  wrap_pending_ = false;
}

void ScreenModel::graphic_rendition(std::string_view params) {
  // Numbers act from left to right, and an empty one reads as 0. So ESC [m is a full reset, and so
  // is the gap in 1;;5, which loses the bold before it.
  std::size_t start = 0;
  for (;;) {
    std::size_t end = params.find(';', start);
    std::string_view one = params.substr(start, end == std::string_view::npos ? end : end - start);
    int v = param(one, 0);
    if (v == 0) {
      pen_ = Cell{};
      reversed_ = false;
    } else if (v == 1) {
      pen_.flags |= Cell::kBold;
    } else if (v == 5) {
      pen_.flags |= Cell::kBlink;
    } else if ((v == 7 && !reversed_) || (v == 27 && reversed_)) {
      // Colours named while reversed go into the swapped pen and change sides on 27. From 3 on 4,
      // 7 gives 4 on 3, 30 makes it 0 on 3, and 27 leaves 3 on 0.
      std::swap(pen_.fg, pen_.bg);
      reversed_ = v == 7;
    } else if (v == 22) {
      pen_.flags &= ~Cell::kBold;
    } else if (v == 25) {
      pen_.flags &= ~Cell::kBlink;
    } else if (v >= 30 && v <= 37) {
      pen_.fg = static_cast<uint8_t>(v - 30);
    } else if (v == 39) {
      pen_.fg = 7;
    } else if (v >= 40 && v <= 47) {
      pen_.bg = static_cast<uint8_t>(v - 40);
    } else if (v == 49) {
      pen_.bg = 0;
    }
    if (end == std::string_view::npos) return;
    start = end + 1;
  }
}

ScreenPainter::ScreenPainter(const Charset& charset, bool back_colour_erase)
    : charset_(charset), bce_(back_colour_erase) {}

void ScreenPainter::set_window(int rows, int columns) {
  window_rows_ = rows;
  window_columns_ = columns;
}

void ScreenPainter::forget() {
  // shown_ can keep its old cells, since they count only where known_ is true.
  for (auto& row : known_) row.fill(false);
  any_known_ = false;
  pen_known_ = false;
  glyphs_ = GlyphState{};  // the line-drawing set is made available again
  cursor_row_ = cursor_column_ = -1;
}

void ScreenPainter::move_to(int row, int column, std::string& out) {
  if (row == cursor_row_ && column == cursor_column_) return;
  // A step to the right on the same line takes the short relative form, without a number for one
  // column. An unknown cursor is -1 and matches no row, so it gets the absolute form.
  if (row == cursor_row_ && cursor_column_ >= 0 && column > cursor_column_) {
    out += "\x1B[";
    if (column - cursor_column_ > 1) append_number(column - cursor_column_, out);
    out += 'C';
  } else {
    out += "\x1B[";
    append_number(row + 1, out);
    if (column > 0) {
      out += ';';
      append_number(column + 1, out);
    }
    out += 'H';
  }
  cursor_row_ = row;
  cursor_column_ = column;
}

// Always the whole look, colours named: what the terminal had before never
// counts. Never reverse video: the model has played it into the colours.
void ScreenPainter::set_pen(const Cell& look, std::string& out) {
  if (pen_known_ && look.fg == pen_.fg && look.bg == pen_.bg && look.flags == pen_.flags) return;
  append_look(look, out);
  pen_ = look;
  pen_known_ = true;
}

void ScreenPainter::put_glyph(const Cell& cell, GlyphState& state, std::string& out) const {
  if (cell.foreign != 0) {
    charset_.put_foreign(cell.foreign, state, out);
  } else {
    charset_.put(cell.byte, state, out);
  }
}

// Lines that left the top of the model leave the terminal's too, into its
// scroll-back, when the model's last line is the window's last: the lines
// already shown move up with them and need no drawing.
void ScreenPainter::scroll(int lines, std::string& out) {
  // Returning early leaves the record as it was; paint() then finds the moved lines different and
  // redraws them.
  int rows = std::min(window_rows_, kScreenRows);
  if (!any_known_ || lines >= rows ||
      !(window_rows_ == kScreenRows || window_rows_ == kScreenRows - 1))
    return;
  move_to(rows - 1, 0, out);
  out.append(static_cast<std::size_t>(lines), '\n');
  for (int r = 0; r < rows; ++r) {
    if (r + lines < rows) {
      // Going downwards, each row is read before it is overwritten: with two lines scrolled, row 0
      // takes row 2, then row 1 takes row 3.
      shown_[r] = shown_[r + lines];
      known_[r] = known_[r + lines];
    } else {
      known_[r].fill(false);
    }
  }
  cursor_row_ = cursor_column_ = -1;
}

void ScreenPainter::paint(ScreenModel& model, std::string& out) {
  // Scrolling has to come before the comparison, so that shown_ lines up with the grid again.
  int scrolled = model.take_scrolled();
  if (scrolled > 0) scroll(scrolled, out);
  int rows = std::min(window_rows_, kScreenRows);
  int columns = std::min(window_columns_, kScreenColumns);
  const Grid& grid = model.grid();
  if (!any_known_ && bce_) {
    // One clear is cheaper than drawing 2000 blanks.
    set_pen(model.clear_cell(), out);
    out += "\x1B[2J";
    for (int r = 0; r < kScreenRows; ++r) {
      shown_[r].fill(model.clear_cell());
      known_[r].fill(true);
    }
  }
  any_known_ = true;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const Cell& want = grid[r][c];
      if (known_[r][c] && shown_[r][c] == want) continue;
      // The rest of the line blank in one colour: erased in one go.
      if (bce_ && want.byte == ' ' && want.flags == 0 && columns == kScreenColumns) {
        // Counts the cells in the run that the terminal shows wrongly. ESC [K is used only if the
        // run reaches the end of the line and more than three differ; otherwise the cells are
        // drawn one by one.
        int differing = 0, end = c;
        while (end < columns && grid[r][end] == want) {
          if (!known_[r][end] || !(shown_[r][end] == want)) ++differing;
          ++end;
        }
        if (end == columns && differing > 3) {
          move_to(r, c, out);
          set_pen(want, out);
          out += "\x1B[K";
          for (int k = c; k < columns; ++k) {
            shown_[r][k] = want;
            known_[r][k] = true;
          }
          break;
        }
      }
      // A few unchanged cells in the pen in force: cheaper written again than
      // stepped over.
      if (r == cursor_row_ && pen_known_ && cursor_column_ >= 0 && cursor_column_ < c &&
          c - cursor_column_ <= 3) {
        bool same_pen = true;
        for (int k = cursor_column_; k < c; ++k) {
          const Cell& g = grid[r][k];
          same_pen = same_pen && g.fg == pen_.fg && g.bg == pen_.bg && g.flags == pen_.flags;
        }
        if (same_pen) {
          // With the cursor at column 6 and the next change at 8, two characters go out instead of
          // the four bytes of ESC [2C.
          for (int k = cursor_column_; k < c; ++k) put_glyph(grid[r][k], glyphs_, out);
          cursor_column_ = c;
        }
      }
      move_to(r, c, out);
      set_pen(want, out);
      put_glyph(want, glyphs_, out);
      shown_[r][c] = want;
      known_[r][c] = true;
      // After the last column the terminal waits to wrap: the place is unsure.
      if (c + 1 >= window_columns_) {
        // The test uses the window's width, not the grid's: in a window of 100 columns the cursor
        // is still known after column 80.
        cursor_row_ = cursor_column_ = -1;
      } else {
        ++cursor_column_;
      }
    }
  }
  // Closed before the last cursor move, so no paint leaves the line-drawing set in force.
  charset_.close(glyphs_, out);
  int row = model.cursor_row() - 1, column = model.cursor_column() - 1;
  if (row < rows && column < columns) move_to(row, column, out);
  out.append(static_cast<std::size_t>(model.take_bells()), '\a');
}

std::string ScreenPainter::fresh_line(const ScreenModel& model) const {
  const Grid& grid = model.grid();
  // Stays -1 on a blank grid. Coloured blanks do not count as text.
  int lowest = -1;
  for (int r = 0; r < kScreenRows; ++r)
    for (const Cell& c : grid[r])
      if (c.byte != ' ') lowest = r;
  int cursor_row = model.cursor_row() - 1;
  bool cursor_at_start = model.cursor_column() == 1;
  int target =
      cursor_at_start && cursor_row > lowest ? cursor_row : std::max(lowest, cursor_row) + 1;
  int rows = std::min(window_rows_, kScreenRows);
  std::string out = "\x1B[";
  if (target < rows) {
    append_number(target + 1, out);
    out += "H";
    return out;
  }
  append_number(rows, out);
  out += "H";
  // Works on a copy, as this method must not change the painter's own record.
  GlyphState state = glyphs_;
  for (int r = rows; r <= target; ++r) {
    charset_.close(state, out);
    // The line scrolled in takes the colours in force: the terminal's own.
    out += "\x1B[0m\r\n";
    if (r == target || r >= kScreenRows || window_rows_ != kScreenRows - 1) continue;
    int end = kScreenColumns;
    while (end > 0 && grid[r][end - 1] == model.clear_cell()) --end;
    // The reset just sent has changed the terminal's look, so the first cell of the line must name
    // its own.
    const Cell* pen = nullptr;
    for (int c = 0; c < end; ++c) {
      const Cell& look = grid[r][c];
      if (pen == nullptr || look.fg != pen->fg || look.bg != pen->bg || look.flags != pen->flags) {
        append_look(look, out);
        pen = &look;
      }
      put_glyph(look, state, out);
    }
  }
  charset_.close(state, out);
  return out;
}

}  // namespace kiz
