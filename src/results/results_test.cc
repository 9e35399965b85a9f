#include "results/results.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "core/console_testing.h"
#include "core/exit.h"
#include "core/screen.h"
#include "terminal/cp437.h"

namespace kiz {
namespace {

// The score as the question screen computes it after its last letter.
float score_for(int good, int questions) {
  return static_cast<float>(static_cast<float>(good * 10) / questions * 10.0);
}

// Runs a hook when the program asks for a line, to look at the disk then.
struct WatchingConsole : RecordingConsole {
  using RecordingConsole::RecordingConsole;
  std::function<void()> on_read_line;
  std::string read_line(std::size_t max_chars) override {
    if (on_read_line) on_read_line();
    return RecordingConsole::read_line(max_chars);
  }
};

struct ResultsTest : ::testing::Test {
  ScratchDir dir;
  ManualClock clock;
  WatchingConsole console{&clock};
  Program p{console, clock, 1};

  ResultsTest() {
    p.files.score_name = "T.SCO";
    p.files.answer_name = "1.ASW";
    write_file_bytes(p.files.answer_name, "answers");
    p.files.answer_created = true;
    p.settings.confirm_at_end = 0;
    p.settings.use_score_table = 0;
  }

  // How the test ended: confirmed unless a test says the time ran out.
  TestEnd end = TestEnd::kConfirmed;

  // What show_results wrote; the test fails if it ran out of keys or lost
  // the score.
  std::string run() {
    EXPECT_EQ(ResultsEnd::kDone, show_results(p, end));
    return console.take_output();
  }

  // A screen drawn by the primitives alone, to compare whole outputs with.
  std::string cleared_frame() {
    ManualClock c;
    RecordingConsole r;
    Program q{r, c, 1};
    q.settings = p.settings;
    clear_screen(q);
    draw_frame(q, q.settings.frame);
    return r.output;
  }

  std::string farewell() {
    ManualClock c;
    RecordingConsole r;
    Program q{r, c, 1};
    show_farewell(q);
    return r.output;
  }
};

const char* const kFailedHead =
    "\x1B[10;25H ****  TOUS  NOS  REGRETS  ****"
    "\x1B[11;25H   Vous avez échoué à ce test "_cp;
const char* const kPassedHead =
    "\x1B[10;25H \a*****   FELICITATIONS  *****"
    "\x1B[11;25H   Vous avez réussi ce test "_cp;

std::string score_line(int shown) {
  return "\x1B[15;20HVotre Score est de " + std::to_string(shown) + " % de bonnes réponses."_cp;
}

TEST_F(ResultsTest, VerdictWeighsTheExactScoreAndShowsItRoundedHalfUp) {
  struct Case {
    int good, questions, pass;
    int shown;
    bool passed;
  } cases[] = {
      {8, 10, 80, 80, true},                          // exactly the pass mark
      {80, 80, 80, 100, true},                        // every answer good
      {55, 69, 80, 80, false},                        // 79.71 shows as 80 but stays below the mark
      {5, 8, 80, 63, false},                          // 62.5 shows as 63, not as printf's 62
      {5, 8, 60, 63, true},    {0, 10, 1, 0, false},  // no letter ever accepted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.good) + "/" + std::to_string(c.questions));
    p.tally.score_percent = score_for(c.good, c.questions);
    p.settings.pass_percent = static_cast<int16_t>(c.pass);
    std::string expected = cleared_frame() + (c.passed ? kPassedHead : kFailedHead) +
                           score_line(c.shown) + "\x1B[23;1H" + farewell();
    EXPECT_EQ(expected, run());
  }
}

TEST_F(ResultsTest, TimeOutAnnouncesItselfAndWaitsForAKeyFirst) {
  end = TestEnd::kTimeUp;
  p.tally.score_percent = 90;
  console.key('x');
  std::string notice = cleared_frame() +
                       "\x1B[10;25HVotre Temps est écoulé. Fin du Test\n"
                       "\x1B[14;25HAppuyer une touche pour continuer\n"_cp;
  EXPECT_EQ(notice + cleared_frame() + kPassedHead + score_line(90) + "\x1B[23;1H" + farewell(),
            run());
  EXPECT_TRUE(console.script_done());
}

// A cursor key is one press: its second code must not answer the next wait.
TEST_F(ResultsTest, CursorKeyAtTheTimeOutNoticeIsOneKey) {
  end = TestEnd::kTimeUp;
  p.tally.score_percent = 50;
  p.settings.confirm_at_end = 1;
  console.key(kKeyExtended).key(72).key('q');
  run();
  EXPECT_TRUE(console.script_done());  // the 'q' was the last key taken

  // Nor may it come into the name of a candidate who passed.
  p.settings.confirm_at_end = 0;
  p.settings.use_score_table = 1;
  p.tally.score_percent = 90;
  console.key(kKeyExtended).key(72).line("Alice");
  run();
  EXPECT_EQ("Alice                          90", read_file_bytes("T.SCO"));
}

TEST_F(ResultsTest, LastKeyPromptUnlessSilent) {
  p.tally.score_percent = 50;
  p.settings.confirm_at_end = 1;
  p.settings.frame = {3, 2, 21, 79};
  console.key('q');
  std::string prompt = "\x1B[21;32H\x1B[1;37mAppuyer sur une touche pour Quitter\x1B[0;37m ";
  EXPECT_EQ(cleared_frame() + kFailedHead + score_line(50) + "\x1B[23;1H" + prompt + farewell(),
            run());
  EXPECT_TRUE(console.script_done());  // the 'q' was taken

  // With /S the farewell follows at once: no key is read (none is scripted).
  p.settings.confirm_at_end = 0;
  EXPECT_EQ(cleared_frame() + kFailedHead + score_line(50) + "\x1B[23;1H" + farewell(), run());
}

TEST_F(ResultsTest, OnlyAPassedTestWithTheTableAsksTheName) {
  p.settings.use_score_table = 1;
  p.settings.pass_percent = 80;
  p.tally.score_percent = 70;  // failed: no name asked, no file
  run();
  EXPECT_EQ("<missing>", read_file_bytes("T.SCO"));

  p.settings.use_score_table = 0;  // /N
  p.tally.score_percent = 90;
  run();
  EXPECT_EQ("<missing>", read_file_bytes("T.SCO"));

  p.settings.use_score_table = 1;
  console.line("Alice");
  std::string out = run();
  EXPECT_NE(std::string::npos, out.find("Entrez votre Nom (20 c) :  "));
  EXPECT_EQ("Alice                          90", read_file_bytes("T.SCO"));
  EXPECT_TRUE(console.script_done());
}

TEST_F(ResultsTest, AnswerFileIsGoneBeforeTheNameIsAsked) {
  p.settings.use_score_table = 1;
  p.tally.score_percent = 90;
  bool answer_file_seen = true;
  console.on_read_line = [&] { answer_file_seen = ::access("1.ASW", F_OK) == 0; };
  console.line("Alice");
  run();
  EXPECT_FALSE(answer_file_seen);
  EXPECT_FALSE(p.files.answer_created);
}

}  // namespace
}  // namespace kiz
