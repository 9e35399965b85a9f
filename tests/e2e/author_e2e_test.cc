// The author's road with the real binary: a question file written in a
// UTF-8 editor checked by /V and taken as a test, and the example of /X
// saved as a question file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>

#include "core/console_testing.h"
#include "e2e/pty_harness.h"

namespace kiz::e2e {
namespace {

namespace fs = std::filesystem;

// As a Linux editor saves it: a byte-order mark, CR LF in the first part and
// LF alone in the second, the typography of a French keyboard.
constexpr std::string_view kUtf8Quiz =
    "\xEF\xBB\xBF"
    "Test écrit en UTF-8\r\n"
    "~5 minutes — l’essai\r\n"
    "\r\n"
    ";;Où se trouve l’Allemagne ?\r\n"
    "#En Europe\r\n"
    "#En Amérique\r\n"
    "\r\n"
    ";;Combien coûte un café à 1,50 € ?\n"
    "#1,50 €\n"
    "#Rien…\n"
    "#Un cœur\n";

// A line of the default frame holding text from column 4.
std::string framed(const std::string& text) {
  int width = 0;
  for (unsigned char c : text) width += (c & 0xC0) != 0x80;
  return "│  " + text + std::string(76 - width, ' ') + "│";
}

// The letter under which text stands on the question screen; '?' if none.
char letter_of(const PtySession& s, const std::string& text) {
  for (int line = 11; line <= 15; ++line) {
    std::string r = s.row(line);
    std::size_t at = r.find(" )  " + text + " ");
    if (at != std::string::npos && at > 0) return r[at - 1];
  }
  return '?';
}

void answer(PtySession& s, const std::string& text) {
  char letter = letter_of(s, text);
  ASSERT_NE(letter, '?') << text << "\n" << s.screen();
  s.send(std::string(1, letter));
  ASSERT_TRUE(s.wait_for_text(std::string("►") + letter + "◄")) << s.screen();
  s.send(kEnterKey);
}

TEST(AuthorE2eTest, Utf8FileFromTheVerifierThroughAWholeRun) {
  ScratchDir dir;
  write_file_bytes("QUIZ.QST", kUtf8Quiz);
  // Typed with its extension, as shell completion does.
  auto [out, status] = run_command(KIZ_BINARY " QUIZ.QST /V");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "\r\n\r\n");
  ASSERT_TRUE(fs::exists("QUIZ.INX"));
  // Offsets into the file on disk, its length as it is there.
  EXPECT_EQ(read_file_bytes("QUIZ.INX"),
            "\x01"
            "2                \r\n\x01" +
                std::to_string(kUtf8Quiz.size()) + "\r\n\x01" + "5 minutes - l'essai\r\n\x01" +
                std::to_string(kUtf8Quiz.find(";;Où")) + "\x01" + "2\r\n\x01" +
                std::to_string(kUtf8Quiz.find(";;Combien")) + "\x01" + "3\r\n");

  PtyOptions o;
  o.args = {"QUIZ", "/S", "/N"};
  o.cwd = dir.path();
  PtySession s(KIZ_BINARY, o);
  ASSERT_TRUE(s.wait_for_text("Appuyer sur Entrée pour commencer")) << s.screen();
  EXPECT_NE(s.screen().find("Le temps accordé est de 5 Minutes."), std::string::npos);
  s.send(kEnterKey);

  ASSERT_TRUE(s.wait_for_text(" Question No : 1/2 ")) << s.screen();
  ASSERT_TRUE(s.wait_for_text("Touche ESC pour pointer")) << s.screen();
  EXPECT_EQ(s.row(8), framed("Où se trouve l'Allemagne ?"));
  EXPECT_EQ(s.cell(8, 5).text, "ù");
  EXPECT_EQ(s.cell(8, 18).text, "'");
  EXPECT_NE(letter_of(s, "En Amérique"), '?') << s.screen();
  ASSERT_NO_FATAL_FAILURE(answer(s, "En Europe"));

