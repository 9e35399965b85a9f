#include "run/linear_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/linear.h"
#include "results/journal.h"
#include "run/countdown.h"
#include "run/driver.h"
#include "run/driver_testing.h"
#include "terminal/cp437.h"

namespace kiz {
namespace {

TEST(LinearTextTest, TimeInWords) {
  struct {
    int64_t seconds;
    const char* words;
  } cases[] = {
      {750, "12 minutes 30 secondes"},
      {60, "1 minute"},
      {61, "1 minute 1 seconde"},
      {30, "30 secondes"},
      {1, "1 seconde"},
      {0, "0 seconde"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.words, time_in_words(c.seconds)) << c.seconds;
}

TEST(LinearTextTest, LinesWrapBetweenWordsShortOfTheEdge) {
  struct {
    const char* text;
    int width;
    const char* lines;
  } cases[] = {
      {"Question 1 sur 3.", 80, "Question 1 sur 3."},
      {"un deux trois quatre cinq six sept huit", 20,
       "un deux trois\r\nquatre cinq six\r\nsept huit"},
      // A prompt keeps its last blank, where the cursor waits.
      {"Votre réponse : ", 80, "Votre réponse : "},
      // A word longer than a line is cut; a window narrower than 20 columns
      // is taken as 20 wide.
      {"abcdefghijklmnopqrstuvwxyz", 10, "abcdefghijklmnopqrs\r\ntuvwxyz"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.lines, wrapped(c.text, c.width)) << c.text;
}

struct LinearCountdownTest : ::testing::Test {
  ManualClock clock;
  RecordingConsole console{&clock};
  Program p{console, clock, 1};
};

// The time is told at half-time, at 5 minutes, at 1 minute with the bell
// and at 30 seconds, once each, and never drawn.
TEST_F(LinearCountdownTest, TheTimeIsToldAtItsMomentsAndOnlyThen) {
  p.settings.linear = true;
  p.run.minutes = 12;
  p.run.minutes_left = 11;
  console.pause(12 * 60 - 1).key('x');
  ASSERT_EQ('x', wait_key(p));
  EXPECT_EQ(
      "Temps restant : 6 minutes.\r\n"
      "Temps restant : 5 minutes.\r\n"
      "\aTemps restant : 1 minute.\r\n"
      "Temps restant : 30 secondes.\r\n",
      console.output);
}

// A line that comes while the candidate is at a prompt is said on a line
// of its own, and the prompt is asked again for the cursor to wait there.
TEST_F(LinearCountdownTest, ATimeToldAtAPromptAsksThePromptAgain) {
  p.settings.linear = true;
  p.run.minutes = 2;
  p.run.minutes_left = 0;
  p.countdown.seconds_left = 31;
  ask(p, "Votre réponse, A à C : "_cp);
  console.take_output();
  console.pause(3).key('x');
  ASSERT_EQ('x', wait_key(p));
  EXPECT_EQ("\r\nTemps restant : 30 secondes.\r\nVotre réponse, A à C : "_cp, console.output);
}

struct LinearRunTest : ::testing::Test {
  ScratchDir dir;
  ManualClock clock;
  HookedConsole console{&clock};
  Program p{console, clock, 100};
};

// R reads the question again with what stands on it, a key that does
// nothing says so, and the summary refuses a number that is no question's.
TEST_F(LinearRunTest, KeysAreAnsweredInLines) {
  write_bank("QUIZ", 10,
             {{"Quelle est la capitale de la France ?", {"Paris", "Lyon", "Nice"}},
              {"Combien font 2 + 2 ?", {"4", "5"}}});
  p.settings.linear = true;
  console.key(kKeyEnter).keys("r").key(kKeyEscape).keys("rz%").key(kKeyEnter);
  console.keys("a").key(kKeyEnter).line("9").line("").key(kKeyCtrlEnter);
  RunResult r = run_with_options(p, {"QUIZ", "/S", "/N"}, run_test);
  EXPECT_EQ(0, r.status);
  const std::string& out = r.output;
  EXPECT_EQ(std::string::npos, out.find('\x1B'));
  std::string block = "Question 1 sur 2.\r\nQuelle est la capitale de la France ?\r\n";
  auto count = [&](const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(3u, count(block));
  // Once as R reads it again, once in the summary.
  EXPECT_EQ(2u, count("\r\nQuestion 1 : sans réponse.\r\n"_cp));
  EXPECT_EQ(1u, count("\r\nQuestion 1 : sans réponse, douteuse.\r\n"_cp));
  EXPECT_EQ(1u, count("\r\nCette question a 3 réponses, de A à C.\r\n"_cp));
  EXPECT_EQ(1u, count("\r\nTouches : une lettre pour répondre,"_cp));
  EXPECT_EQ(1u, count("\r\nQuestion 1 laissée sans réponse.\r\n"_cp));
  EXPECT_EQ(1u, count("\r\nPas de question « 9 »"_cp));
  EXPECT_EQ(1u, count("\r\nVotre score est de "));
}

// The logins NOM.OPT names take the test in lines, and only they.
TEST_F(LinearRunTest, TheNamedLoginsAloneTakeTheTestInLines) {
  write_bank("QUIZ", 10, {{"Combien font 2 + 2 ?", {"4", "5"}}});
  for (bool named : {true, false}) {
    SCOPED_TRACE(named);
    Program q{console, clock, static_cast<uint16_t>(named ? 101 : 102)};
    std::string login = current_identity().user;
    q.settings.linear_logins = {"quelqu-un", named ? login : login + "-autre"};
    console.key(kKeyEscape);
    RunResult r = run_with_options(q, {"QUIZ"}, run_test);
    EXPECT_EQ(named, r.output.find("Bienvenue. Test limité en temps"_cp) != std::string::npos);
    EXPECT_EQ(named, r.output.find('\x1B') == std::string::npos);
  }
}

}  // namespace
}  // namespace kiz
