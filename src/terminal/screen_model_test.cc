#include "terminal/screen_model.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <random>
#include <string>

#include "terminal/cp437.h"

namespace kiz {
namespace {

std::string row_text(const ScreenModel& m, int row) {
  std::string out;
  for (int c = 1; c <= kScreenColumns; ++c) out.push_back(static_cast<char>(m.cell(row, c).byte));
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

TEST(ScreenModelTest, ClearFillsInThePenColoursAndHomesTheCursor) {
  ScreenModel m;
  m.program("\x1B[5;5Hx\x1B[0;44;33m\x1B[2J");
  EXPECT_EQ(m.cell(5, 5), (Cell{' ', 3, 4, 0}));
  EXPECT_EQ(m.cell(25, 80), (Cell{' ', 3, 4, 0}));
  EXPECT_EQ(m.clear_cell(), (Cell{' ', 3, 4, 0}));
  EXPECT_EQ(m.cursor_row(), 1);
  EXPECT_EQ(m.cursor_column(), 1);
}

TEST(ScreenModelTest, RenditionsAndResetToGreyOnBlack) {
  ScreenModel m;
  m.program("\x1B[0;44;33m\x1B[1;5;7;32mA\x1B[0;36mB\x1B[0;0;37mC\x1B[22;25;27mD");
  // 7 swaps yellow on blue, then 32 names the foreground shown.
  EXPECT_EQ(m.cell(1, 1), (Cell{'A', 2, 3, Cell::kBold | Cell::kBlink}));
  EXPECT_EQ(m.cell(1, 2), (Cell{'B', 6, 0, 0}));
  EXPECT_EQ(m.cell(1, 3), (Cell{'C', 7, 0, 0}));
  EXPECT_EQ(m.cell(1, 4), (Cell{'D', 7, 0, 0}));
}

// Reverse video as the DOS console showed it: never one colour on itself
// where the colours in force were two.
TEST(ScreenModelTest, ReverseVideoSwapsTheColoursInForce) {
  struct Case {
    const char* bytes;
    Cell want;
  } cases[] = {
      {"[0;37m[7;30mP", {'P', 0, 7, 0}},       // the tutorial's prompts
      {"[0;44;33m[7;30mP", {'P', 0, 3, 0}},    // under /F44 /T33
      {"[0;37m[7m[7mP", {'P', 0, 7, 0}},      // a second 7 changes nothing
      {"[0;37m[7;30m[27mP", {'P', 7, 0, 0}},  // 27 swaps back
      {"[7;30m[0;37mP", {'P', 7, 0, 0}},       // the closing reset ends it
  };
  for (const Case& c : cases) {
    ScreenModel m;
    m.program(c.bytes);
    EXPECT_EQ(m.cell(1, 1), c.want) << c.bytes + 1;
  }
  // Erased places take the swapped colours too.
  ScreenModel m;
  m.program("[0;37m[7;30m[K");
  EXPECT_EQ(m.cell(1, 80), (Cell{' ', 0, 7, 0}));
}

TEST(ScreenPainterTest, NeverSendsReverseVideo) {
  ScreenModel m;
  ScreenPainter painter(Charset(), true);
  m.program("[0;40;37m[2J[24;58H[7;30m Appuyer [0;37m");
  std::string out;
  painter.paint(m, out);
  EXPECT_NE(out.find("[0;30;47m Appuyer "), std::string::npos) << out;
  EXPECT_EQ(out.find(";7"), std::string::npos) << out;
}

// A character outside the code page, named in a message, is drawn as itself
// where the terminal's character set has it and it takes one column;
// elsewhere, and for a wide one, it is a '?', so the grid and the terminal
// agree on every place.
TEST(ScreenPainterTest, ACharacterOutsideTheCodePageAsItselfOrAQuestionMark) {
  const struct {
    char32_t c;
    bool utf8;
    const char* shown;
  } cases[] = {
      {U'ł', true, "«ł»"},        {U'Ω', true, "«Ω»"},           {U'ж', true, "«ж»"},
      {U'ł', false, "\xAB?\xBB"}, {U'À', false, "\xAB\xC0\xBB"}, {0x1F642, true, "«?»"},
      {0x0301, true, "«?»"},      {0x0001, true, "«?»"},
  };
  for (const auto& c : cases) {
    ScreenModel m;
    ScreenPainter painter(c.utf8 ? Charset() : Charset("ISO-8859-1", LineDrawing{}), true);
    m.program("\x1B[0;40;37m\x1B[2J\x1B[3;5H\xAE");
    m.foreign(c.c);
    m.program("\xAF");
    EXPECT_EQ('?', m.cell(3, 6).byte);
    EXPECT_EQ(0xAF, m.cell(3, 7).byte);
    EXPECT_EQ(8, m.cursor_column());
    std::string out;
    painter.paint(m, out);
    EXPECT_NE(out.find(c.shown), std::string::npos) << static_cast<uint32_t>(c.c) << ": " << out;
  }
}

TEST(ScreenModelTest, PositionsClampLinesFeedAndTheLastColumnGoesOn) {
  ScreenModel m;
  m.program("\x1B[99;99Hz\x1B[3;78Habcd\r!\nef\x1B[2Dg\x1B[1;1H\x1B[A\x1B[Dh");
  EXPECT_EQ(m.cell(25, 80).byte, 'z');
  EXPECT_EQ(row_text(m, 3), std::string(77, ' ') + "abc");
  EXPECT_EQ(row_text(m, 4), "!");
  EXPECT_EQ(row_text(m, 5), "gf");
  EXPECT_EQ(m.cell(1, 1).byte, 'h');
  EXPECT_EQ(m.cursor_row(), 1);
  EXPECT_EQ(m.cursor_column(), 2);
}

TEST(ScreenModelTest, LineFeedOnTheLastLineScrollsInThePenBackground) {
  ScreenModel m;
  m.program("\x1B[1;1Htop\x1B[2;1Hsecond\x1B[25;1H\x1B[0;41mlast\n\n");
  EXPECT_EQ(m.take_scrolled(), 2);
  EXPECT_EQ(m.take_scrolled(), 0);
  EXPECT_EQ(row_text(m, 1), "");
  EXPECT_EQ(row_text(m, 23), "last");
  EXPECT_EQ(m.cell(25, 1), (Cell{' ', 7, 1, 0}));
  // A character after the last column of the last line scrolls too.
  m.program("\x1B[25;80HXY");
  EXPECT_EQ(m.take_scrolled(), 1);
  EXPECT_EQ(m.cell(24, 80).byte, 'X');
  EXPECT_EQ(m.cell(25, 1).byte, 'Y');
}

TEST(ScreenModelTest, EraseToTheEndOfTheLineInThePenColours) {
  ScreenModel m;
  m.program("\x1B[2;1Habcdef\x1B[2;3H\x1B[0;45m\x1B[K");
  EXPECT_EQ(row_text(m, 2), "ab");
  EXPECT_EQ(m.cell(2, 3), (Cell{' ', 7, 5, 0}));
  EXPECT_EQ(m.cell(2, 80), (Cell{' ', 7, 5, 0}));
  EXPECT_EQ(m.cell(2, 2), (Cell{'b', 7, 0, 0}));
}

TEST(ScreenModelTest, ForeignBytesAreCharactersAndSequencesMaySplit) {
  ScreenModel m;
  m.program("\x1B[3");
  m.program(";2H\x10\x1Bx\x1B[?25l\a\a");
  EXPECT_EQ(row_text(m, 3), " \x10\x1Bx");
  EXPECT_EQ(m.take_bells(), 2);
  m.text("\x1B[2J\x07\ry\nz");
  EXPECT_EQ(row_text(m, 3), " \x10\x1Bx\x1B[2J\x07\ry");
  EXPECT_EQ(row_text(m, 4), "z");
  EXPECT_EQ(m.take_bells(), 0);
}

TEST(ScreenModelTest, TabInTextIsABlankAndTheProgramsOwnIsAGlyph) {
  ScreenModel m;
  m.text("a\tb");
  m.program("\t");
  EXPECT_EQ(row_text(m, 1), "a b\t");
}

// A terminal emulator shown what the painter sends: the oracle of the
// painter in these tests.
class Emulator {
 public:
  Emulator(int rows, int columns) : vt_(vterm_new(rows, columns)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Emulator() { vterm_free(vt_); }
  void feed(const std::string& bytes) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
  }
  // "" when the emulator shows the model's grid, else the first difference.
  std::string differs_from(const ScreenModel& m, int rows = kScreenRows) const {
    for (int r = 1; r <= rows; ++r) {
      for (int c = 1; c <= kScreenColumns; ++c) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{r - 1, c - 1}, &cell);
        const Cell& want = m.cell(r, c);
        char32_t glyph = kCp437ToUnicode[want.byte];
        char32_t shown = cell.chars[0] == 0 ? U' ' : cell.chars[0];
        bool same = shown == (glyph == 0 ? U' ' : glyph) && VTERM_COLOR_IS_INDEXED(&cell.fg) &&
                    VTERM_COLOR_IS_INDEXED(&cell.bg) && cell.fg.indexed.idx == want.fg &&
                    cell.bg.indexed.idx == want.bg &&
                    cell.attrs.bold == ((want.flags & Cell::kBold) != 0) &&
                    cell.attrs.blink == ((want.flags & Cell::kBlink) != 0) && !cell.attrs.reverse;
        if (!same) return "cell " + std::to_string(r) + "," + std::to_string(c);
      }
    }
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    if (pos.row + 1 != m.cursor_row() || pos.col + 1 != m.cursor_column()) return "cursor";
    return "";
  }
  // Line r (1-based) in ASCII, without its trailing blanks.
  std::string row(int r) const {
    std::string out;
    for (int c = 0; c < kScreenColumns; ++c) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen_, VTermPos{r - 1, c}, &cell);
      out.push_back(cell.chars[0] > 0 && cell.chars[0] < 0x80 ? static_cast<char>(cell.chars[0])
                                                              : ' ');
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
  std::pair<int, int> cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return {pos.row + 1, pos.col + 1};
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

// Random pieces of what the screens write, painted after each few.
std::string random_piece(std::mt19937& rng) {
  static const char* const kPieces[] = {
      "\x1B[0;40;37m\x1B[2J",
      "\x1B[0;44;33m\x1B[2J",
      "\x1B[1;37m",
      "\x1B[0;37m",
      "\x1B[7;30m",
      "\x1B[1;5;37m",
      "\x1B[0;0;37m",
      "\x1B[K",
      "\n",
      "\r\n",
      "\a",
      "Temps restant :",
      "\xDA\xC4\xC4\xBF",
      "\x10\x10\x10 ",
      "r\x82ponse",
  };
  std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(kPieces)) + 2);
  int k = pick(rng);
  if (k < static_cast<int>(std::size(kPieces))) return kPieces[k];
  std::uniform_int_distribution<int> row(1, 26), column(1, 81), length(1, 90);
  if (k == static_cast<int>(std::size(kPieces)))
    return "\x1B[" + std::to_string(row(rng)) + ";" + std::to_string(column(rng)) + "H";
  return std::string(static_cast<std::size_t>(length(rng)), static_cast<char>('a' + k % 26));
}

