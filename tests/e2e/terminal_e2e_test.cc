// The real console on a real pty: what the screen shows, what keys give,
// and the terminal put back after a signal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/console_testing.h"
#include "e2e/pty_harness.h"
#include "run/driver_testing.h"

namespace kiz::e2e {
namespace {

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

PtyOptions probe(std::vector<std::string> args, std::string lang = "LANG=C.UTF-8") {
  PtyOptions o;
  o.args = std::move(args);
  o.env = {lang, "TERM=xterm"};
  return o;
}

TEST(TerminalE2eTest, FrameComesOutInBoxCharactersAndFileTextStaysText) {
  PtySession s(KIZ_KEYPROBE, probe({"frame"}));
  ASSERT_TRUE(s.wait_for_text("file text")) << s.screen();
  EXPECT_EQ(s.row(5), "┌" + repeat("─", 78) + "┐");
  EXPECT_EQ(s.row(6), "│" + std::string(78, ' ') + "│");
  EXPECT_EQ(s.row(19), "└" + repeat("─", 78) + "┘");
  EXPECT_EQ(s.row(7), "│ Question ► café ←──" + std::string(58, ' ') + "│");
  // The ESC ] title, the clear and the cursor move of the file came out as
  // glyphs: the frame is still there and nothing moved to line 1.
  EXPECT_EQ(s.row(9), "│ ←]0;pwned•←[2J←[1;1Hfile text" + std::string(48, ' ') + "│");
  EXPECT_EQ(s.row(1), "");
  EXPECT_EQ(s.cell(5, 1).fg, 7);
  EXPECT_EQ(s.cell(5, 1).bg, 0);
  s.send("x");
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_TRUE(same_modes(s.termios_now(), s.termios_before()));
}

// A locale of its own in dir, made by localedef as the locales package makes
// them: one that names another character set than UTF-8. False when it
// cannot be made (no locale sources).
bool make_locale(const std::string& dir, const std::string& name, const std::string& charmap,
                 const std::string& source) {
  return run_command("localedef -i " + source + " -f " + charmap + " '" + dir + "/" + name +
                     "' >/dev/null 2>&1")
             .second == 0;
}

// Whether a byte 0x80-0x9F is in what the program wrote: a C1 control for a
// terminal in 8-bit mode, a broken character for a UTF-8 one.
std::string c1_bytes(const std::string& output) {
  std::string found;
  for (std::size_t i = 0; i < output.size(); ++i) {
    auto b = static_cast<unsigned char>(output[i]);
    if (b >= 0x80 && b <= 0x9F)
      found += "0x" + std::to_string(b) + " at " + std::to_string(i) + " ";
  }
  return found;
}

// A locale that names a character set of its own other than UTF-8 gets its
// letters in that set, and the frames in the terminal's line-drawing set, or
// in + - | where its terminfo entry has none (the screens and the report
// alike).
TEST(TerminalE2eTest, ALatin1LocaleGetsItsOwnLettersAndTheTerminalsLineDrawing) {
  ScratchDir locales;
  if (!make_locale(locales.path(), "fr_FR.ISO-8859-1", "ISO-8859-1", "fr_FR"))
    GTEST_SKIP() << "localedef cannot make fr_FR.ISO-8859-1 (package locales)";
  const struct {
    const char* term;
    std::string top, bottom, question, text;
  } cases[] = {
      {"xterm", "┌" + repeat("─", 78) + "┐", "└" + repeat("─", 78) + "┘",
       "│ Question > café <──" + std::string(58, ' ') + "│",
       "│ <]0;pwned*<[2J<[1;1Hfile text" + std::string(48, ' ') + "│"},
      {"dumb", "+" + std::string(78, '-') + "+", "+" + std::string(78, '-') + "+",
       "| Question > café <--" + std::string(58, ' ') + "|",
       "| <]0;pwned*<[2J<[1;1Hfile text" + std::string(48, ' ') + "|"},
      // SO and SI, in the set G1 that enacs names; its arrows are not the
      // emulator's: the frame alone is held to the screen.
      {"linux", "┌" + repeat("─", 78) + "┐", "└" + repeat("─", 78) + "┘", "", ""},
  };
  for (const auto& c : cases) {
    PtyOptions o = probe({"frame"}, "LANG=fr_FR.ISO-8859-1");
    o.env = {"LANG=fr_FR.ISO-8859-1", "LOCPATH=" + locales.path(), std::string("TERM=") + c.term};
    o.utf8 = false;
    o.latin1 = true;
    PtySession s(KIZ_KEYPROBE, o);
    ASSERT_TRUE(s.wait_for_text("file text")) << c.term << "\n" << s.screen();
    EXPECT_EQ(s.row(5), c.top) << c.term;
    EXPECT_EQ(s.row(19), c.bottom) << c.term;
    if (!c.question.empty()) {
      EXPECT_EQ(s.row(7), c.question) << c.term;
      EXPECT_EQ(s.row(9), c.text) << c.term;
    }
    EXPECT_EQ(s.row(1), "") << c.term;
    s.send("x");
    EXPECT_EQ(s.wait_exit(), 0) << c.term;
    EXPECT_EQ(c1_bytes(s.output()), "") << c.term;
    // The shell gets its terminal back outside the line-drawing set.
    const std::string& out = s.output();
    if (std::string(c.term) == "xterm") {
      ASSERT_NE(out.rfind("\x1B(0"), std::string::npos);
      EXPECT_GT(out.rfind("\x1B(B"), out.rfind("\x1B(0"));
    }
  }

  ScratchDir test;
  write_file_bytes("NOM.QST", "~5\r\n\r\n;;Deux et deux ?\r\n#4\r\n#5\r\n");
  ASSERT_EQ(run_command(KIZ_BINARY " NOM /V").second, 0);
  std::remove("NOM-resultats.csv");
  PtyOptions r;
  r.args = {"--rapport", "NOM"};
  r.cwd = test.path();
  r.env = {"LANG=fr_FR.ISO-8859-1", "LOCPATH=" + locales.path(), "TERM=xterm"};
  r.utf8 = false;
  r.latin1 = true;
  r.check_grid = false;
  PtySession report(KIZ_BINARY, r);
  EXPECT_EQ(report.wait_exit(), 256);
  EXPECT_NE(report.screen().find("personne n'a encore passé ce test."), std::string::npos)
      << report.screen();
  EXPECT_EQ(c1_bytes(report.output()), "");

  // kiz --help | less: the same letters, on a pipe.
  auto [help, status] = run_command("LANG=fr_FR.ISO-8859-1 LOCPATH='" + locales.path() +
                                    "' " KIZ_BINARY " --help | cat");
  EXPECT_EQ(status, 0);
  EXPECT_NE(help.find("(\xE0 utiliser seule)"), std::string::npos) << help;
  EXPECT_EQ(c1_bytes(help), "");
}

// A whole test in a Latin-1 locale, from the welcome screen to the best
// scores: not one byte 0x80-0x9F reaches the terminal, the frames are the
// terminal's line drawing, and a name typed in Latin-1 is stored in the
// scores file in the code page, as the DOS program stored it.
TEST(TerminalE2eTest, ALatin1CandidateTakesATestAndHisNameIsStoredAsTyped) {
  ScratchDir locales;
  if (!make_locale(locales.path(), "fr_FR.ISO-8859-1", "ISO-8859-1", "fr_FR"))
    GTEST_SKIP() << "localedef cannot make fr_FR.ISO-8859-1 (package locales)";
  ScratchDir test;
  const std::vector<BankQuestion> questions = numbered_questions(2);
  write_file_bytes("NOM.QST", question_file_bytes(30, questions));
  ASSERT_EQ(run_command(KIZ_BINARY " NOM /V >/dev/null").second, 0);
  PtyOptions o;
  o.args = {"NOM"};
  o.cwd = test.path();
  o.env = {"LANG=fr_FR.ISO-8859-1", "LOCPATH=" + locales.path(), "TERM=xterm"};
  o.utf8 = false;
  o.latin1 = true;
  PtySession s(KIZ_BINARY, o);
  ASSERT_TRUE(s.wait_for_text("Appuyer sur Entrée pour commencer")) << s.screen();
  s.send(kEnterKey);
  for (int q = 1; q <= 2; ++q) {
    const std::size_t answers = questions[q - 1].answers.size();
    ASSERT_TRUE(s.wait_for_text("Question No : " + std::to_string(q) + "/")) << s.screen();
    for (int k = 0; k < 50 && shown_answers(s, q).size() < answers; ++k) s.pump(10);
    ASSERT_EQ(shown_answers(s, q).size(), answers) << s.screen();
    if (q == 1) {
      EXPECT_NE(s.screen().find("┌──"), std::string::npos) << s.screen();
      EXPECT_NE(s.output().find("\x1B(0lqq"), std::string::npos);
    }
    s.send(std::string(1, shown_answers(s, q)[1]) + "\r");
  }
  ASSERT_TRUE(s.wait_for_text("le numéro de la question à revoir :")) << s.screen();
  s.send(kEnterKey);
  ASSERT_TRUE(s.wait_for_text("et quitter le programme")) << s.screen();
  s.send(kCtrlEnterKey);
  ASSERT_TRUE(s.wait_for_text("Entrez votre Nom (20 c) :")) << s.screen();
  s.send("J\xE9r\xF4me \xC9LODIE");
  ASSERT_TRUE(s.wait_for_text("Jérôme ÉLODIE")) << s.screen();
  s.send(kEnterKey);
  ASSERT_TRUE(s.wait_for_text("Appuyer sur une touche pour Quitter")) << s.screen();
  s.send("x");
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_NE(read_file_bytes("NOM.SCO").find("J\x82r\x93me \x90LODIE"), std::string::npos)
      << read_file_bytes("NOM.SCO");
  EXPECT_EQ(c1_bytes(s.output()), "");
}

// UTF-8 where the locale says nothing of the terminal: none at all (env -i,
// su -), C or POSIX, or one the system lacks (LANG=fr_FR.UTF-8 brought by
// ssh to a host that only has C.UTF-8): frames, not code page bytes, on the
// screens and in the report.
TEST(TerminalE2eTest, NoLocaleOrAMissingOneGetsUtf8) {
  ScratchDir empty;  // a locale folder without a single locale
  ScratchDir test;
  write_file_bytes("NOM.QST", "~5\r\n\r\n;;Deux et deux ?\r\n#4\r\n#5\r\n");
  ASSERT_EQ(run_command(KIZ_BINARY " NOM /V").second, 0);
  std::remove("NOM-resultats.csv");
  const std::vector<std::vector<std::string>> environments = {
      {},
      {"LANG=fr_FR.UTF-8", "LOCPATH=" + empty.path(), "TERM=xterm"},
      {"LC_ALL=fr_FR.UTF-8", "LOCPATH=" + empty.path(), "TERM=xterm"},
      {"LANG=C", "TERM=xterm"},
      {"LC_ALL=POSIX", "TERM=xterm"},
  };
  for (const auto& env : environments) {
    std::string name = env.empty() ? "(none)" : env[0];
    PtyOptions o = probe({"frame"});
    o.env = env;
    PtySession s(KIZ_KEYPROBE, o);
    ASSERT_TRUE(s.wait_for_text("file text")) << name << "\n" << s.screen();
    EXPECT_EQ(s.row(5), "┌" + repeat("─", 78) + "┐") << name;
    EXPECT_EQ(s.row(7), "│ Question ► café ←──" + std::string(58, ' ') + "│") << name;
    s.send("x");
    EXPECT_EQ(s.wait_exit(), 0) << name;

    PtyOptions r;
    r.args = {"--rapport", "NOM"};
    r.cwd = test.path();
    r.env = env;
    r.check_grid = false;
    PtySession report(KIZ_BINARY, r);
    EXPECT_EQ(report.wait_exit(), 256) << name;
    EXPECT_NE(report.screen().find("personne n'a encore passé ce test."), std::string::npos)
        << name << "\n"
        << report.screen();
  }
}

TEST(TerminalE2eTest, KeysGiveTheirCodes) {
  PtySession s(KIZ_KEYPROBE, probe({"keys"}));
  // libvterm answers the device attributes only: no distinct Ctrl+Enter.
  ASSERT_TRUE(s.wait_for_text("ready 0")) << s.screen();
  EXPECT_EQ(s.termios_now().c_lflag & (ICANON | ECHO), 0u);
  struct {
    std::string keys;
    std::string codes;
  } const kKeys[] = {
      {"\x1B", "27 "},
      {"\r", "13 "},
      {"\n", "10 "},
      {"\x1B[A", "0 72 "},
      {"\x1BOB", "0 80 "},
      {"\x1BOP", "0 59 "},
      {"\xC3\xA9", "130 "},
      {"\x1B[13;5u", "10 "},
      {"\x1B[27;5;13~", "10 "},
      {"\x1B[?1u\x1B[?62c", ""},  // late terminal answers are not keys
      {"q", "113 "},
  };
  std::string expected;
  for (const auto& k : kKeys) {
    s.send(k.keys);
    expected += k.codes;
    ASSERT_TRUE(s.wait_for_text(expected.substr(0, expected.size() - 1), 3000))
        << "after " << k.codes << "\n"
        << s.screen();
    s.pump(k.codes.empty() ? 100 : 0);
  }
  EXPECT_EQ(s.row(2) + " ", expected);
  EXPECT_EQ(s.wait_exit(), 0);
  // Both keyboard modes asked for at the start and taken back at the end.
  EXPECT_EQ(s.output().find("\x1B[>1u\x1B[>4;1m"), 0u);
  EXPECT_NE(s.output().find("bye\r\n\x1B[<u\x1B[>4m\x1B[0m\x1B[?25h"), std::string::npos);
  EXPECT_TRUE(same_modes(s.termios_now(), s.termios_before()));
}

TEST(TerminalE2eTest, CtrlEnterIsReportedDistinctWhereTheTerminalSaysSo) {
  for (std::string answer : {"\x1B[?1u", "\x1B[>4;1m"}) {
    PtyOptions o = probe({"keys"});
    o.extra_answer = answer;
    PtySession s(KIZ_KEYPROBE, o);
    ASSERT_TRUE(s.wait_for_text("ready 1")) << s.screen();
    s.send("q");
    EXPECT_EQ(s.wait_exit(), 0);
  }
}

TEST(TerminalE2eTest, SignalInAKeyWaitRestoresTheTerminalAndRemovesTheFile) {
  for (int sig : {SIGTERM, SIGHUP}) {
    ScratchDir dir;
    PtyOptions o = probe({"keys", "12345.ASW"});
    o.cwd = dir.path();
    PtySession s(KIZ_KEYPROBE, o);
    ASSERT_TRUE(s.wait_for_text("ready")) << s.screen();
    struct stat st;
    ASSERT_EQ(stat((dir.path() + "/12345.ASW").c_str(), &st), 0);
    ASSERT_FALSE(same_modes(s.termios_now(), s.termios_before()));
    s.kill(sig);
    int status = s.wait_exit();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_TRUE(same_modes(s.termios_now(), s.termios_before())) << "signal " << sig;
    EXPECT_NE(stat((dir.path() + "/12345.ASW").c_str(), &st), 0) << "signal " << sig;
  }
}

TEST(TerminalE2eTest, CtrlCEndsTheRunCleanlyWithOrWithoutTheKittyProtocol) {
  for (std::string keys : {"\x03", "\x1B[99;5u"}) {
    PtySession s(KIZ_KEYPROBE, probe({"keys"}));
    ASSERT_TRUE(s.wait_for_text("ready")) << s.screen();
    s.send(keys);
    int status = s.wait_exit();
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_TRUE(same_modes(s.termios_now(), s.termios_before()));
  }
}

TEST(TerminalE2eTest, LineIsEchoedCorrectedAndBounded) {
  PtySession s(KIZ_KEYPROBE, probe({"line"}));
  ASSERT_TRUE(s.wait_for_text(">")) << s.screen();
  s.send(
      "ab\x7F"
      "c\x1B[Ad\xC3\xA9\x01"
      "fgh");
  ASSERT_TRUE(s.wait_for_text("> acdéf")) << s.screen();
  s.send("\r");
  ASSERT_TRUE(s.wait_for_text("[acdéf]")) << s.screen();
  EXPECT_EQ(s.row(1), "> acdéf");
  s.send("x");
  EXPECT_EQ(s.wait_exit(), 0);
}

// Under a shell with job control, as a candidate would run it: Ctrl+Z takes
// the keyboard modes back before the stop, fg brings them and raw mode back.
TEST(TerminalE2eTest, SuspendGivesTheTerminalBackAndResumeTakesItAgain) {
  if (access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no /bin/bash";
  PtyOptions o;
  o.args = {"--norc", "--noprofile", "-i"};
  o.env = {"LANG=C.UTF-8", "TERM=xterm", "PS1=$ "};
  o.check_grid = false;
  PtySession s("/bin/bash", o);
  ASSERT_TRUE(s.wait_for_text("$")) << s.screen();
  s.send(KIZ_KEYPROBE " keys\n");
  ASSERT_TRUE(s.wait_for_text("ready")) << s.screen();
  s.send("\x1A");
  ASSERT_TRUE(s.wait_for_text("Stopped")) << s.screen();
  std::size_t ready = s.output().find("ready");
  std::size_t stopped = s.output().find("Stopped");
  EXPECT_NE(s.output().substr(ready, stopped - ready).find("\x1B[<u\x1B[>4m\x1B[0m"),
            std::string::npos);
  s.send("fg\n");
  s.pump(300);
  s.send("a");  // read at once, without echo: raw mode again
  ASSERT_TRUE(s.wait_for_text("97")) << s.screen();
  EXPECT_EQ(s.output().find("a97"), std::string::npos);
  EXPECT_NE(s.output().find("\x1B[>1u\x1B[>4;1m", stopped), std::string::npos);
  s.send("q");
  ASSERT_TRUE(s.wait_for_text("bye")) << s.screen();
  s.send("exit\n");
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST(TerminalE2eTest, SmallWindowWaitsForTheWindowToGrowOrAKey) {
  for (bool grow : {true, false}) {
    PtyOptions o = probe({"size"});
    o.rows = 20;
    o.cols = 70;
    PtySession s(KIZ_KEYPROBE, o);
    ASSERT_TRUE(s.wait_for_text("Agrandissez la fenêtre à 80 colonnes")) << s.screen();
    s.pump(100);
    EXPECT_EQ(s.screen().find("size ok"), std::string::npos);
    if (grow) {
      s.resize(25, 80);
    } else {
      s.send("y");
    }
    ASSERT_TRUE(s.wait_for_text("size ok")) << s.screen();
    s.send("x");
    EXPECT_EQ(s.wait_exit(), 0);
  }
}

// However narrow the window, from 20 columns on, the notice breaks between
// words.
TEST(TerminalE2eTest, TheSmallWindowNoticeBreaksBetweenWords) {
  const std::string notice =
      "Agrandissez la fenêtre à 80 colonnes sur 24 lignes au moins, ou appuyez sur une touche.";
  for (int cols : {20, 27, 33, 60, 79}) {
    PtyOptions o = probe({"size"});
    o.rows = 20;
    o.cols = cols;
    PtySession s(KIZ_KEYPROBE, o);
    ASSERT_TRUE(s.wait_for_text("touche.")) << cols << "\n" << s.screen();
    std::string joined;
    for (int line = 1; line <= 20 && !s.row(line).empty(); ++line)
      joined += (joined.empty() ? "" : " ") + s.row(line);
    EXPECT_EQ(joined, notice) << cols << "\n" << s.screen();
    s.send("y");
    ASSERT_TRUE(s.wait_for_text("size ok")) << s.screen();
    s.send("x");
    EXPECT_EQ(s.wait_exit(), 0);
  }
}

TEST(TerminalE2eTest, PipedInputIsDecodedAndItsEndEndsTheRun) {
  std::string command =
      "printf '\\033[Aab\\303\\251\\033' | env -u LC_ALL LANG=C.UTF-8 " KIZ_KEYPROBE " keys";
  FILE* f = popen(command.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string out;
  char buf[256];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  EXPECT_EQ(pclose(f), 0);
  EXPECT_EQ(out, "ready 1\n0 72 97 98 130 27 ");
}

}  // namespace
}  // namespace kiz::e2e
