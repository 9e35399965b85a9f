#include "run/correction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/screen_testing.h"
#include "files/files_testing.h"
#include "results/journal.h"
#include "run/driver.h"
#include "run/driver_testing.h"
#include "terminal/cp437.h"

namespace kiz {
namespace {

using std::string_literals::operator""s;

// Whole runs of four questions, B on the first, the others left blank, the
// second marked doubtful; then keys for the correction.
struct CorrectionTest : ::testing::Test {
  ScratchDir dir;
  ManualClock clock;
  void SetUp() override {
    write_bank("QUIZ", 10, numbered_questions(4));
    ASSERT_TRUE(create_journal("QUIZ-resultats.csv"));
  }
  RunResult run(Settings settings, const std::string& correction_keys) {
    HookedConsole console(&clock);
    Program p(console, clock, 100);
    p.settings = settings;
    p.settings.confirm_at_end = false;
    p.settings.use_score_table = false;
    console.keys("\rb\r").key(kKeyEscape).keys("\r\r\r").line("").key(kKeyCtrlEnter);
    console.keys(correction_keys);
    return run_with_options(p, {"QUIZ"}, run_test);
  }
  // The correction pages of a run's output, as rendered.
  static std::vector<std::vector<std::string>> pages(const std::string& output) {
    std::vector<std::vector<std::string>> out;
    for (const std::string& piece : screens_of(output))
      if (piece.find(" Correction : question ") != std::string::npos)
        out.push_back(render_screen(piece));
    return out;
  }
};

// Each question with its answers in the file's order, the good one first
// and in bold, a mark at the candidate's; Enter goes on, Backspace back,
// ESC leaves; the farewell follows.
TEST_F(CorrectionTest, EachQuestionWithTheCandidatesAnswerAndTheGoodOne) {
  Settings s;
  s.correction = Settings::Correction::kNow;
  RunResult r = run(s, "\r\x08\r\r\x1B");
  EXPECT_EQ(0, r.status);
  std::vector<ShownQuestion> shown = question_screens(r.output);
  ASSERT_GE(shown.size(), 4u);
  int chosen = shown[0].answers.at(1).back() - '0';  // under B on question 1
  std::vector<std::vector<std::string>> seen = pages(r.output);
  ASSERT_EQ(5u, seen.size());
  const char* numbers[] = {"1/4", "2/4", "1/4", "2/4", "3/4"};
  for (std::size_t k = 0; k < seen.size(); ++k)
    EXPECT_EQ(" Correction : question "s + numbers[k] + " ", cells(seen[k], 5, 6, 27)) << k;
  const std::vector<std::string>& first = seen[0];
  EXPECT_EQ("Question 1 ?", cells(first, 8, 4, 12));
  for (int a = 1; a <= 5; ++a) {
    EXPECT_EQ(std::to_string(a) + " )  q1-a" + std::to_string(a), cells(first, 10 + a, 5, 10));
    EXPECT_EQ(a == chosen ? "\x10" : " ", cells(first, 10 + a, 2, 1)) << a;
  }
  EXPECT_NE(std::string::npos, r.output.find("\x1B[1;37mq1-a1\x1B[0;37m"));
  std::string verdict = chosen == 1 ? " Votre réponse (\x10) est la bonne."_cp
                                    : " Votre réponse (\x10) est la "_cp + std::to_string(chosen) +
                                          " ; la bonne est la 1, en gras."_cp;
  EXPECT_EQ(verdict, cells(first, 18, 3, verdict.size()));
  // The second, left blank and marked doubtful.
  EXPECT_EQ(" Vous l'aviez marquée douteuse."_cp, cells(seen[1], 6, 3, 31));
  EXPECT_EQ(" Sans réponse. La bonne réponse est la 1, en gras."_cp, cells(seen[1], 18, 3, 50));
  EXPECT_NE(std::string::npos, r.output.rfind("A Bientôt"_cp));
  EXPECT_GT(r.output.rfind("A Bientôt"_cp), r.output.rfind(" Correction : question "));
}

// Without the setting, and before the date of "correction apres", the run
// ends at the results as it always did; from the date on the correction
// follows them.
TEST_F(CorrectionTest, NoCorrectionBeforeItsDate) {
  RunResult plain = run(Settings{}, "");
  EXPECT_EQ(0, plain.status);
  EXPECT_TRUE(pages(plain.output).empty());
  Settings later;
  later.correction = Settings::Correction::kFrom;
  later.correction_from = 202606151030;  // the clock starts at 10:00
  RunResult early = run(later, "");
  EXPECT_EQ(0, early.status);
  EXPECT_TRUE(pages(early.output).empty());
  EXPECT_EQ(plain.output.substr(plain.output.size() - 200),
            early.output.substr(early.output.size() - 200));
  clock.advance_seconds(30 * 60);
  RunResult open = run(later, "\x1B");
  EXPECT_EQ(0, open.status);
  EXPECT_EQ(1u, pages(open.output).size());
}

TEST(CorrectionDateTest, OpensAtItsMinute) {
  Settings s;
  s.correction = Settings::Correction::kFrom;
  s.correction_from = 202703151800;
  EXPECT_EQ("15/03/2027 à 18:00"_cp, correction_date(s));
  std::tm t{};
  t.tm_year = 127;
  t.tm_mon = 2;
  t.tm_mday = 15;
  t.tm_hour = 17;
  t.tm_min = 59;
  EXPECT_FALSE(correction_open(s, t));
  t.tm_hour = 18;
  t.tm_min = 0;
  EXPECT_TRUE(correction_open(s, t));
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 31;
  t.tm_hour = 23;
  EXPECT_FALSE(correction_open(s, t));
  s.correction = Settings::Correction::kNone;
  t.tm_year = 130;
  EXPECT_FALSE(correction_open(s, t));
}

}  // namespace
}  // namespace kiz