  ASSERT_TRUE(s.wait_for_text(" Question No : 2/2 ")) << s.screen();
  ASSERT_TRUE(s.wait_for_text("Touche ESC pour pointer")) << s.screen();
  EXPECT_EQ(s.row(8), framed("Combien coûte un café à 1,50 EUR ?"));
  std::string answers = s.row(11) + s.row(12) + s.row(13);
  for (const char* shown : {"1,50 EUR", "Rien...", "Un coeur"})
    EXPECT_NE(answers.find(shown), std::string::npos) << shown << "\n" << s.screen();
  char first_letter = letter_of(s, "Rien...");
  ASSERT_NO_FATAL_FAILURE(answer(s, "Rien..."));

  // The recall reads the question again through the index, converted alike,
  // with the answers in the same places.
  ASSERT_TRUE(s.wait_for_text("choisissez le numéro de la question à revoir :")) << s.screen();
  s.send("2\r");
  ASSERT_TRUE(s.wait_for_text(std::string("►") + first_letter + "◄")) << s.screen();
  EXPECT_EQ(s.row(8), framed("Combien coûte un café à 1,50 EUR ?"));
  EXPECT_EQ(letter_of(s, "Rien..."), first_letter);
  ASSERT_NO_FATAL_FAILURE(answer(s, "1,50 EUR"));

  ASSERT_TRUE(s.wait_for_text("choisissez le numéro de la question à revoir :")) << s.screen();
  s.send(kEnterKey);
  ASSERT_TRUE(s.wait_for_text("Tapez CTRL + J pour afficher les résultats")) << s.screen();
  s.send(kCtrlJKey);
  ASSERT_TRUE(s.wait_for_text("Votre Score est de 100 % de bonnes réponses.")) << s.screen();
  EXPECT_EQ(s.wait_exit(), 0);
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_NE(e.path().extension(), ".ASW") << e.path();
}

// kiz /X > F.QST && kiz F /V, in a UTF-8 locale: the file holds UTF-8, as
// the author's editor reads it, and passes; on a terminal /X is still the
// labelled screen.
TEST(AuthorE2eTest, ExampleSavedAsAFilePassesTheVerifier) {
  ScratchDir dir;
  auto [out, status] =
      run_command("LANG=C.UTF-8 " KIZ_BINARY " /X > F.QST && LANG=C.UTF-8 " KIZ_BINARY " F /V");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "\r\n\r\n");
  EXPECT_TRUE(fs::exists("F.INX"));
  std::string file = read_file_bytes("F.QST");
  EXPECT_EQ(file.find('\x1B'), std::string::npos);
  EXPECT_NE(file.find(";; Comment tourne la planète Terre ?\r\n"), std::string::npos) << file;

  PtyOptions o;
  o.args = {"/X"};
  o.cwd = dir.path();
  PtySession s(KIZ_BINARY, o);
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_NE(s.output().find("\x1B[2J"), std::string::npos);
  EXPECT_NE(
      s.screen().find("~35               -------------> Nombre de minutes accordés pour le test"),
      std::string::npos)
      << s.screen();
}

