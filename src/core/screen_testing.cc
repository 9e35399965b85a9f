/*
 * Rebuilds from recorded bytes what a console would show. One walker splits the stream into ESC [
 * sequences and single bytes, and its callers supply the handlers: one paints a 25 by 80 grid, the
 * other only checks cursor moves. Cutting the output into screens needs no walker, just a search
 * for the clear sequence.
 */
#include "core/screen_testing.h"

namespace kiz {

namespace {

// The parameters of an ESC [ sequence, as far as they are numbers.
std::vector<int> parameters(std::string_view body) {
  // "5;12" gives 5 and 12, and an empty body gives a single 0. A sign adds an entry of its own:
  // "-3;4" gives -1000, 3 and 4, which fails both a range and a count check.
  std::vector<int> out;
  int value = 0;
  bool any = false;
  for (char c : body) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      any = true;
    } else if (c == ';') {
      out.push_back(any ? value : 0);
      value = 0;
      any = false;
    } else {
      out.push_back(-1000);  // not a number: a sign or garbage
      value = 0;
      any = false;
    }
  }
  out.push_back(any ? value : 0);
  return out;
}

// A sequence runs to its first byte from 0x40 to 0x7E, which is passed on apart from the body. One
// cut off by the end of the input stops the walk unreported; an ESC without "[" counts as a plain
// byte.
template <typename OnSequence, typename OnByte>
void walk(std::string_view bytes, OnSequence on_sequence, OnByte on_byte) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1B' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
      if (end >= bytes.size()) return;
      on_sequence(bytes[end], bytes.substr(i + 2, end - i - 2));
      i = end;
    } else {
      on_byte(bytes[i]);
    }
  }
}

}  // namespace

std::vector<std::string> render_screen(std::string_view bytes) {
  std::vector<std::string> rows(25, std::string(80, ' '));
  int row = 1, column = 1;
  walk(
      bytes,
      [&](char final, std::string_view body) {
        if (final == 'H') {
          std::vector<int> at = parameters(body);
          row = at.size() > 0 ? at[0] : 1;
          column = at.size() > 1 ? at[1] : 1;
        } else if (final == 'J') {
          for (std::string& r : rows) r.assign(80, ' ');
        } else if (final == 'K' && row >= 1 && row <= 25 && column >= 1 && column <= 80) {
          // Blanks from the cursor to the end and keeps the row 80 long: at column 80, 81 - 80 is
          // one blank.
          rows[row - 1].replace(column - 1, std::string::npos, 81 - column, ' ');
        }
      },
      [&](char c) {
        if (c == '\a') return;
        if (c == '\n') {
          ++row;
          column = 1;
        } else if (c == '\r') {
          column = 1;
        } else {
          // The column goes on counting past 80 without wrapping, so the excess is dropped until a
          // move or line end.
          if (row >= 1 && row <= 25 && column >= 1 && column <= 80) rows[row - 1][column - 1] = c;
          ++column;
        }
      });
  return rows;
}

std::string cells(const std::vector<std::string>& screen, int row, int column, std::size_t n) {
  // A row outside the picture throws; near the right edge fewer than n bytes come back.
  return screen.at(row - 1).substr(column - 1, n);
}

bool moves_stay_on_screen(std::string_view bytes) {
  bool inside = true;
  walk(
      bytes,
      [&](char final, std::string_view body) {
        if (final != 'H') return;
        std::vector<int> at = parameters(body);
        if (at.size() != 2 || at[0] < 1 || at[0] > 25 || at[1] < 1 || at[1] > 80) inside = false;
      },
      [](char) {});
  return inside;
}

std::vector<std::string> screens_of(const std::string& output) {
  std::vector<std::string> out;
  const std::string clear = "\x1B[2J";
  std::size_t start = 0;
  for (std::size_t at = output.find(clear); at != std::string::npos;
       at = output.find(clear, start)) {
    // The clear itself is in no piece, and colours set just before it end the previous one. Two
    // clears give three pieces.
    out.push_back(output.substr(start, at - start));
    start = at + clear.size();
  }
  out.push_back(output.substr(start));
  return out;
}

}  // namespace kiz