TEST(ScreenPainterTest, TerminalShowsTheGridAfterEveryPaint) {
  for (bool bce : {true, false}) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
      std::mt19937 rng(seed);
      ScreenModel m;
      ScreenPainter painter(Charset(), bce);
      Emulator terminal(kScreenRows, kScreenColumns);
      m.program("\x1B[0;40;37m\x1B[2J");
      for (int step = 0; step < 60; ++step) {
        for (int k = 0; k < 4; ++k) m.program(random_piece(rng));
        std::string out;
        painter.paint(m, out);
        terminal.feed(out);
        ASSERT_EQ(terminal.differs_from(m), "")
            << "bce " << bce << " seed " << seed << " step " << step;
        if (step % 17 == 16) painter.forget();
      }
    }
  }
}

TEST(ScreenPainterTest, SendsOnlyWhatChangedWithItsColoursNamed) {
  ScreenModel m;
  ScreenPainter painter(Charset(), true);
  m.program("\x1B[0;40;37m\x1B[2J\x1B[3;5HAbc\x1B[24;78H");
  std::string first;
  painter.paint(m, first);
  EXPECT_EQ(first, "\x1B[0;37;40m\x1B[2J\x1B[3;5HAbc\x1B[24;78H");
  std::string none;
  painter.paint(m, none);
  EXPECT_EQ(none, "");
  m.program("\x1B[3;6H\x1B[1;37mX\x1B[0;37m\x1B[24;78H");
  std::string one;
  painter.paint(m, one);
  EXPECT_EQ(one, "\x1B[3;6H\x1B[0;1;37;40mX\x1B[24;78H");
}

