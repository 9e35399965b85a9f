#include "guide/welcome.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/console_testing.h"
#include "core/exit.h"
#include "core/screen_testing.h"
#include "core/settings.h"
#include "terminal/cp437.h"

namespace kiz {
namespace {

// The tutorial that E opens waits for its own keys; ESC at its opening
// notice skips it. This console answers that notice with ESC, so that the
// script holds only the welcome screen's keys.
class WelcomeConsole : public RecordingConsole {
 public:
  using RecordingConsole::RecordingConsole;
  int read_key() override {
    if (output.find("Ici commence l'explication"_cp, seen_) != std::string::npos) {
      seen_ = output.size();
      return kKeyEscape;
    }
    seen_ = output.size();
    return RecordingConsole::read_key();
  }

 private:
  std::size_t seen_ = 0;
};

struct WelcomeTest : ::testing::Test {
  ManualClock clock;
  WelcomeConsole console{&clock};
  Program p{console, clock, 7};

  void SetUp() override {
    p.run.question_count = 12;
    p.run.minutes_left = 34;
  }

  // One pass of the screen, left with Enter.
  std::vector<std::string> welcome() {
    console.key(kKeyEnter);
    EXPECT_EQ(WelcomeChoice::kStart, show_welcome(p));
    std::vector<std::string> pieces = screens_of(console.take_output());
    return render_screen(pieces[pieces.size() - 2]);
  }
};

TEST_F(WelcomeTest, EveryTextStandsAtItsPlaceInTheFrame) {
  std::vector<std::string> screen = welcome();
  struct Text {
    int row, column;
    std::string text;
  } texts[] = {
      {5, 1, "┌"_cp},
      {19, 80, "┘"_cp},
      {5, 56, " Test limité en Temps "_cp},
      {6, 3, " Bienvenue ..."},
      {8, 3, " Ce test est destiné aux personnes habilitées. Le niveau de certaines"_cp},
      {9, 3, " questions est hautement spécialisé."_cp},
      {11, 3, " Ce test comprend 12 questions.   Le temps accordé est de 35 Minutes."_cp},
      {13, 3, " Vos bonnes réponses doivent être supérieures à 80 %."_cp},
      {18, 3, " Bonne Chance."},
      {21, 9, "... Appuyer sur Entrée pour commencer ...    ou ESC pour Abandon."_cp},
      {19, 50, " Appuyer E pour explication "},
  };
  for (const Text& t : texts)
    EXPECT_EQ(cells(screen, t.row, t.column, t.text.size()), t.text) << t.row << "," << t.column;
}

TEST_F(WelcomeTest, TheHintBlinksInTheTextColourOnTheBottomBorder) {
  ASSERT_TRUE(apply_option(p.settings, "/T32"));
  console.key(kKeyEnter);
  EXPECT_EQ(WelcomeChoice::kStart, show_welcome(p));
  EXPECT_NE(console.output.find("\x1B[19;50H \x1B[1;5;32mAppuyer E pour explication\x1B[0;0;32m "),
            std::string::npos);
}

TEST_F(WelcomeTest, EnterClearsTheScreenAndReturns) {
  console.key(kKeyEnter);
  EXPECT_EQ(WelcomeChoice::kStart, show_welcome(p));
  EXPECT_TRUE(console.script_done());  // Enter was the key that started it
  const std::string clear = "\x1B[0;40;37m\x1B[2J";
  ASSERT_GE(console.output.size(), clear.size());
  EXPECT_EQ(console.output.substr(console.output.size() - clear.size()), clear);
}

// The teacher's title stands on the blank row under the greeting, in bold
// in the text colour, and moves with the frame; without one the row stays
// blank.
TEST_F(WelcomeTest, TheTitleStandsUnderTheGreetingInTheTextColour) {
  EXPECT_EQ(cells(welcome(), 7, 2, 78), std::string(78, ' '));
  p.settings.title = "Contrôle de mars, 3e B"_cp;
  ASSERT_TRUE(apply_option(p.settings, "/T32"));
  ASSERT_TRUE(apply_option(p.settings, "/B"));
  console.key(kKeyEnter);
  EXPECT_EQ(WelcomeChoice::kStart, show_welcome(p));
  std::string output = console.take_output();
  std::vector<std::string> pieces = screens_of(output);
  std::vector<std::string> screen = render_screen(pieces[pieces.size() - 2]);
  EXPECT_EQ(cells(screen, p.settings.frame.top + 2, 3, 23), " Contrôle de mars, 3e B"_cp);
  EXPECT_NE(output.find(" \x1B[1;32mContrôle de mars, 3e B\x1B[0;32m"_cp), std::string::npos);
}

// E and e open the tutorial, any other key redraws; each time the whole
// screen comes back exactly as it was and the test has not started.
TEST_F(WelcomeTest, OtherKeysRedrawTheWholeScreenAndNeverStartTheTest) {
  console.key(kKeyEnter);
  EXPECT_EQ(WelcomeChoice::kStart, show_welcome(p));
  // Cut at the clearings: the pass drawn, then the clearing of Enter.
  const std::string once = screens_of(console.take_output())[1];
  // The up arrow comes as 0 and 72 ('H'): one key, one redraw.
  const std::vector<std::vector<int>> presses = {
      {'E'}, {'e'}, {'x'}, {' '}, {kKeyExtended, 72}, {kKeyCtrlEnter}};
  for (const std::vector<int>& press : presses) {
    SCOPED_TRACE(press[0]);
    for (int code : press) console.key(code);
    console.key(kKeyEnter);
    EXPECT_EQ(WelcomeChoice::kStart, show_welcome(p));
    EXPECT_TRUE(console.script_done());
    std::vector<std::string> pieces = screens_of(console.take_output());
    ASSERT_GE(pieces.size(), 4u);
    // Drawn, drawn again once, cleared by Enter (the tutorial clears too).
    if (press[0] != 'E' && press[0] != 'e') {
      EXPECT_EQ(pieces.size(), 4u);
    }
    EXPECT_EQ(pieces[1], once);
    EXPECT_EQ(pieces[pieces.size() - 2], once);
  }
}

TEST_F(WelcomeTest, EscapeAbandonsTheTest) {
  console.key(kKeyEscape);
  EXPECT_EQ(WelcomeChoice::kAbandon, show_welcome(p));
  EXPECT_TRUE(console.script_done());
}

TEST_F(WelcomeTest, TheGreetingBoxOnTheFourHolidaysOnly) {
  struct Day {
    int day, month;
    const char* first;  // nullptr: no box
    const char* second;
  } days[] = {
      {1, 1, "Bonne Année  "_cp, "A ta santé.   Hips..!!"_cp},
      {31, 12, "Bon Réveillon"_cp, "A ta santé.   Hips..!!"_cp},
      {25, 12, "Joyeux Noël"_cp, "A ta santé.   Hips..!!"_cp},
      {1, 5, "Fête du Travail"_cp, "Journée de repos  ..!!"_cp},
      {2, 1, nullptr, nullptr},
      {24, 12, nullptr, nullptr},
      {1, 6, nullptr, nullptr},
  };
  for (const Day& d : days) {
    SCOPED_TRACE(testing::Message() << d.day << "/" << d.month);
    clock.set_date(d.day, d.month);
    console.key(kKeyEnter);
    EXPECT_EQ(WelcomeChoice::kStart, show_welcome(p));
    const std::string out = console.take_output();
    if (!d.first) {
      EXPECT_EQ(out.find("\x1B[1;55H"), std::string::npos);
      EXPECT_EQ(out.find("\x1B[2;57H"), std::string::npos);
      continue;
    }
    EXPECT_NE(out.find(std::string("\x1B[2;57H \x1B[1;37m") + d.first + "\x1B[0;37m"),
              std::string::npos);
    EXPECT_NE(out.find(std::string("\x1B[3;57H \x1B[1;37m") + d.second + "\x1B[0;37m"),
              std::string::npos);
    std::vector<std::string> screen = render_screen(screens_of(out)[1]);
    EXPECT_EQ(cells(screen, 1, 55, 1), "┌"_cp);
    EXPECT_EQ(cells(screen, 4, 80, 1), "┘"_cp);
  }
}

// /H moves the frame and every text of the screen down one line; the
// greeting box stays in the upper right corner.
TEST_F(WelcomeTest, TheTextsFollowTheFrameButNotTheGreetingBox) {
  ASSERT_TRUE(apply_option(p.settings, "/H"));
  clock.set_date(1, 1);
  std::vector<std::string> screen = welcome();
  EXPECT_EQ(cells(screen, 6, 1, 1), "┌"_cp);
  EXPECT_EQ(cells(screen, 6, 56, 22), " Test limité en Temps "_cp);
  EXPECT_EQ(cells(screen, 7, 3, 14), " Bienvenue ...");
  EXPECT_EQ(cells(screen, 14, 3, 20), " Vos bonnes réponses"_cp);
  EXPECT_EQ(cells(screen, 1, 55, 1), "┌"_cp);
  EXPECT_EQ(cells(screen, 2, 58, 11), "Bonne Année"_cp);
}

}  // namespace
}  // namespace kiz
