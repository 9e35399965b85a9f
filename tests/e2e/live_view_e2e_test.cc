// The teacher's live view, kiz --suivi, in a terminal of its own beside real
// runs of the test in theirs: each state shows as it happens, within the
// seconds the view promises.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/console_testing.h"
#include "e2e/pty_harness.h"
#include "e2e/quiz_fixture.h"
#include "results/journal.h"

namespace kiz::e2e {
namespace {

struct Quiz {
  ScratchDir dir;
  explicit Quiz(const std::string& options) {
    write_file_bytes("QUIZ.QST", three_question_quiz(30));
    if (!options.empty()) write_file_bytes("QUIZ.OPT", options);
    auto [out, status] = run_command(KIZ_BINARY " QUIZ /V");
    EXPECT_EQ(0, status) << out;
  }
};

PtyOptions options(const Quiz& quiz, std::vector<std::string> args) {
  PtyOptions o;
  o.args = std::move(args);
  o.cwd = quiz.dir.path();
  o.extra_answer = "\x1B[>4;1m";  // xterm with modifyOtherKeys: Ctrl+Enter is its own key
  return o;
}

char letter_of(const PtySession& s, const std::string& text) {
  for (int line = 11; line <= 15; ++line) {
    std::string r = s.row(line);
    std::size_t at = r.find(" )  " + text);
    if (at != std::string::npos && at > 0) return r[at - 1];
  }
  return '?';
}

void choose(PtySession& s, int n, const std::string& text) {
  ASSERT_TRUE(s.wait_for_text(" Question No : " + std::to_string(n) + "/3 ")) << s.screen();
  ASSERT_TRUE(s.wait_for_text("Touche ESC pour pointer")) << s.screen();
  char letter = letter_of(s, text);
  ASSERT_NE('?', letter) << text << "\n" << s.screen();
  s.send(std::string(1, letter));
  ASSERT_TRUE(s.wait_for_text(std::string("►") + letter + "◄")) << s.screen();
  s.send(kEnterKey);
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

// Once line of the view says text: the heading's counts name the states
// too, so a row is looked at alone.
::testing::AssertionResult line_says(PtySession& view, int line, const std::string& text,
                                     int timeout_ms = 5000) {
  for (int waited = 0; waited <= timeout_ms; waited += 50) {
    if (view.row(line).find(text) != std::string::npos) return ::testing::AssertionSuccess();
    view.pump(50);
  }
  return ::testing::AssertionFailure() << "no \"" << text << "\" on line " << line << "\n"
                                       << view.screen();
}

::testing::AssertionResult row_says(PtySession& view, const std::string& text,
                                    int timeout_ms = 5000) {
  return line_says(view, 5, text, timeout_ms);
}

// One login in a folder that keeps its attempts ("reprise oui"): under
// way, on question 3, stopped, killed and waiting to be taken up, then taken
// up and finished with its score.
TEST(LiveViewE2eTest, EachStateOfAnAttemptShowsAsItHappens) {
  Quiz quiz("reprise oui\r\n");
  PtySession view(KIZ_BINARY, options(quiz, {"--suivi", "QUIZ"}));
  ASSERT_TRUE(line_says(view, 1, "KIZ.EXE : suivi du test QUIZ"));
  ASSERT_TRUE(line_says(view, 12, "Aucune tentative aujourd'hui."));
  const std::string login = current_identity().user.substr(0, 8);
  {
    PtySession run(KIZ_BINARY, options(quiz, {"QUIZ", "/S", "/N"}));
    start(run);
    ASSERT_TRUE(row_says(view, "1/3"));
    EXPECT_TRUE(view.row(5).starts_with(login)) << view.screen();
    EXPECT_NE(std::string::npos, view.row(5).find("en cours")) << view.screen();
    EXPECT_NE(std::string::npos, view.row(2).find("en cours 1")) << view.screen();
    choose(run, 1, "Lyon");
    choose(run, 2, "Quatre");
    ASSERT_TRUE(run.wait_for_text(" Question No : 3/3 ")) << run.screen();
    ASSERT_TRUE(row_says(view, "3/3"));
    EXPECT_NE(std::string::npos, view.row(5).find("2 rép.")) << view.screen();
    EXPECT_NE(std::string::npos, view.row(5).find(" 29:")) << view.screen();
    run.kill(SIGSTOP);
    ASSERT_TRUE(row_says(view, "arrêté", 15000));
    EXPECT_NE(std::string::npos, view.row(2).find("arrêtés 1")) << view.screen();
    run.kill(SIGKILL);
    ASSERT_TRUE(row_says(view, "à reprendre"));
    run.wait_exit();
  }
  PtySession again(KIZ_BINARY, options(quiz, {"QUIZ", "/S", "/N"}));
  ASSERT_TRUE(again.wait_for_text("Reprendre votre test ?")) << again.screen();
  again.send(kEnterKey);
  ASSERT_TRUE(row_says(view, "en cours"));
  choose(again, 3, "Bleu");
  confirm_end(again);
  EXPECT_EQ(0, again.wait_exit());
  // Lyon, Quatre, Bleu: two good answers of three, under the 80 % to pass.
  ASSERT_TRUE(row_says(view, "terminé"));
  EXPECT_NE(std::string::npos, view.row(5).find("67 % échoué")) << view.screen();
  EXPECT_NE(std::string::npos, view.row(5).find("3 rép.")) << view.screen();
  view.send("q");
  EXPECT_EQ(0, view.wait_exit());
}

// The teacher's two actions on a real run beside the view: five more
// minutes on its countdown and in the journal, then the end, told to the
// candidate before the results of a time-out.
TEST(LiveViewE2eTest, TheTeacherGivesTimeThenEndsTheAttempt) {
  Quiz quiz("reprise oui\r\n");
  PtySession view(KIZ_BINARY, options(quiz, {"--suivi", "QUIZ"}));
  ASSERT_TRUE(line_says(view, 12, "Aucune tentative aujourd'hui."));
  PtySession run(KIZ_BINARY, options(quiz, {"QUIZ", "/S", "/N"}));
  start(run);
  ASSERT_TRUE(row_says(view, "1/3"));
  ASSERT_TRUE(run.wait_for_text("Temps restant :  29:")) << run.screen();
  view.send("+");
  ASSERT_TRUE(line_says(view, 24, "5 minutes de plus."));
  ASSERT_TRUE(run.wait_for_text("Temps restant :  34:", 3000)) << run.screen();
  ASSERT_TRUE(row_says(view, " 34:"));
  view.send("F");
  ASSERT_TRUE(line_says(view, 24, "Terminer le test de"));
  view.send("O");
  ASSERT_TRUE(run.wait_for_text("Le professeur a terminé votre test.", 3000)) << run.screen();
  run.send(kEnterKey);
  ASSERT_TRUE(run.wait_for_text("Votre Score est de")) << run.screen();
  EXPECT_EQ(0, run.wait_exit());
  std::string journal = read_file_bytes(quiz.dir.path() + "/QUIZ-resultats.csv");
  std::optional<std::vector<std::string>> line = csv_fields(
      journal.substr(journal.find("\r\n") + 2, journal.rfind("\r\n") - journal.find("\r\n") - 2));
  ASSERT_TRUE(line) << journal;
  EXPECT_EQ("temps", (*line)[6]) << journal;
  EXPECT_EQ("35", (*line)[14]) << journal;
  ASSERT_TRUE(row_says(view, "temps écoulé"));
  view.send("q");
  EXPECT_EQ(0, view.wait_exit());
}

// A plain folder with no settings keeps no attempt: the view shows each
// run from its answer file, and ended ones from the journal.
TEST(LiveViewE2eTest, APlainFolderShowsEachRunOfOneLogin) {
  Quiz quiz("");
  PtySession view(KIZ_BINARY, options(quiz, {"--suivi", "QUIZ"}));
  ASSERT_TRUE(line_says(view, 12, "Aucune tentative aujourd'hui."));
  PtySession first(KIZ_BINARY, options(quiz, {"QUIZ", "/S", "/N"}));
  PtySession second(KIZ_BINARY, options(quiz, {"QUIZ", "/S", "/N"}));
  start(first);
  start(second);
  ASSERT_TRUE(line_says(view, 2, "en cours 2"));
  choose(first, 1, "Paris");
  ASSERT_TRUE(view.wait_for_text("1 rép.")) << view.screen();
  choose(first, 2, "Quatre");
  choose(first, 3, "Bleu");
  confirm_end(first);
  EXPECT_EQ(0, first.wait_exit());
  ASSERT_TRUE(view.wait_for_text("100 % réussi")) << view.screen();
  second.kill(SIGKILL);
  second.wait_exit();
  ASSERT_TRUE(line_says(view, 2, "interrompus 1"));
  EXPECT_NE(std::string::npos, view.row(2).find("en cours 0")) << view.screen();
  view.send(kEscapeKey);
  EXPECT_EQ(0, view.wait_exit());
}

}  // namespace
}  // namespace kiz::e2e
