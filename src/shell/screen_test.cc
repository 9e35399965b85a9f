/*
 * Compares the exact bytes sent by clear_screen() and move_cursor(), and those that _cp makes of
 * its literals.
 */
#include "shell/screen.h"

#include <gtest/gtest.h>

#include "shell/console_testing.h"
#include "shell/cp437.h"

namespace kiz {
namespace {

struct ScreenTest : ::testing::Test {
  ManualClock clock;
  RecordingConsole console{&clock};
  Program p{console, clock, 1};
};

// The reset 0 comes first, then background 44 and text 33, all ahead of the erase.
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

// Each accented letter or graphic shrinks to one byte: é becomes 0x82, so "Résumé" takes six.
TEST(Cp437Test, LiteralsBecomeCodePageBytes) {
  EXPECT_STREQ("R\x82sum\x82 \xC4\xDA\x10", "Résumé ─┌►"_cp);
  EXPECT_STREQ("Mer\x87i No\x89l", "Merçi Noël"_cp);
}

}  // namespace
}  // namespace kiz
