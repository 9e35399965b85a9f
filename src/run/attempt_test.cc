#include "run/attempt.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/exit.h"
#include "core/settings.h"
#include "files/fingerprint.h"
#include "results/report.h"
#include "run/driver.h"
#include "run/driver_testing.h"
#include "terminal/cp437.h"

namespace kiz {
namespace {

// The file number of the answer shown under a letter: numbered_questions
// writes answer k of question n as "qn-ak".
int file_number_of(const ShownQuestion& shown, char letter) {
  return shown.answers.at(static_cast<std::size_t>(letter - 'A')).back() - '0';
}

AttemptState sample_state() {
  AttemptState s;
  s.test = "QUIZ.QST";
  s.number = 100;
  s.answers = "121.ASW";
  s.version = "0123456789ab";
  s.started = "2026-06-15T10:00:00+02:00";
  s.questions = 4;
  s.minutes = 10;
  s.pass_percent = 80;
  s.resumes = 1;
  s.question = 3;
  s.who = {"alice", "salle-b", "pts/3"};
  return s;
}

TEST(AttemptTest, TheFileHoldsTheStateInOneFixedSize) {
  AttemptState s = sample_state();
  std::string text = attempt_text(s);
  EXPECT_EQ(512u, text.size());
  EXPECT_TRUE(text.starts_with("kiz-tentative 1\ntest=QUIZ.QST\nnumero=100\n")) << text;
  std::optional<AttemptState> back = parse_attempt(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(text, attempt_text(*back));
  // Anything else is no attempt: a fresh file, a torn one, a forged field.
  for (std::string bad : {std::string(), text.substr(0, 100), "x" + text.substr(1),
                          std::string(text).replace(text.find("question=3"), 10, "question=x"),
                          std::string(text).replace(text.find("121.ASW"), 7, "../a.ASW")})
    EXPECT_FALSE(parse_attempt(bad)) << bad;
}

TEST(AttemptTest, FileNameOfALogin) {
  RunFiles f;
  name_files(f, "../cours/QUIZ", 100);
  EXPECT_EQ("../cours/QUIZ-alice.en-cours", attempt_file_name(f, "alice"));
  EXPECT_EQ("../cours/QUIZ-j.dupont_2-b.en-cours", attempt_file_name(f, "j.dupont_2-b"));
  EXPECT_EQ("../cours/QUIZ-a%2Fb%20c%C3%A9.en-cours", attempt_file_name(f, "a/b cé"));
  name_files(f, TestName{"quiz", ".qst"}, 100);
  EXPECT_EQ("quiz-alice.en-cours", attempt_file_name(f, "alice"));
}

// The deadline is the start and the minutes, by the wall clock.
TEST(AttemptTest, SecondsLeftCountFromTheFirstStart) {
  std::optional<std::tm> t = parse_local_time("2026-06-15T10:00:00+02:00");
  ASSERT_TRUE(t);
  EXPECT_EQ("2026-06-15T10:00:00+02:00", iso_local_time(*t));
  EXPECT_EQ(7200, t->tm_gmtoff);
  EXPECT_FALSE(parse_local_time("2026-06-15 10:00:00+02:00"));
  AttemptState s = sample_state();
  struct {
    const char* now;
    int64_t left;
  } cases[] = {
      {"2026-06-15T10:00:00+02:00", 600}, {"2026-06-15T10:07:26+02:00", 154},
      {"2026-06-15T08:09:59+00:00", 1},   {"2026-06-15T10:10:00+02:00", 0},
      {"2026-06-16T10:00:00+02:00", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.left, seconds_left(s, *parse_local_time(c.now))) << c.now;
}

// Whole runs of one login in one folder: the journal there, a bank of four
// questions of ten minutes.
struct AttemptRunTest : ::testing::Test {
  ScratchDir dir;
  ManualClock clock;
  std::string login = current_identity().user;
  std::string attempt_path = "QUIZ-" + login + ".en-cours";

  void SetUp() override {
    write_bank("QUIZ", 10, numbered_questions(4));
    ASSERT_TRUE(create_journal("QUIZ-resultats.csv"));
  }
  RunResult run(Program& p, Settings settings = {}) {
    p.settings = settings;
    p.settings.confirm_at_end = false;
    p.settings.use_score_table = false;
    return run_with_options(p, {"QUIZ"}, run_test);
  }
  // The journal's lines after its header.
  std::vector<std::vector<std::string>> lines() {
    std::vector<std::vector<std::string>> out;
    std::string text = read_file_bytes("QUIZ-resultats.csv");
    std::size_t at = text.find("\r\n");
    while (at != std::string::npos && at + 2 < text.size()) {
      std::size_t end = text.find("\r\n", at + 2);
      out.push_back(
          csv_fields(text.substr(at + 2, end - at - 2)).value_or(std::vector<std::string>{}));
      at = end;
    }
    return out;
  }
  // A run that answers B to question 1, picks A on question 2 and is cut
  // off there (the keyboard's end plays the lost terminal).
  std::vector<ShownQuestion> run_cut_off_on_question_2(Settings settings = {}) {
    HookedConsole console(&clock);
    Program p(console, clock, 100);
    console.keys("\rb\ra");
    RunResult r = run(p, settings);
    EXPECT_TRUE(r.input_ended);
    return question_screens(r.output);
  }
};

TEST_F(AttemptRunTest, ARunCutOffIsTakenUpWhereItStoodAgainstItsFirstDeadline) {
  std::vector<ShownQuestion> first = run_cut_off_on_question_2();
  ASSERT_EQ(2u, first.size());
  EXPECT_EQ("B \r\n* \r\n* \r\n* \r\n", read_file_bytes("121.ASW"));
  EXPECT_NE("<missing>", read_file_bytes(attempt_path));

  clock.advance_seconds(174);  // the crash cost 2:54 of the 10 minutes
  HookedConsole console(&clock);
  Program p(console, clock, 200);
  console.key('\r').pause(1).keys("b\r\r\r").line("").key(kKeyCtrlEnter);
  RunResult r = run(p);
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(0, r.status);
  EXPECT_NE(std::string::npos, r.output.find("Reprendre votre test ? Il reste 07:06."));
  std::vector<ShownQuestion> shown = question_screens(r.output);
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(2, shown[0].number);
  EXPECT_EQ(first[1].answers, shown[0].answers);  // the same shuffle
  EXPECT_EQ(100, p.process_number);
  // The countdown goes on from what the wall clock left.
  EXPECT_NE(std::string::npos, r.output.find("07:05"));
  EXPECT_EQ(std::string::npos, r.output.find("09:5"));

  std::vector<std::vector<std::string>> l = lines();
  ASSERT_EQ(2u, l.size());
  EXPECT_EQ("interrompu", l[0][6]);
  EXPECT_EQ("confirme", l[1][6]);
  EXPECT_EQ(l[0][0], l[1][0]);  // one start
  EXPECT_EQ("121", l[1][5]);
  EXPECT_EQ(l[0][5], l[1][5]);  // one attempt
  EXPECT_EQ(std::to_string(file_number_of(first[0], 'B')) + " " +
                std::to_string(file_number_of(shown[0], 'B')) + " 0 0",
            l[1][13]);
  EXPECT_EQ("10", l[1][14]);
  EXPECT_EQ(test_version(read_file_bytes("QUIZ.QST")), l[1][15]);
  EXPECT_EQ("1", l[1][16]);
  EXPECT_EQ(std::optional<std::size_t>(1),
            attempts_of(read_file_bytes("QUIZ-resultats.csv"), login));
  // The teacher's report counts one attempt, confirmed, none interrupted.
  std::FILE* out = std::tmpfile();
  std::FILE* errors = std::tmpfile();
  ASSERT_EQ(0, print_report("QUIZ", ReportForm::kText, ReportOutput{out, errors, Charset()}));
  std::string report(4096, '\0');
  std::rewind(out);
  report.resize(std::fread(report.data(), 1, report.size(), out));
  std::fclose(out);
  std::fclose(errors);
  EXPECT_NE(std::string::npos, report.find("Tentatives analysées : 1 ")) << report;
  EXPECT_EQ(std::string::npos, report.find("interrompue")) << report;
  EXPECT_TRUE(answer_files_here().empty());
  EXPECT_EQ("<missing>", read_file_bytes(attempt_path));
}

TEST_F(AttemptRunTest, AnAttemptFoundOutOfTimeIsJournaledAsTimedOut) {
  run_cut_off_on_question_2();
  clock.advance_seconds(11 * 60);
  HookedConsole console(&clock);
  Program p(console, clock, 200);
  console.key('x').key(kKeyEscape);
  RunResult r = run(p);
  EXPECT_NE(std::string::npos,
            r.output.find("Votre test précédent a été interrompu, et son temps est écoulé :"_cp));
  std::vector<std::vector<std::string>> l = lines();
  ASSERT_EQ(2u, l.size());
  EXPECT_EQ("temps", l[1][6]);
  EXPECT_EQ("121", l[1][5]);
  EXPECT_EQ(l[0][0].substr(0, 14) + "10" + l[0][0].substr(16), l[1][1]);  // its deadline
  EXPECT_EQ("echoue", l[1][11]);
  // The new attempt was abandoned at the welcome screen: nothing is left.
  EXPECT_TRUE(answer_files_here().empty());
  EXPECT_EQ("<missing>", read_file_bytes(attempt_path));
}

TEST_F(AttemptRunTest, WithoutResumeTheDeadAttemptCountsAsUsed) {
  Settings no_resume;
  no_resume.resume_allowed = false;
  no_resume.attempts_allowed = 1;
  run_cut_off_on_question_2(no_resume);
  // Nothing is kept for a run that will not be taken up.
  EXPECT_TRUE(answer_files_here().empty());
  HookedConsole console(&clock);
  Program p(console, clock, 200);
  RunResult r = run(p, no_resume);
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos,
            r.output.find("Vous avez déjà fait 1 tentative sur 1 permise de ce test :"_cp));
  EXPECT_NE(std::string::npos, r.output.find("vous ne pouvez pas en commencer une autre."));
  EXPECT_EQ(1u, lines().size());
  EXPECT_TRUE(answer_files_here().empty());
}

TEST_F(AttemptRunTest, TheLimitCountsEveryAttemptOfTheLogin) {
  Settings two;
  two.attempts_allowed = 2;
  for (int k = 0; k < 2; ++k) {
    HookedConsole console(&clock);
    Program p(console, clock, static_cast<uint16_t>(100 + k));
    console.keys("\r\r\r\r\r").line("").key(kKeyCtrlEnter);
    EXPECT_EQ(0, run(p, two).status);
  }
  HookedConsole console(&clock);
  Program p(console, clock, 300);
  RunResult r = run(p, two);
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos,
            r.output.find("Vous avez déjà fait 2 tentatives sur 2 permises de ce test :"_cp));
  EXPECT_TRUE(question_screens(r.output).empty());
}

TEST_F(AttemptRunTest, ASecondWindowOfTheLoginIsRefused) {
  HookedConsole first_console(&clock);
  Program first(first_console, clock, 100);
  name_files(first.files, "QUIZ", 100);
  ASSERT_EQ(Claim::kClaimed, claim_attempt(first, attempt_path));
  HookedConsole console(&clock);
  Program p(console, clock, 200);
  RunResult r = run(p);
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos,
            r.output.find("Erreur : Vous passez déjà ce test dans une autre fenêtre."_cp));
  EXPECT_TRUE(answer_files_here().empty());
  EXPECT_NE("<missing>", read_file_bytes(attempt_path));  // the first one's
  close_attempt_file(first);
  HookedConsole again(&clock);
  Program q(again, clock, 300);
  again.key(kKeyEscape);
  EXPECT_EQ(0, run(q).status);
}

// The answer files of dead runs that nothing can take up again go, under
// the journal's lock; a dead attempt of another login that is out of time
// is ended for its login; what a live run or a resumable attempt holds stays.
TEST_F(AttemptRunTest, TheNextRunCleansUpAfterDeadRuns) {
  write_file_bytes("777.ASW", "A \r\n");
  AttemptState ghost = sample_state();
  ghost.who.user = "ghost";
  ghost.answers = "888.ASW";
  ghost.number = 728;
  ghost.version = test_version(read_file_bytes("QUIZ.QST"));
  ghost.started = "2026-06-14T08:00:00+02:00";  // the day before
  write_file_bytes("888.ASW", "A \r\nA \r\n* \r\n* \r\n");
  write_file_bytes("QUIZ-ghost.en-cours", attempt_text(ghost));
  AttemptState other = ghost;
  other.test = "AUTRE.QST";
  other.answers = "999.ASW";
  write_file_bytes("999.ASW", "A \r\n");
  write_file_bytes("AUTRE-ghost.en-cours", attempt_text(other));

  HookedConsole console(&clock);
  Program p(console, clock, 200);
  console.key(kKeyEscape);
  EXPECT_EQ(0, run(p).status);
  EXPECT_EQ(std::vector<std::string>{"999.ASW"}, answer_files_here());
  EXPECT_EQ("<missing>", read_file_bytes("QUIZ-ghost.en-cours"));
  EXPECT_NE("<missing>", read_file_bytes("AUTRE-ghost.en-cours"));
  std::vector<std::vector<std::string>> l = lines();
  ASSERT_EQ(1u, l.size());
  EXPECT_EQ("ghost", l[0][2]);
  EXPECT_EQ("temps", l[0][6]);
  EXPECT_EQ("888", l[0][5]);  // 728 in base 9
}

}  // namespace
}  // namespace kiz