// A tab in a question or an answer is a blank on the screen, whether the
// file is in code page 437 or in UTF-8.
TEST(AuthorE2eTest, ATabIsABlankInEitherEncoding) {
  const struct {
    const char* encoding;
    std::string quiz;
    const char* question;
  } cases[] = {
      {"code page 437",
       "~5\r\n\r\n;;Deux\tmots pr\x82"
       "cis ?\r\n#Oui\tbien\r\n#Non\r\n",
       "Deux mots précis ?"},
      {"UTF-8",
       "~5\r\n\r\n;;Deux\tmots pr\xC3\xA9"
       "cis ?\r\n#Oui\tbien\r\n#Non\r\n",
       "Deux mots précis ?"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    write_file_bytes("TAB.QST", c.quiz);
    auto [out, status] = run_command(KIZ_BINARY " TAB /V");
    ASSERT_EQ(status, 0) << c.encoding << ": " << out;
    PtyOptions o;
    o.args = {"TAB"};
    o.cwd = dir.path();
    PtySession s(KIZ_BINARY, o);
    ASSERT_TRUE(s.wait_for_text("Appuyer sur Entrée pour commencer")) << s.screen();
    s.send(kEnterKey);
    ASSERT_TRUE(s.wait_for_text("Touche ESC pour pointer")) << s.screen();
    EXPECT_EQ(s.row(8), framed(c.question)) << c.encoding;
    EXPECT_NE(letter_of(s, "Oui bien"), '?') << c.encoding << "\n" << s.screen();
    EXPECT_EQ(s.screen().find("○"), std::string::npos) << c.encoding << "\n" << s.screen();
    s.kill(SIGHUP);
  }
}

// A character the screens cannot show, refused by /V, is named as itself on
// a UTF-8 terminal, beside its code, and the terminal's picture is the
// program's (the harness holds every grid to libvterm's).
TEST(AuthorE2eTest, TheRefusedCharacterIsNamedAsItself) {
  ScratchDir dir;
  write_file_bytes("WRO.QST",
                   "~5\r\n\r\n;;Wroc\xC5\x82"
                   "aw ?\r\n#Oui\r\n#Non\r\n");
  PtyOptions o;
  o.args = {"WRO", "/V"};
  o.cwd = dir.path();
  PtySession s(KIZ_BINARY, o);
  ASSERT_TRUE(s.wait_for_text("Erreur : Caractère non affichable « ł » (U+0142) en ligne 3"))
      << s.screen();
  int status = s.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

// The name typed is the file opened: quiz.qst, written by an editor in lower
// case, is checked, taken and reported on under that name, and its
// companions take the case of its extension.
TEST(AuthorE2eTest, ALowerCaseNameTypedIsTheFileOpened) {
  ScratchDir dir;
  write_file_bytes("quiz.qst", "~5\r\n\r\n;;Deux et deux ?\r\n#4\r\n#5\r\n");
  auto [out, status] = run_command(KIZ_BINARY " quiz.qst /V");
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "\r\n\r\n");
  EXPECT_TRUE(fs::exists("quiz.inx"));
  EXPECT_TRUE(fs::exists("quiz.sco"));
  EXPECT_FALSE(fs::exists("quiz.INX"));

  PtyOptions o;
  o.args = {"quiz.qst"};
  o.cwd = dir.path();
  PtySession s(KIZ_BINARY, o);
  ASSERT_TRUE(s.wait_for_text("Appuyer sur Entrée pour commencer")) << s.screen();
  s.send(kEnterKey);
  ASSERT_TRUE(s.wait_for_text("Deux et deux ?")) << s.screen();
  s.kill(SIGHUP);
  EXPECT_TRUE(WIFSIGNALED(s.wait_exit()));

  auto [report, report_status] = run_command(KIZ_BINARY " --rapport quiz.qst");
  EXPECT_EQ(report_status, 0) << report;
  EXPECT_NE(report.find("Rapport du test quiz : 1 question"), std::string::npos) << report;
  EXPECT_NE(report.find("1 tentative interrompue"), std::string::npos) << report;
  // Without the extension, the program's own: quiz.QST, which is not there.
  auto [missing, missing_status] = run_command(KIZ_BINARY " --rapport quiz 2>&1");
  EXPECT_NE(missing_status, 0);
  EXPECT_NE(missing.find("quiz.QST"), std::string::npos) << missing;
}

// --rapport NOM.QST, as shell completion types it, reads NOM.QST.
TEST(AuthorE2eTest, TheReportTakesTheNameWithItsExtension) {
  ScratchDir dir;
  write_file_bytes("NOM.QST", "~5\r\n\r\n;;Deux et deux ?\r\n#4\r\n#5\r\n");
  ASSERT_EQ(run_command(KIZ_BINARY " NOM /V").second, 0);
  auto [with, with_status] = run_command(KIZ_BINARY " --rapport NOM.QST 2>&1");
  auto [without, without_status] = run_command(KIZ_BINARY " --rapport NOM 2>&1");
  EXPECT_EQ(with_status, 0) << with;
  EXPECT_EQ(with, without);
}

}  // namespace
}  // namespace kiz::e2e
