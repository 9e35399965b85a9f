// The end of a run, whatever ends it: the shell's prompt on a line of its
// own below the picture, on a window of 25 lines or of 24 (tmux's status
// line takes one), and the terminal given back as it was found, also when a
// fault kills the program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/console_testing.h"
#include "e2e/pty_harness.h"

namespace kiz::e2e {
namespace {

constexpr std::string_view kQuiz =
    "Une question\r\n"
    "~5\r\n"
    "\r\n"
    ";;La Terre tourne-t-elle ?\r\n"
    "#Oui\r\n"
    "#Non\r\n";

constexpr char kModesOff[] = "\x1B[<u\x1B[>4m";
constexpr char kResetLook[] = "\x1B[0m\x1B[?25h";

class Quiz {
 public:
  Quiz() {
    write_file_bytes(dir_.path() + "/Q.QST", kQuiz);
    auto [out, status] = run_command("cd '" + dir_.path() + "' && " KIZ_BINARY " Q /V");
    if (status != 0) ADD_FAILURE() << "verifier failed: " << out;
  }
  const std::string& path() const { return dir_.path(); }

 private:
  ScratchDir dir_;
};

// An interactive bash in a window of the given height, in the quiz's folder.
PtyOptions shell_options(const Quiz& quiz, int rows) {
  PtyOptions o;
  o.args = {"--norc", "--noprofile", "-i"};
  o.env = {"LANG=C.UTF-8", "TERM=xterm", "PS1=$ "};
  o.cwd = quiz.path();
  o.rows = rows;
  o.check_grid = false;  // the shell writes to the terminal too
  return o;
}

// Pumps until the shell's prompt stands alone at the start of the cursor's
// line, after the program has ended.
bool wait_for_prompt(PtySession& s) {
  for (int waited = 0; waited < 5000; waited += 20) {
    if (s.row(s.cursor_line()) == "$" && s.cursor_column() == 3) return true;
    s.pump(20);
  }
  return false;
}

// The line holding text, 0 when none does.
int line_of(const PtySession& s, const std::string& text, int rows) {
  for (int line = 1; line <= rows; ++line)
    if (s.row(line).find(text) != std::string::npos) return line;
  return 0;
}

class LeaveE2eTest : public testing::TestWithParam<int> {};

TEST_P(LeaveE2eTest, ThePromptComesBelowTheFarewell) {
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no /bin/bash";
  int rows = GetParam();
  Quiz quiz;
  PtySession s("/bin/bash", shell_options(quiz, rows));
  ASSERT_TRUE(s.wait_for_text("$")) << s.screen();
  s.send("clear; " KIZ_BINARY " Q\n");
  ASSERT_TRUE(s.wait_for_text("ou ESC pour Abandon.")) << s.screen();
  s.send("\x1B");
  ASSERT_TRUE(s.wait_for_text("A Bientôt ....")) << s.screen();
  ASSERT_TRUE(wait_for_prompt(s)) << s.screen();
  int farewell = line_of(s, "A Bientôt ....", rows);
  EXPECT_GT(farewell, 0) << s.screen();
  EXPECT_EQ(s.row(farewell), "A Bientôt ....") << s.screen();
  EXPECT_EQ(s.row(farewell - 1), "Merçi d'avoir utiliser  KIZ.EXE :") << s.screen();
  EXPECT_GT(s.cursor_line(), farewell) << s.screen();
  s.send("exit 0\n");
  EXPECT_EQ(s.wait_exit(), 0);
}

// Without a shell in between (bash adds a line of its own after a Ctrl+C,
// other shells do not): the cursor ends on the line after the question's
// hint, at its start.
TEST_P(LeaveE2eTest, CtrlCLeavesTheCursorBelowTheQuestion) {
  int rows = GetParam();
  Quiz quiz;
  PtyOptions o;
  o.args = {"Q"};
  o.cwd = quiz.path();
  o.rows = rows;
  PtySession s(KIZ_BINARY, o);
  ASSERT_TRUE(s.wait_for_text("Appuyer sur Entrée pour commencer")) << s.screen();
  s.send(kEnterKey);
  ASSERT_TRUE(s.wait_for_text("Touche ESC pour pointer")) << s.screen();
  s.pump(100);
  s.send("\x03");
  int status = s.wait_exit();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  int hint = line_of(s, "Touche ESC pour pointer une question difficile", rows);
  EXPECT_EQ(hint, rows == 25 ? 24 : 23) << s.screen();
  EXPECT_EQ(s.cursor_line(), hint + 1) << s.screen();
  EXPECT_EQ(s.cursor_column(), 1);
  EXPECT_EQ(s.row(s.cursor_line()), "") << s.screen();
  EXPECT_NE(line_of(s, "└───┘", rows), 0) << s.screen();
  // With no settings file nothing is kept to be taken up again.
  for (const auto& e : std::filesystem::directory_iterator(quiz.path()))
    EXPECT_TRUE(e.path().extension() != ".ASW" && e.path().extension() != ".en-cours") << e.path();
}

INSTANTIATE_TEST_SUITE_P(WindowLines, LeaveE2eTest, testing::Values(25, 24));

// A fault, or a signal that stands for one: the terminal cooked again, the
// keyboard modes popped and the cursor below the picture with the bytes of
// a normal end, then death by that very signal.
class FaultE2eTest : public testing::TestWithParam<int> {};

TEST_P(FaultE2eTest, LeavesACookedTerminalAndDiesOfIt) {
  // No core file in the test's folder.
  rlimit before{};
  getrlimit(RLIMIT_CORE, &before);
  rlimit none = before;
  none.rlim_cur = 0;
  setrlimit(RLIMIT_CORE, &none);
  Quiz quiz;
  PtyOptions o;
  o.args = {"Q"};
  o.cwd = quiz.path();
  o.extra_answer = "\x1B[?1u";  // kitty, whose keyboard modes must be popped again
  PtySession s(KIZ_BINARY, o);
  ASSERT_TRUE(s.wait_for_text("Appuyer sur Entrée pour commencer")) << s.screen();
  s.send(kEnterKey);
  ASSERT_TRUE(s.wait_for_text("Touche ESC pour pointer")) << s.screen();
  s.pump(100);
  ASSERT_FALSE(same_modes(s.termios_now(), s.termios_before()));
  std::size_t before_signal = s.output().size();
  s.kill(GetParam());
  int status = s.wait_exit();
  setrlimit(RLIMIT_CORE, &before);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), GetParam());
  EXPECT_TRUE(same_modes(s.termios_now(), s.termios_before()));
  EXPECT_EQ(s.output().substr(before_signal), std::string(kModesOff) + "\x1B[25H" + kResetLook);
  EXPECT_EQ(s.cursor_line(), 25);
  EXPECT_EQ(s.cursor_column(), 1);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultE2eTest,
                         testing::Values(SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

// A normal end sends the same bytes on its way out.
TEST(FaultE2eTest, ANormalEndLeavesWithTheSameBytes) {
  Quiz quiz;
  PtyOptions o;
  o.args = {"Q"};
  o.cwd = quiz.path();
  o.extra_answer = "\x1B[?1u";
  PtySession s(KIZ_BINARY, o);
  ASSERT_TRUE(s.wait_for_text("ou ESC pour Abandon.")) << s.screen();
  s.send(kEscapeKey);
  EXPECT_EQ(s.wait_exit(), 0);
  const std::string& out = s.output();
  std::string tail = std::string(kModesOff) + "\x1B[";
  std::size_t at = out.rfind(tail);
  ASSERT_NE(at, std::string::npos);
  EXPECT_TRUE(out.ends_with(kResetLook)) << out.substr(at);
  EXPECT_EQ(s.cursor_column(), 1);
  EXPECT_TRUE(same_modes(s.termios_now(), s.termios_before()));
}

}  // namespace
}  // namespace kiz::e2e
