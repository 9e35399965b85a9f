#include "run/correction.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/screen_testing.h"
#include "files/files_testing.h"
#include "files/privileges.h"
#include "files/seal.h"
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

// kiz NOM --correction shows the login's last finished attempt, from the
// record its run left, once the date has come; before it, and without the
// setting, it says why there is nothing.
TEST_F(CorrectionTest, LaterTheLastAttemptOnceTheDateHasCome) {
  Settings later;
  later.correction = Settings::Correction::kFrom;
  later.correction_from = 202606151030;
  RunResult first = run(later, "");
  ASSERT_EQ(0, first.status);
  std::vector<ShownQuestion> shown = question_screens(first.output);
  int chosen = shown.at(0).answers.at(1).back() - '0';
  auto correction = [&](Settings s, const std::string& keys) {
    HookedConsole console(&clock);
    Program p(console, clock, 300);
    p.settings = s;
    console.keys(keys);
    return run_with_options(p, {"QUIZ"}, correction_command);
  };
  RunResult early = correction(later, "");
  EXPECT_EQ(1, early.status);
  EXPECT_NE(std::string::npos,
            early.output.find("La correction de ce test sera ouverte le 15/06/2026 à 10:30."_cp));
  EXPECT_TRUE(pages(early.output).empty());
  struct stat kept;
  ASSERT_EQ(0, ::stat(("QUIZ-" + current_identity().user + ".corrige").c_str(), &kept));
  EXPECT_EQ(0600u, kept.st_mode & 07777);
  RunResult none = correction(Settings{}, "");
  EXPECT_EQ(1, none.status);
  EXPECT_NE(std::string::npos, none.output.find("n'est pas ouverte aux candidats."));

  clock.advance_seconds(31 * 60);
  RunResult open = correction(later, "\r\r\r\r");
  EXPECT_EQ(0, open.status);
  std::vector<std::vector<std::string>> seen = pages(open.output);
  ASSERT_EQ(4u, seen.size());
  EXPECT_EQ("\x10", cells(seen[0], 10 + chosen, 2, 1));
  EXPECT_EQ(" Vous l'aviez marquée douteuse."_cp, cells(seen[1], 6, 3, 31));

  // A changed test has no correction of the attempt made on the old one.
  write_bank("QUIZ", 10, numbered_questions(5));
  RunResult changed = correction(later, "");
  EXPECT_EQ(1, changed.status);
  EXPECT_NE(std::string::npos, changed.output.find("Le test a changé depuis votre tentative"_cp));
}

// In a protected directory the record is sealed with the test's key: one
// rewritten by hand is no record.
TEST_F(CorrectionTest, ARewrittenRecordIsRefusedInAProtectedDirectory) {
  TestDirectory guarded;
  guarded.found = true;
  guarded.is_protected = true;
  enter_test_directory(guarded);
  ASSERT_TRUE(make_test_key("QUIZ.CLE"));
  Settings s;
  s.correction = Settings::Correction::kNow;
  ASSERT_EQ(0, run(s, "\x1B").status);
  std::string path = "QUIZ-" + current_identity().user + ".corrige";
  std::string text = read_file_bytes(path);
  std::size_t at = text.find("reponses=");
  ASSERT_NE(std::string::npos, at);
  auto correction = [&]() {
    HookedConsole console(&clock);
    Program p(console, clock, 300);
    p.settings = s;
    console.keys("\x1B");
    return run_with_options(p, {"QUIZ"}, correction_command);
  };
  EXPECT_EQ(0, correction().status);
  text[at + 9] = text[at + 9] == '1' ? '2' : '1';
  write_file_bytes(path, text);
  RunResult r = correction();
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.output.find("Aucune tentative terminée de ce test à corriger"_cp));
  enter_test_directory(TestDirectory{});
}

TEST(CorrectionRecordTest, TheRecordHoldsOnlyWhatADrawAllows) {
  CorrectionRecord r;
  r.test = "QUIZ.QST";
  r.version = "0123456789ab";
  r.user = "alice";
  r.ended = "2026-06-15T10:05:00+02:00";
  r.order = {3, 1};
  r.answers = {{1, false, true}, {0, false, false}, {2, true, true}};
  std::string text = correction_text(r, "clé");
  std::optional<CorrectionRecord> back = parse_correction(text, "clé");
  ASSERT_TRUE(back);
  EXPECT_EQ(text, correction_text(*back, "clé"));
  EXPECT_FALSE(parse_correction(text, "autre clé"));
  for (const char* bad : {"ordre=3,2", "ordre=3,3", "ordre=3,1,2"}) {
    std::string forged = correction_text(r);
    forged.replace(forged.find("ordre=3,1"), 9, bad);
    EXPECT_FALSE(parse_correction(forged)) << bad;
  }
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
