// The picture on the terminal as the program keeps it: DOS colours on any
// terminal, and the whole screen back after another program wrote over it,
// a stop and go on, or a window made too small and large again.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/console_testing.h"
#include "e2e/pty_harness.h"

namespace kiz::e2e {
namespace {

constexpr std::string_view kQuiz =
    "Deux questions\r\n"
    "~5\r\n"
    "\r\n"
    ";;La Terre tourne-t-elle ?\r\n"
    "#Oui\r\n"
    "#Non\r\n"
    "\r\n"
    ";;La Lune est-elle un satellite ?\r\n"
    "#Oui\r\n"
    "#Non\r\n";

class Quiz {
 public:
  Quiz() {
    write_file_bytes(dir_.path() + "/Q.QST", kQuiz);
    std::string command = "cd '" + dir_.path() + "' && " KIZ_BINARY " Q /V >/dev/null";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "verifier failed";
  }
  const std::string& path() const { return dir_.path(); }

 private:
  ScratchDir dir_;
};

PtyOptions run_options(const Quiz& quiz) {
  PtyOptions o;
  o.args = {"Q"};
  o.cwd = quiz.path();
  return o;
}

// The letter of the answer "Oui" on the question screen.
char letter_of_yes(const PtySession& s) {
  for (int line = 11; line <= 15; ++line) {
    std::string r = s.row(line);
    std::size_t at = r.find(" )  Oui ");
    if (at != std::string::npos && at > 0) return r[at - 1];
  }
  return '?';
}

bool on_question(PtySession& s, int n) {
  return s.wait_for_text(" Question No : " + std::to_string(n) + "/2 ") &&
         s.wait_for_text("Touche ESC pour pointer");
}

// Takes a run from its welcome screen to the first question with its
// countdown drawn.
void go_to_first_question(PtySession& s) {
  ASSERT_TRUE(s.wait_for_text("Appuyer sur Entrée pour commencer")) << s.screen();
  s.send(kEnterKey);
  ASSERT_TRUE(on_question(s, 1)) << s.screen();
  ASSERT_TRUE(s.wait_for_text("Temps restant :")) << s.screen();
}

// Every cell but the digits of the countdown (line 20, from column 72).
struct Picture {
  std::vector<CellLook> cells;
  int cursor_line = 0;
  int cursor_column = 0;
};

Picture picture(const PtySession& s) {
  Picture p;
  for (int line = 1; line <= 25; ++line)
    for (int column = 1; column <= 80; ++column)
      p.cells.push_back(line == 20 && column >= 72 ? CellLook{} : s.cell(line, column));
  p.cursor_line = s.cursor_line();
  p.cursor_column = s.cursor_column();
  return p;
}

// "" when both pictures are the same, else the first cell that differs.
std::string difference(const Picture& a, const Picture& b) {
  for (std::size_t i = 0; i < a.cells.size(); ++i) {
    const CellLook &x = a.cells[i], &y = b.cells[i];
    if (x.text != y.text || x.fg != y.fg || x.bg != y.bg || x.bold != y.bold ||
        x.blink != y.blink || x.reverse != y.reverse)
      return "line " + std::to_string(i / 80 + 1) + " column " + std::to_string(i % 80 + 1) +
             ": '" + x.text + "' " + std::to_string(x.fg) + "/" + std::to_string(x.bg) +
             " against '" + y.text + "' " + std::to_string(y.fg) + "/" + std::to_string(y.bg);
  }
  if (a.cursor_line != b.cursor_line || a.cursor_column != b.cursor_column) return "the cursor";
  return "";
}

// Pumps until the terminal shows the picture again; the difference left.
std::string wait_for_picture(PtySession& s, const Picture& want, int timeout_ms = 3000) {
  std::string diff;
  for (int waited = 0; waited <= timeout_ms; waited += 20) {
    diff = difference(picture(s), want);
    if (diff.empty()) return diff;
    s.pump(20);
  }
  return diff;
}

// Every cell in the default text colours of DOS, light grey on black,
// whatever the terminal's own colours; "" or the first cell that is not.
std::string not_in_dos_colours(const PtySession& s) {
  for (int line = 1; line <= 25; ++line) {
    for (int column = 1; column <= 80; ++column) {
      CellLook c = s.cell(line, column);
      if (c.fg != 7 || c.bg != 0 || c.reverse)
        return "line " + std::to_string(line) + " column " + std::to_string(column) + " '" +
               c.text + "': " + std::to_string(c.fg) + "/" + std::to_string(c.bg) + "\n" +
               s.screen();
    }
  }
  return "";
}

// xterm clears in the colours in force (bce); vt100 does not, and gets its
// blanks drawn.
class LightTerminalE2eTest : public testing::TestWithParam<const char*> {};

TEST_P(LightTerminalE2eTest, ShowsTheQuestionSummaryAndNamePromptInDosColours) {
  Quiz quiz;
  PtyOptions o = run_options(quiz);
  o.light = true;
  o.env = {"LANG=C.UTF-8", GetParam()};
  PtySession s(KIZ_BINARY, o);
  ASSERT_NO_FATAL_FAILURE(go_to_first_question(s));
  EXPECT_EQ(not_in_dos_colours(s), "");
  for (int n = 1; n <= 2; ++n) {
    ASSERT_TRUE(on_question(s, n)) << s.screen();
    char yes = letter_of_yes(s);
    s.send(std::string(1, yes));
    ASSERT_TRUE(s.wait_for_text(std::string("►") + yes + "◄")) << s.screen();
    s.pump(50);
    EXPECT_EQ(not_in_dos_colours(s), "") << "question " << n << " with its letter chosen";
    s.send(kEnterKey);
  }
  ASSERT_TRUE(s.wait_for_text("choisissez le numéro de la question à revoir :")) << s.screen();
  s.pump(50);
  EXPECT_EQ(not_in_dos_colours(s), "") << "summary";
  s.send(kEnterKey);
  ASSERT_TRUE(s.wait_for_text("Tapez CTRL + J pour afficher les résultats")) << s.screen();
  s.pump(50);
  EXPECT_EQ(not_in_dos_colours(s), "") << "end prompt";
  s.send(kCtrlJKey);
  ASSERT_TRUE(s.wait_for_text("Entrez votre Nom (20 c) :")) << s.screen();
  s.pump(50);
  EXPECT_EQ(not_in_dos_colours(s), "") << "name prompt";
  s.send("Alice\r");
  ASSERT_TRUE(s.wait_for_text("Appuyer sur une touche pour Quitter")) << s.screen();
  s.send("x");
  ASSERT_TRUE(s.wait_for_text("A Bientôt ....")) << s.screen();
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(s.grid_log_mismatch(), "");
  EXPECT_GT(s.grids_checked(), 10);
}

INSTANTIATE_TEST_SUITE_P(BackColourEraseOrNot, LightTerminalE2eTest,
                         testing::Values("TERM=xterm", "TERM=vt100"));

// Another program writes over the screen; Ctrl+L brings it back, and is no
// answer.
TEST(ScreenE2eTest, CtrlLDrawsTheWholeScreenAgainAndIsNoKey) {
  Quiz quiz;
  PtySession s(KIZ_BINARY, run_options(quiz));
  ASSERT_NO_FATAL_FAILURE(go_to_first_question(s));
  s.pump(100);
  Picture before = picture(s);
  s.scribble("\x1B[0m\x1B[2J\x1B[3;1HBroadcast message from root\r\n\x1B[7mgoing down\x1B[0m");
  ASSERT_NE(difference(picture(s), before), "");
  s.send("\x0C");
  EXPECT_EQ(wait_for_picture(s, before), "");
  EXPECT_EQ(s.screen().find("►"), std::string::npos) << "no answer was chosen";
  // Under the kitty keyboard protocol too.
  s.scribble("\x1B[12;1Hstray");
  s.send("\x1B[108;5u");
  EXPECT_EQ(wait_for_picture(s, before), "");
  EXPECT_EQ(s.screen().find("►"), std::string::npos);
}

// The tutorial's first step takes any key: Ctrl+L redraws it and is none.
TEST(ScreenE2eTest, CtrlLIsNoKeyOfTheTutorial) {
  PtyOptions o;
  o.args = {"/U"};
  PtySession s(KIZ_BINARY, o);
  ASSERT_TRUE(s.wait_for_text("Ici commence l'explication de ce test")) << s.screen();
  s.pump(100);
  Picture before = picture(s);
  s.scribble("\x1B[2J");
  s.send("\x0C");
  EXPECT_EQ(wait_for_picture(s, before), "");
  s.pump(300);
  EXPECT_EQ(s.screen().find("L'écran suivant simule"), std::string::npos) << s.screen();
  s.send(kEnterKey);
  EXPECT_TRUE(s.wait_for_text("L'écran suivant simule")) << s.screen();
  s.kill(SIGHUP);
}

// kill -STOP and -CONT, as a job control shell or a debugger does it.
TEST(ScreenE2eTest, ContinueDrawsTheWholeScreenAgain) {
  Quiz quiz;
  PtySession s(KIZ_BINARY, run_options(quiz));
  ASSERT_NO_FATAL_FAILURE(go_to_first_question(s));
  s.pump(100);
  Picture before = picture(s);
  s.kill(SIGSTOP);
  s.pump(50);
  s.scribble("\x1B[2J\x1B[1;1H$ ");
  s.kill(SIGCONT);
  EXPECT_EQ(wait_for_picture(s, before), "");
}

// Ctrl+Z and fg under a shell with job control, as a candidate would: the
// shell's lines are gone and the question is whole again.
TEST(ScreenE2eTest, SuspendAndFgUnderAShellEndOnTheSameScreen) {
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no /bin/bash";
  Quiz quiz;
  PtyOptions o;
  o.args = {"--norc", "--noprofile", "-i"};
  o.env = {"LANG=C.UTF-8", "TERM=xterm", "PS1=$ "};
  o.cwd = quiz.path();
  o.check_grid = false;  // the shell writes to the terminal too
  PtySession s("/bin/bash", o);
  ASSERT_TRUE(s.wait_for_text("$")) << s.screen();
  s.send(KIZ_BINARY " Q\n");
  ASSERT_TRUE(s.wait_for_text("Appuyer sur Entrée pour commencer")) << s.screen();
  s.send(kEnterKey);
  ASSERT_TRUE(on_question(s, 1)) << s.screen();
  char yes = letter_of_yes(s);
  s.send(std::string(1, yes));
  ASSERT_TRUE(s.wait_for_text(std::string("►") + yes + "◄")) << s.screen();
  s.pump(100);
  Picture before = picture(s);
  s.send("\x1A");
  ASSERT_TRUE(s.wait_for_text("Stopped")) << s.screen();
  s.send("fg\n");
  EXPECT_EQ(wait_for_picture(s, before), "") << s.screen();
  EXPECT_EQ(s.screen().find("Stopped"), std::string::npos) << s.screen();
  // The run goes on where it was.
  s.send(kEnterKey);
  ASSERT_TRUE(on_question(s, 2)) << s.screen();
  s.kill(SIGHUP);
}

// While a question waits, the cursor rests in the lower right corner, also
// once the countdown has drawn its digits beside the boxes.
TEST(ScreenE2eTest, TheCursorRestsInTheCornerWhileAQuestionWaits) {
  Quiz quiz;
  PtySession s(KIZ_BINARY, run_options(quiz));
  ASSERT_NO_FATAL_FAILURE(go_to_first_question(s));
  for (int tick = 0; tick < 2; ++tick) {
    std::string time = s.row(20);
    for (int waited = 0; waited < 3000 && s.row(20) == time; waited += 10) s.pump(10);
    ASSERT_NE(s.row(20), time) << "no tick";
    s.pump(50);
    EXPECT_EQ(s.cursor_line(), 24) << s.row(20);
    EXPECT_EQ(s.cursor_column(), 78) << s.row(20);
  }
  // And after a letter chosen.
  s.send(std::string(1, letter_of_yes(s)));
  ASSERT_TRUE(s.wait_for_text("◄")) << s.screen();
  s.pump(50);
  EXPECT_EQ(s.cursor_line(), 24);
  EXPECT_EQ(s.cursor_column(), 78);
}

// A window made smaller than 80x24 shows the notice while the countdown goes
// on; back to 80x25 it shows the same screen, the countdown further on.
TEST(ScreenE2eTest, WindowTooSmallShowsTheNoticeThenTheSameScreen) {
  Quiz quiz;
  PtySession s(KIZ_BINARY, run_options(quiz));
  ASSERT_NO_FATAL_FAILURE(go_to_first_question(s));
  s.pump(100);
  Picture before = picture(s);
  std::string time_before = s.row(20);
  s.resize(20, 60);
  ASSERT_TRUE(s.wait_for_text("Agrandissez la fenêtre")) << s.screen();
  EXPECT_EQ(s.screen().find("Question No"), std::string::npos) << s.screen();
  s.pump(1300);
  EXPECT_EQ(s.screen().find("Temps restant"), std::string::npos) << s.screen();
  s.resize(25, 80);
  EXPECT_EQ(wait_for_picture(s, before), "") << s.screen();
  EXPECT_NE(s.row(20), time_before) << "the countdown went on meanwhile";
  EXPECT_EQ(s.screen().find("Agrandissez"), std::string::npos) << s.screen();
  // A key while the notice is up says to go on in the small window: taken,
  // not an answer.
  s.resize(20, 70);
  ASSERT_TRUE(s.wait_for_text("Agrandissez la fenêtre")) << s.screen();
  s.send("A");
  ASSERT_TRUE(s.wait_for_text("Question No")) << s.screen();
  s.resize(25, 80);
  EXPECT_EQ(wait_for_picture(s, before), "") << s.screen();
}

}  // namespace
}  // namespace kiz::e2e