// On a Latin-1 terminal the frame's pieces go out in its line-drawing set,
// entered once for a run of them, and every paint ends outside it.
TEST(ScreenPainterTest, FramesInTheTerminalsLineDrawingLeftBeforeThePaintEnds) {
  const LineDrawing xterm{"", "\x1B(0", "\x1B(B", "jjkkllmmqqxx"};
  ScreenModel m;
  ScreenPainter painter(Charset("ISO-8859-1", xterm), true);
  m.program("\x1B[0;40;37m\x1B[2J\x1B[2;3H\xDA\xC4\xC4\xBF caf\x82 \xB3\x1B[24;78H");
  std::string out;
  painter.paint(m, out);
  EXPECT_NE(out.find("\x1B[2;3H\x1B(0lqqk\x1B(B caf\xE9 \x1B(0x\x1B(B\x1B[24;78H"),
            std::string::npos)
      << out;
  m.program("\x1B[2;4H\xC4\x1B[24;78H");  // the same piece again: nothing changed
  std::string none;
  painter.paint(m, none);
  EXPECT_EQ(none, "");
  m.program("\x1B[2;4H\xCD\x1B[24;78H");  // ═: drawn as ─, but the model changed
  std::string again;
  painter.paint(m, again);
  EXPECT_EQ(again, "\x1B[2;4H\x1B(0q\x1B(B\x1B[24;78H");
}

