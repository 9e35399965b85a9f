/*
 * Compares what the screen primitives send to a recording console with the exact bytes expected.
 * Where a frame draws over its own cells, the bytes are also replayed onto a grid, so that the
 * final picture is checked rather than the order of writes. Each test gets a new fixture, so
 * settings changed in one do not reach another.
 */
#include "core/screen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "core/console_testing.h"
#include "terminal/cp437.h"

namespace kiz {
namespace {

// The order of the members matters: the console is built on the clock's address, and the program
// keeps references to both.
struct ScreenTest : ::testing::Test {
  ManualClock clock;
  RecordingConsole console{&clock};
  Program p{console, clock, 1};
};

TEST_F(ScreenTest, ClearScreenNamesBothColours) {
  p.settings.background_colour = 44;
  p.settings.text_colour = 33;
  clear_screen(p);
  EXPECT_EQ("\x1B[0;44;33m\x1B[2J", console.output);
}

TEST_F(ScreenTest, MoveCursor) {
  move_cursor(p, 23, 3);
  EXPECT_EQ("\x1B[23;3H", console.output);
}

// What the console shows after cursor moves, each followed by one byte.
using Cells = std::map<std::pair<int, int>, char>;
// Replays the bytes as a terminal would: a move sets the position, any other byte fills a cell and
// steps one column right. A later byte replaces an earlier one in the same cell, so overdrawing
// shows its last result.
Cells place_cells(const std::string& bytes) {
  Cells cells;
  int line = 0, column = 0, used = 0;
  for (std::size_t i = 0; i < bytes.size(); i += used) {
    // The %n stores the length matched but is not counted in the result, so 2 means both numbers
    // were read. For ESC [2;3H it stores 6, and the loop skips the whole move.
    if (std::sscanf(bytes.c_str() + i, "\x1B[%d;%dH%n", &line, &column, &used) == 2) continue;
    cells[{line, column++}] = bytes[i];
    used = 1;
  }
  return cells;
}

TEST_F(ScreenTest, DrawFrameStepByStep) {
  draw_frame(p, 2, 3, 4, 6);
  const std::string expected =
      "\x1B[2;3H┌\x1B[2;6H┐"
      "\x1B[2;4H─\x1B[2;5H─"
      "\x1B[3;3H│\x1B[3;6H│"
      "\x1B[4;3H│\x1B[4;6H│"
      "\x1B[4;3H└\x1B[4;6H┘"
      "\x1B[4;4H─\x1B[4;5H─"_cp;
  EXPECT_EQ(expected, console.output);
}

TEST_F(ScreenTest, DrawFrameOnTheDefaultFrame) {
  draw_frame(p, p.settings.frame);
  Cells cells = place_cells(console.output);
  Cells expected;
  // The edges leave out columns 1 and 80, which belong to the corners set below. Comparing whole
  // maps also catches a stray cell.
  for (int column = 2; column <= 79; ++column)
    expected[{5, column}] = expected[{19, column}] = '\xC4';
  for (int line = 6; line <= 18; ++line) expected[{line, 1}] = expected[{line, 80}] = '\xB3';
  expected[{5, 1}] = '\xDA';
  expected[{5, 80}] = '\xBF';
  expected[{19, 1}] = '\xC0';
  expected[{19, 80}] = '\xD9';
  EXPECT_EQ(expected, cells);
  EXPECT_EQ(std::string::npos, console.output.find("\x1B[0;")) << "no colour of its own";
}

// Rows of the picture from its first to its last line, blanks where nothing
// was drawn, for the frames that fold onto themselves.
std::string picture(const Cells& cells, int first_line, int last_line, int width) {
  // Each row is closed by an ASCII bar, a different byte from the box side 0xB3, so trailing
  // blanks count in the comparison.
  std::string rows;
  for (int line = first_line; line <= last_line; ++line) {
    for (int column = 1; column <= width; ++column) {
      auto it = cells.find({line, column});
      rows += it == cells.end() ? ' ' : it->second;
    }
    rows += '|';
  }
  return rows;
}

TEST_F(ScreenTest, DrawFrameOnDegenerateFrames) {
  struct {
    ScreenFrame frame;
    std::string rows;  // lines 1 to 6, columns 1 to 5
  } cases[] = {
      // One line: the lower corners and edge come last.
      {{2, 1, 2, 5}, "     |└───┘|     |     |     |     |"_cp},
      // One column: the right-hand characters overwrite the left-hand ones.
      {{2, 3, 5, 3}, "     |  ┐  |  │  |  │  |  ┘  |     |"_cp},
      // Bottom above top: corners and edges, no sides.
      {{5, 1, 2, 4}, "     |└──┘ |     |     |┌──┐ |     |"_cp},
  };
  for (const auto& c : cases) {
    // One console serves every case, so the previous frame's bytes must be taken out or its cells
    // would show in the next picture.
    console.take_output();
    draw_frame(p, c.frame);
    EXPECT_EQ(c.rows, picture(place_cells(console.output), 1, 6, 5))
        << c.frame.top << "," << c.frame.left << "," << c.frame.bottom << "," << c.frame.right;
  }
}

// Each helper ends by going back to text colour 36, even the reverse prompt, whose own colour is
// fixed at 30.
TEST_F(ScreenTest, ColourConventions) {
  p.settings.text_colour = 36;
  write_highlight(p, "Note");
  write_blinking(p, "E");
  write_reverse_prompt(p, "ENTER");
  write_plain(p, "x");
  EXPECT_EQ(
      "\x1B[1;36mNote\x1B[0;36m"
      "\x1B[1;5;36mE\x1B[0;0;36m"
      "\x1B[7;30mENTER\x1B[0;36m"
      "\x1B[0;36mx\x1B[0;36m",
      console.output);
}

TEST_F(ScreenTest, Banner) {
  print_banner(p);
  // The literal is split after \x82 because a hex escape takes every hex digit that follows, and
  // the "a" of "atoires" is one.
  EXPECT_EQ(
      "\n KIZ.EXE :  Questionnaire \x85 R\x82ponses Al\x82"
      "atoires. v2.50"
      "\n Aide des options : kiz /A     Explication : kiz /E     Exemple : kiz /X\n",
      console.output);
}

TEST_F(ScreenTest, Farewell) {
  show_farewell(p);
  EXPECT_EQ("\n\n\nMer\x87i d'avoir utiliser  KIZ.EXE : \nA Bient\x93t ....\n\n", console.output);
}

TEST(Cp437Test, LiteralsBecomeCodePageBytes) {
  EXPECT_STREQ("R\x82sum\x82 \xC4\xDA\x10", "Résumé ─┌►"_cp);
  EXPECT_STREQ("Mer\x87i No\x89l", "Merçi Noël"_cp);
}

}  // namespace
}  // namespace kiz
