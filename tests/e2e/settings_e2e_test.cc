// The teacher's settings of a test (NOM.OPT) and what a login's attempts
// become, as the real program in a terminal shows them: extra time for a
// named login, a limit of attempts, a second window refused, and an attempt
// killed in the middle taken up again where it stood, against its first
// deadline by the wall clock (libfaketime moves that clock minutes on
// between the two runs).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/console_testing.h"
#include "e2e/pty_harness.h"
#include "e2e/quiz_fixture.h"
#include "results/journal.h"
#include "run/driver_testing.h"

namespace kiz::e2e {
namespace {

const std::string kQuiz = three_question_quiz(30);

constexpr const char* kClock = "/usr/bin/faketime";

// The test's folder after /V, with the teacher's NOM.OPT.
struct Quiz {
  ScratchDir dir;
  explicit Quiz(const std::string& options) {
    write_file_bytes("QUIZ.QST", kQuiz);
    if (!options.empty()) write_file_bytes("QUIZ.OPT", options);
    auto [out, status] = run_command(KIZ_BINARY " QUIZ /V");
    EXPECT_EQ(0, status) << out;
  }
  std::vector<std::vector<std::string>> lines() const {
    return journal_lines_of(dir.path() + "/QUIZ-resultats.csv");
  }
};

PtyOptions options(const Quiz& quiz, std::vector<std::string> args) {
  PtyOptions o;
  o.args = std::move(args);
  o.cwd = quiz.dir.path();
  o.extra_answer = "\x1B[>4;1m";  // xterm with modifyOtherKeys: Ctrl+Enter is its own key
  return o;
}

// The program on libfaketime's clock, started at that local time and
// running on from there.
PtyOptions at_time(PtyOptions o, const std::string& start) {
  o.args.insert(o.args.begin(), {"-f", "@" + start, KIZ_BINARY});
  o.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  return o;
}

::testing::AssertionResult wait_question(PtySession& s, int n) {
  std::string title = " Question No : " + std::to_string(n) + "/3 ";
  if (!s.wait_for_text(title) || !s.wait_for_text("Touche ESC pour pointer"))
    return ::testing::AssertionFailure() << "no question " << n << "\n" << s.screen();
  return ::testing::AssertionSuccess();
}

char letter_of(const PtySession& s, const std::string& text) {
  for (int line = 11; line <= 15; ++line) {
    std::string r = s.row(line);
    std::size_t at = r.find(" )  " + text);
    if (at != std::string::npos && at > 0) return r[at - 1];
  }
  return '?';
}

// The answer rows of the question on screen.
std::string answer_rows(const PtySession& s) {
  std::string rows;
  for (int line = 11; line <= 15; ++line) rows += s.row(line) + "\n";
  return rows;
}

void choose(PtySession& s, int n, const std::string& text, bool confirm = true) {
  ASSERT_TRUE(wait_question(s, n));
  char letter = letter_of(s, text);
  ASSERT_NE('?', letter) << text << "\n" << s.screen();
  s.send(std::string(1, letter));
  ASSERT_TRUE(s.wait_for_text(std::string("►") + letter + "◄")) << s.screen();
  if (confirm) s.send(kEnterKey);
}

void start(PtySession& s) {
  ASSERT_TRUE(s.wait_for_text("Appuyer sur Entrée pour commencer")) << s.screen();
  s.send(kEnterKey);
}

void confirm_end(PtySession& s) {
  ASSERT_TRUE(s.wait_for_text("choisissez le numéro de la question à revoir :")) << s.screen();
  s.send(kEnterKey);
  ASSERT_TRUE(s.wait_for_text("Tapez CTRL + ENTREE pour afficher les résultats")) << s.screen();
  s.send(kCtrlEnterKey);
  ASSERT_TRUE(s.wait_for_text("Votre Score est de")) << s.screen();
}

void take_whole_test(const Quiz& quiz) {
  PtySession s(KIZ_BINARY, options(quiz, {"QUIZ", "/S", "/N"}));
  start(s);
  choose(s, 1, "Paris");
  choose(s, 2, "Quatre");
  choose(s, 3, "Bleu");
  confirm_end(s);
  EXPECT_EQ(0, s.wait_exit());
}

const std::string kLogin = current_identity().user;

// The first child of a process, or -1.
pid_t child_of(pid_t parent) {
  std::string id = std::to_string(parent);
  std::string children = read_file_bytes("/proc/" + id + "/task/" + id + "/children");
  int child = -1;
  if (std::sscanf(children.c_str(), "%d", &child) != 1) return -1;
  return child;
}

TEST(SettingsE2eTest, ALoginWithExtraTimeGetsItsOwnLimit) {
  Quiz quiz("# tiers-temps\r\ntemps-majore personne " + kLogin + " +33%\r\n");
  PtySession s(KIZ_BINARY, options(quiz, {"QUIZ", "/S", "/N"}));
  ASSERT_TRUE(s.wait_for_text("Le temps accordé est de 40 Minutes.")) << s.screen();
  s.send(kEnterKey);
  ASSERT_TRUE(s.wait_for_text("Temps restant :  39:5")) << s.screen();
  choose(s, 1, "Paris");
  choose(s, 2, "Quatre");
  choose(s, 3, "Bleu");
  confirm_end(s);
  EXPECT_EQ(0, s.wait_exit());
  std::vector<std::vector<std::string>> lines = quiz.lines();
  ASSERT_EQ(1u, lines.size());
  ASSERT_EQ(18u, lines[0].size());
  EXPECT_EQ(kLogin, lines[0][2]);
  EXPECT_EQ("40", lines[0][14]);
}

TEST(SettingsE2eTest, OneAttemptAllowedRefusesTheSecond) {
  Quiz quiz("tentatives 1\r\n");
  take_whole_test(quiz);
  PtySession s(KIZ_BINARY, options(quiz, {"QUIZ", "/S", "/N"}));
  EXPECT_TRUE(s.wait_for_text("Vous avez déjà fait 1 tentative sur 1 permise de ce test :"))
      << s.screen();
  EXPECT_TRUE(s.wait_for_text("vous ne pouvez pas en commencer une autre.")) << s.screen();
  int status = s.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(1u, quiz.lines().size());
}

// Two windows of one login at once. With no settings file both take the
// test, as a room whose machines all log in under one account does; when
// the teacher asked for each login's attempt to be kept, the second is
// refused and the first goes on as if nothing had happened.
struct SecondWindow {
  const char* options;
  bool refused;
};

class SecondWindowE2eTest : public ::testing::TestWithParam<SecondWindow> {};

TEST_P(SecondWindowE2eTest, ASecondWindowOfTheSameLogin) {
  Quiz quiz(GetParam().options);
  PtySession first(KIZ_BINARY, options(quiz, {"QUIZ", "/S", "/N"}));
  ASSERT_TRUE(first.wait_for_text("Appuyer sur Entrée pour commencer")) << first.screen();
  PtySession second(KIZ_BINARY, options(quiz, {"QUIZ", "/S", "/N"}));
  if (GetParam().refused) {
    EXPECT_TRUE(second.wait_for_text("Erreur : Vous passez déjà ce test dans une autre fenêtre."))
        << second.screen();
    int status = second.wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  } else {
    start(second);
    ASSERT_TRUE(wait_question(second, 1));
  }
  first.send(kEnterKey);
  choose(first, 1, "Paris");
  choose(first, 2, "Quatre");
  choose(first, 3, "Bleu");
  confirm_end(first);
  EXPECT_EQ(0, first.wait_exit());
  if (!GetParam().refused) {
    choose(second, 1, "Lyon");
    choose(second, 2, "Quatre");
    choose(second, 3, "Bleu");
    confirm_end(second);
    EXPECT_EQ(0, second.wait_exit());
  }
  EXPECT_EQ(GetParam().refused ? 1u : 2u, quiz.lines().size());
  for (const std::string& name : names_here())
    EXPECT_FALSE(name.ends_with(".ASW") || name.ends_with(".en-cours")) << name;
}

INSTANTIATE_TEST_SUITE_P(SettingsOrNot, SecondWindowE2eTest,
                         ::testing::Values(SecondWindow{"", false},
                                           SecondWindow{"reprise oui\r\n", true}),
                         [](const ::testing::TestParamInfo<SecondWindow>& info) {
                           return std::string(info.param.refused ? "ResumeYes" : "NoSettings");
                         });

// Killed with no chance to clean up on question 3 of a test that takes
// attempts up ("reprise oui"), Lyon and Quatre given;
// five minutes later by the wall clock the same login's next run offers the
// attempt with what is left of its 30 minutes, shows question 3 with its
// answers in the same order, and ends with the first answers kept: one
// attempt, one line, in the journal and in the report.
TEST(SettingsE2eTest, AnAttemptKilledMidTestIsTakenUpAgainstItsFirstDeadline) {
  ASSERT_EQ(0, ::access(kClock, X_OK)) << "no faketime: run scripts/setup.sh";
  Quiz quiz("reprise oui\r\n");
  std::string rows_before;
  {
    PtySession s(kClock, at_time(options(quiz, {"QUIZ", "/S", "/N"}), "2026-12-24 10:00:00"));
    start(s);
    choose(s, 1, "Lyon");
    choose(s, 2, "Quatre");
    choose(s, 3, "Noir", /*confirm=*/false);
    rows_before = answer_rows(s);
    // The program is faketime's child: it is the one killed.
    pid_t program = child_of(s.pid());
    ASSERT_GT(program, 0);
    ASSERT_EQ(0, ::kill(program, SIGKILL));
    s.wait_exit();
  }
  EXPECT_TRUE(quiz.lines().empty());

  PtySession s(kClock, at_time(options(quiz, {"QUIZ", "/S", "/N"}), "2026-12-24 10:05:00"));
  ASSERT_TRUE(s.wait_for_text("Reprendre votre test ? Il reste ")) << s.screen();
  std::string screen = s.screen();
  std::size_t at = screen.find("Il reste ") + 9;
  int minutes = 0, seconds = 0;
  ASSERT_EQ(2, std::sscanf(screen.c_str() + at, "%d:%d", &minutes, &seconds)) << screen;
  int left = minutes * 60 + seconds;
  // 30 minutes from the first start, less the five that went by.
  EXPECT_LE(left, 25 * 60);
  EXPECT_GE(left, 25 * 60 - 20);
  s.send(kEnterKey);
  ASSERT_TRUE(wait_question(s, 3));
  EXPECT_EQ(rows_before, answer_rows(s));
  ASSERT_TRUE(s.wait_for_text("Temps restant :  24:")) << s.screen();
  choose(s, 3, "Bleu");
  confirm_end(s);
  EXPECT_EQ(0, s.wait_exit());

  std::vector<std::vector<std::string>> lines = quiz.lines();
  ASSERT_EQ(1u, lines.size());
  const std::vector<std::string>& f = lines[0];
  ASSERT_EQ(18u, f.size());
  EXPECT_TRUE(f[0].starts_with("2026-12-24T10:00:0")) << f[0];
  EXPECT_TRUE(f[1].starts_with("2026-12-24T10:05:")) << f[1];
  EXPECT_EQ("confirme", f[6]);
  EXPECT_EQ("2 1 1", f[13]);
  EXPECT_EQ("30", f[14]);
  EXPECT_EQ("1", f[16]);
  auto [report, status] = run_command(KIZ_BINARY " --rapport " + quiz.dir.path() + "/QUIZ");
  EXPECT_EQ(0, status);
  EXPECT_NE(std::string::npos, report.find("Tentatives analysées : 1 ")) << report;
  for (const char* left_behind : {".ASW", ".en-cours"})
    for (const std::string& name : names_here()) EXPECT_FALSE(name.ends_with(left_behind)) << name;
}

// The teacher's title on the welcome screen, on the row under the greeting;
// a correction opened at a date: nothing at the end of the test before it,
// "kiz NOM --correction" says when it opens, and shows the attempt once
// the date has come (libfaketime sets the clock of each run).
TEST(TestSettingsE2eTest, TheTitleAndACorrectionOpenedAtItsDate) {
  Quiz quiz("titre Contr\xC3\xB4le de mars, 3e B\r\ncorrection apres 15/03/2027 18:00\r\n");
  {
    PtySession s(kClock, at_time(options(quiz, {"QUIZ", "/S", "/N"}), "2027-03-15 17:50:00"));
    ASSERT_TRUE(s.wait_for_text("Appuyer sur Entrée pour commencer")) << s.screen();
    EXPECT_TRUE(s.row(7).starts_with("│  Contrôle de mars, 3e B  ")) << s.screen();
    s.send(kEnterKey);
    choose(s, 1, "Lyon");
    choose(s, 2, "Quatre");
    choose(s, 3, "Bleu");
    confirm_end(s);
    EXPECT_EQ(0, s.wait_exit());
    EXPECT_EQ(std::string::npos, s.screen().find("Correction"));
  }
  {
    PtySession s(kClock, at_time(options(quiz, {"QUIZ", "--correction"}), "2027-03-15 17:55:00"));
    ASSERT_TRUE(s.wait_for_text("La correction de ce test sera ouverte le 15/03/2027 à 18:00."))
        << s.screen();
    int status = s.wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  }
  PtySession s(kClock, at_time(options(quiz, {"QUIZ", "--correction"}), "2027-03-15 18:05:00"));
  ASSERT_TRUE(s.wait_for_text(" Correction : question 1/3 ")) << s.screen();
  EXPECT_NE(std::string::npos, s.row(12).find("│►  2 )  Lyon")) << s.screen();
  EXPECT_NE(std::string::npos, s.screen().find("Votre réponse (►) est la 2 ; la bonne est la 1"));
  s.send(kEnterKey);
  ASSERT_TRUE(s.wait_for_text(" Correction : question 2/3 ")) << s.screen();
  EXPECT_NE(std::string::npos, s.screen().find("Votre réponse (►) est la bonne."));
  s.send("\x1B");
  EXPECT_EQ(0, s.wait_exit());
}

}  // namespace
}  // namespace kiz::e2e
