#include "run/braille_view.h"

#include <gtest/gtest.h>

#include <string>

#include "run/driver.h"
#include "run/driver_testing.h"
#include "terminal/cp437.h"

namespace kiz {
namespace {

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

struct BrailleRunTest : ::testing::Test {
  ScratchDir dir;
  ManualClock clock;
  HookedConsole console{&clock};

  // The output of a run up to its summary: five seconds on the question,
  // then B, ESC and Enter.
  std::string question_screen(bool braille) {
    Program p{console, clock, static_cast<uint16_t>(braille ? 201 : 202)};
    p.settings.braille = braille;
    console.take_output();
    console.key(kKeyEnter).pause(5).keys("b").key(kKeyEscape).key(kKeyEnter).line("");
    console.key(kKeyCtrlEnter);
    RunResult r = run_with_options(p, {"QUIZ", "/S", "/N"}, run_test);
    EXPECT_EQ(0, r.status);
    return r.output.substr(0, r.output.find("Résumé"_cp));
  }
};

// The cursor waits on the question, then on the chosen answer; the marks
// are words; the time is drawn once in five seconds, not every second; the
// welcome's hint does not blink.
TEST_F(BrailleRunTest, TheFullScreenReadsOnABrailleDisplay) {
  write_bank("QUIZ", 10, {{"Quelle est la capitale de la France ?", {"Paris", "Lyon", "Nice"}}});
  std::string full = question_screen(false);
  std::string braille = question_screen(true);

  EXPECT_EQ(1u, count_of(full, "\x1B[1;5;"));
  EXPECT_EQ(0u, count_of(braille, "\x1B[1;5;"));
  EXPECT_GE(count_of(full, "Temps restant :"), 4u);
  EXPECT_EQ(1u, count_of(braille, "Temps restant :"));

  // The frame's top is row 5: the question on row 8, answer B on row 12.
  EXPECT_NE(std::string::npos, braille.find("\x1B[8;4H"));
  std::size_t chosen = braille.find("(choisie)");
  ASSERT_NE(std::string::npos, chosen);
  EXPECT_EQ(0u, braille.compare(chosen - 8, 5, "\x1B[12;"));
  EXPECT_NE(std::string::npos, braille.find("\x1B[12;10H", chosen));
  EXPECT_NE(std::string::npos, braille.find(" DOUTEUSE "));
  EXPECT_EQ(std::string::npos, full.find("(choisie)"));
  EXPECT_EQ(std::string::npos, full.find("DOUTEUSE"));
}

}  // namespace
}  // namespace kiz