TEST(ScreenPainterTest, WithoutBackColourEraseBlanksAreDrawn) {
  ScreenModel m;
  ScreenPainter painter(Charset("ISO-8859-1", LineDrawing{}), false);
  m.program("\x1B[0;40;37m\x1B[2J\x1B[1;1H\x10");
  std::string out;
  painter.paint(m, out);
  EXPECT_EQ(out.find("\x1B[2J"), std::string::npos);
  EXPECT_EQ(out.find("\x1B[K"), std::string::npos);
  EXPECT_EQ(out.substr(0, 16), "\x1B[1H\x1B[0;37;40m> ");
  EXPECT_EQ(std::count(out.begin(), out.end(), ' '), kScreenRows * kScreenColumns - 1);
}

TEST(ScreenPainterTest, DrawsOnlyInsideTheWindow) {
  ScreenModel m;
  ScreenPainter painter(Charset(), false);
  painter.set_window(20, 60);
  m.program("\x1B[0;40;37m\x1B[2J\x1B[21;1Hlow\x1B[1;61Hright\x1B[1;1Hin");
  std::string out;
  painter.paint(m, out);
  EXPECT_EQ(out.find("low"), std::string::npos);
  EXPECT_EQ(out.find("right"), std::string::npos);
  EXPECT_EQ(std::count(out.begin(), out.end(), ' '), 20 * 60 - 2);
}

TEST(ScreenPainterTest, ScrolledLinesMoveUpOnTheTerminal) {
  ScreenModel m;
  ScreenPainter painter(Charset(), true);
  Emulator terminal(kScreenRows, kScreenColumns);
  m.program("\x1B[0;40;37m\x1B[2J");
  for (int i = 0; i < 24; ++i) m.program("a long line of text that stays where it is\n");
  std::string out;
  painter.paint(m, out);
  terminal.feed(out);
  m.program("one more\n");
  std::string more;
  painter.paint(m, more);
  terminal.feed(more);
  EXPECT_EQ(terminal.differs_from(m), "");
  EXPECT_LT(more.size(), 40u) << more;
}

// The way out: the shell's prompt comes on a line of its own below what was
// drawn, on a window of 25 lines or of 24 (tmux's status line takes one).
TEST(ScreenPainterTest, FreshLineBelowTheLastLineDrawn) {
  struct Case {
    const char* bytes;
    int window_rows;
    int line;           // where the cursor ends
    const char* above;  // the line above it
  } cases[] = {
      // A question: the hint on line 24, the cursor waiting at (24, 78).
      {"\x1B[24;15Hhint\x1B[24;78H", 25, 25, "              hint"},
      {"\x1B[24;15Hhint\x1B[24;78H", 24, 24, "              hint"},
      // The cursor after a name typed on the last line drawn.
      {"\x1B[10;1HNom : Alice", 25, 11, "Nom : Alice"},
      // The farewell's line feeds leave the cursor at the start of a blank
      // line: that one, the blank line between kept.
      {"\x1B[20;1HA bientot\n\n", 25, 22, ""},
      // Text on line 25, which a window of 24 lines never showed: drawn, and
      // the fresh line after it.
      {"\x1B[23;1Hbye\n\nlast line\n", 24, 24, "last line"},
      {"\x1B[25;1Hlast line\x1B[1;1H", 25, 25, "last line"},  // scrolled up
  };
  for (const Case& c : cases) {
    ScreenModel m;
    ScreenPainter painter(Charset(), true);
    painter.set_window(c.window_rows, kScreenColumns);
    Emulator terminal(c.window_rows, kScreenColumns);
    m.program("\x1B[0;40;37m\x1B[2J");
    m.program(c.bytes);
    std::string out;
    painter.paint(m, out);
    out += painter.fresh_line(m);
    terminal.feed(out);
    EXPECT_EQ(terminal.cursor(), std::make_pair(c.line, 1)) << c.bytes;
    EXPECT_EQ(terminal.row(c.line), "") << c.bytes;
    EXPECT_EQ(terminal.row(c.line - 1), c.above) << c.bytes;
  }
}

}  // namespace
}  // namespace kiz
