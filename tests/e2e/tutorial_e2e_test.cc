// The tutorial played through the real program on a real pty, as a UTF-8
// terminal shows it: /U alone, and the E key of a real test's welcome screen.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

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

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// A row of the tutorial's frame (columns 1 to 60): its sides, an optional ASCII
// text from column 2, and column rules where the sample summary has them.
std::string frame_row(const std::string& left, const std::string& fill, const std::string& right,
                      const std::string& rule = "", const std::string& text = "") {
  std::vector<std::string> cells(60, fill);
  cells[0] = left;
  cells[59] = right;
  if (!rule.empty()) {
    for (int column : {11, 21, 31, 41, 51}) cells[column - 1] = rule;
  }
  std::string out;
  for (int column = 1; column <= 60; ++column) {
    if (column >= 2 && static_cast<std::size_t>(column - 2) < text.size()) {
      out += text[column - 2];
    } else {
      out += cells[column - 1];
    }
  }
  return out;
}

// Waits until row holds text; false after the timeout.
bool wait_for_row(PtySession& s, int row, const std::string& text, int timeout_ms = 5000) {
  for (int waited = 0; waited <= timeout_ms; waited += 20) {
    if (s.row(row).find(text) != std::string::npos) return true;
    s.pump(20);
  }
  return false;
}

// One step of the script: what its screen shows once it waits for its key
// (each differs from the screen before it), and the key it waits for.
struct Step {
  int row;
  const char* text;
  std::string key;
};

const std::vector<Step>& script() {
  static const std::vector<Step> kSteps = {
      {7, "Ici commence l'explication de ce test", "\r"},
      {7, "L'écran suivant simule un écran durant le test.", "\r"},
      {24, "Appuyer sur Entrée", "\r"},
      {3, "No de la Question en Cours", "\r"},
      {8, "> Question posée", "\r"},
      {15, "B,C,D ou E.", "\r"},
      {17, "┌> Temps restant.", "\r"},
      {22, "pour la réponse.", "\r"},
      {23, "Voir écran suivant.", "\r"},
      {24, "Appuyer sur lettre D", "D"},
      {24, "Choisissez Lettre B", "B"},
      {24, "Appuyer sur Entrée", "\r"},
      {24, "Tapez touche ESC", std::string(kEscapeKey)},
      {17, "Vous venez de marquez vo", std::string(kEscapeKey)},
      {24, "Appuyer sur Entrée", "\r"},
      {17, "Vous venez donc de jugez", "\r"},
      {24, "ou le No de la question à revoir:", "\r"},
      {2, "Ici figure le tableau ré-", "\r"},
      {10, "La flèche <- signifie que", "\r"},
      {18, "Le caractère  *  signifie", "\r"},
      {21, "test, ou un No à revoir.", "\r"},
      {10, "Votre Score est de 76 % de bonnes réponses.", "\r"},
  };
  return kSteps;
}

void expect_sample_question_screen(PtySession& s) {
  ASSERT_TRUE(wait_for_row(s, 24, "Appuyer sur Entrée")) << s.screen();
  EXPECT_EQ(s.row(1), blanks(15) + "Simulation d'un écran durant le test   (Tutorial).");
  EXPECT_TRUE(s.cell(1, 16).bold);
  EXPECT_EQ(s.row(5), "┌──── Question No 33 " + repeat("─", 38) + "┐");
  for (int row = 6; row <= 18; ++row) {
    EXPECT_EQ(s.cell(row, 1).text, "│") << row;
    EXPECT_EQ(s.cell(row, 60).text, "│") << row;
  }
  EXPECT_EQ(s.row(8),
            frame_row("│", " ", "│", "", "   Quel est le plus proche satellite de la Terre ?"));
  const char* answers[] = {"A)  Jupiter.", "B)  Lune.", "C)  Mars", "D)  Mercure.",
                           "E)  Etoile du Soleil."};
  for (int k = 0; k < 5; ++k)
    EXPECT_EQ(s.row(10 + k), frame_row("│", " ", "│", "", std::string("   ") + answers[k]));
  EXPECT_EQ(s.row(19), "└" + repeat("─", 58) + "┘");
  EXPECT_EQ(s.row(20), repeat("┌───┐  ", 4) + "┌───┐    Temps restant : 12:43");
  EXPECT_EQ(s.row(21), "│ A │  │ B │  │ C │  │ D │  │ E │");
  EXPECT_EQ(s.row(22), repeat("└───┘  ", 4) + "└───┘");
  EXPECT_EQ(s.row(23), "   Touche ESC pour Activer/Désactiver Pointeur Question");
  EXPECT_EQ(s.row(24), blanks(57) + " Appuyer sur Entrée");
  // The prompt is black on light grey, as DOS showed its reverse video,
  // and only it: never one colour on itself, whatever the terminal's reverse.
  for (int column = 58; column <= 77; ++column) {
    CellLook c = s.cell(24, column);
    EXPECT_FALSE(c.reverse) << column;
    EXPECT_EQ(c.fg, 0) << column;
    EXPECT_EQ(c.bg, 7) << column;
  }
  EXPECT_EQ(s.cell(24, 57).bg, 0);
  EXPECT_EQ(s.cell(24, 78).bg, 0);
}

void expect_counter_arrow(PtySession& s) {
  // The lone 0x1B before the line is the left arrow, not an escape.
  EXPECT_EQ(s.row(20), repeat("┌───┐  ", 4) + "┌───┐    Temps restant : 12:43←───┘");
  EXPECT_EQ(s.cell(20, 59).text, "←");
  EXPECT_TRUE(s.cell(20, 38).blink);
  EXPECT_EQ(s.cell(19, 62).text, "│");
  EXPECT_EQ(s.cell(18, 62).text, "│");
  EXPECT_EQ(s.row(17), frame_row("│", " ", "│") + " ┌> Temps restant.");
}

void expect_marked_d(PtySession& s) {
  EXPECT_EQ(s.row(21).substr(0, std::string("│ A │  │ B │  │ C │  │►D◄│  │ E │").size()),
            "│ A │  │ B │  │ C │  │►D◄│  │ E │");
  for (int column = 23; column <= 25; ++column) EXPECT_TRUE(s.cell(21, column).blink) << column;
}

void expect_sample_summary(PtySession& s) {
  std::string last_row =
      blanks(10) + "ou le No de la question à revoir: " + blanks(13) + " Appuyer sur Entrée";
  ASSERT_TRUE(wait_for_row(s, 24, last_row)) << s.screen();
  EXPECT_EQ(s.row(24), last_row);
  EXPECT_EQ(s.row(4), blanks(20) + "Tapez Enter pour Fin du Test");
  EXPECT_EQ(s.row(5), frame_row("┌", "─", "┐", "┬"));
  const char* entries[] = {"1) B", "2) C <-", "3) C", "4) A", "5)   *", "6) C", "7) C <-", "8) A"};
  for (int row = 6; row <= 18; ++row) {
    std::string entry = row <= 13 ? std::string(" ") + entries[row - 6] : "";
    EXPECT_EQ(s.row(row), frame_row("│", " ", "│", "│", entry)) << row;
  }
  EXPECT_EQ(s.row(19), frame_row("└", "─", "┘", "┴"));
  EXPECT_EQ(s.row(23), blanks(10) + "Tapez Enter pour Fin du Test");
}

// "" when every character on the screen stands in another colour than its
// background, else the first that does not (the key prompts once went out
// as reverse video of black on black).
std::string unreadable_cell(const PtySession& s) {
  for (int line = 1; line <= 25; ++line)
    for (int column = 1; column <= 80; ++column) {
      CellLook c = s.cell(line, column);
      if (c.text != " " && c.fg == c.bg)
        return "line " + std::to_string(line) + " column " + std::to_string(column) + " '" +
               c.text + "' " + std::to_string(c.fg) + " on " + std::to_string(c.bg);
    }
  return "";
}

// Plays steps 0 to 21 with their own keys, checking the chosen screens.
void play_script(PtySession& s) {
  const std::vector<Step>& steps = script();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    ASSERT_TRUE(wait_for_row(s, steps[i].row, steps[i].text)) << "step " << i << "\n" << s.screen();
    EXPECT_EQ(unreadable_cell(s), "") << "step " << i << "\n" << s.screen();
    if (i == 2) expect_sample_question_screen(s);
    if (i == 6) expect_counter_arrow(s);
    if (i == 10) expect_marked_d(s);
    if (i == 16) expect_sample_summary(s);
    if (testing::Test::HasFatalFailure()) return;
    s.send(steps[i].key);
  }
}

PtyOptions kiz_with(std::vector<std::string> args, const std::string& cwd = "") {
  PtyOptions o;
  o.args = std::move(args);
  o.cwd = cwd;
  return o;
}

// The end of a /U run: after what the tutorial wrote last, its "\r\n\r\n",
// then the farewell, which starts with line feeds of its own: the farewell
// is five lines below that text.
void expect_farewell_after(PtySession& s, const std::string& last_text) {
  ASSERT_TRUE(s.wait_for_text("A Bientôt ....")) << s.screen();
  EXPECT_EQ(s.wait_exit(), 0);
  int farewell = 0;
  for (int row = 1; row <= 25; ++row) {
    if (s.row(row) == "Merçi d'avoir utiliser  KIZ.EXE :") farewell = row;
  }
  ASSERT_GT(farewell, 5) << s.screen();
  EXPECT_EQ(s.row(farewell + 1), "A Bientôt ....");
  EXPECT_NE(s.row(farewell - 5).find(last_text), std::string::npos) << s.screen();
}

TEST(TutorialE2eTest, SlashUPlaysTheWholeScriptThenSaysGoodbye) {
  PtySession s(KIZ_BINARY, kiz_with({"/U"}));
  play_script(s);
  if (HasFatalFailure()) return;
  expect_farewell_after(s, " Appuyer sur Entrée");
}

TEST(TutorialE2eTest, EscapeOnTheOpeningNoticeSkipsTheScript) {
  PtySession s(KIZ_BINARY, kiz_with({"/U"}));
  ASSERT_TRUE(s.wait_for_text("Appuyer une touche pour continuer  ou ESC.")) << s.screen();
  s.send("\x1B");  // a lone ESC, as a terminal sends it
  expect_farewell_after(s, "Appuyer une touche pour continuer  ou ESC.");
  EXPECT_EQ(s.output().find("L'écran suivant simule"), std::string::npos);
}

// Rows 5 to 25: the welcome screen without the corner where a holiday
// greeting may stand.
std::string welcome_rows(const PtySession& s) {
  std::string out;
  for (int row = 5; row <= 25; ++row) out += s.row(row) + "\n";
  return out;
}

// The welcome screen's frame top: the graphic counter lowers the test's
// frame by a line, which the tutorial takes back for its own screens.
struct WelcomeCase {
  std::vector<std::string> options;
  int top;
};

void PrintTo(const WelcomeCase& c, std::ostream* os) {
  *os << (c.options.empty() ? "no option" : c.options[0]);
}

class TutorialFromWelcomeE2eTest : public testing::TestWithParam<WelcomeCase> {};

TEST_P(TutorialFromWelcomeE2eTest, WelcomeScreenComesBackWholeAfterTheTutorial) {
  const int top = GetParam().top;
  const int bottom = top + 14;
  ScratchDir dir;
  write_file_bytes("QUIZ.QST", question_file_bytes(10, numbered_questions(2)));
  {
    PtySession verify(KIZ_BINARY, kiz_with({"QUIZ", "/V"}, dir.path()));
    ASSERT_EQ(verify.wait_exit(), 0);
    ASSERT_NE(read_file_bytes("QUIZ.INX"), "<missing>") << verify.screen();
  }
  std::vector<std::string> args = {"QUIZ"};
  args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
  PtySession s(KIZ_BINARY, kiz_with(args, dir.path()));
  ASSERT_TRUE(s.wait_for_text("Appuyer sur Entrée pour commencer")) << s.screen();
  const std::string welcome = welcome_rows(s);
  EXPECT_EQ(s.row(top), "┌" + repeat("─", 54) + " Test limité en Temps ──┐");
  EXPECT_EQ(s.row(bottom), "└" + repeat("─", 48) + " Appuyer E pour explication ──┘");

  // Played to its end, then skipped at its notice: the whole welcome screen
  // comes back both times, the frame at its own width.
  s.send("E");
  ASSERT_TRUE(s.wait_for_text("Ici commence l'explication")) << s.screen();
  EXPECT_EQ(s.row(5), "┌" + repeat("─", 58) + "┐");
  play_script(s);
  if (HasFatalFailure()) return;
  // The line on the bottom border is the last the welcome screen draws.
  ASSERT_TRUE(wait_for_row(s, bottom, "Appuyer E pour explication")) << s.screen();
  EXPECT_EQ(welcome_rows(s), welcome);

  s.send("e");
  ASSERT_TRUE(s.wait_for_text("Ici commence l'explication")) << s.screen();
  s.send(kEscapeKey);
  ASSERT_TRUE(wait_for_row(s, bottom, "Appuyer E pour explication")) << s.screen();
  EXPECT_EQ(welcome_rows(s), welcome);

  s.send("\x1B");
  ASSERT_TRUE(s.wait_for_text("A Bientôt ....")) << s.screen();
  EXPECT_EQ(s.wait_exit(), 0);
  EXPECT_TRUE(answer_files_here().empty());
}

INSTANTIATE_TEST_SUITE_P(Counters, TutorialFromWelcomeE2eTest,
                         testing::Values(WelcomeCase{{}, 5}, WelcomeCase{{"/G"}, 6}),
                         [](const testing::TestParamInfo<WelcomeCase>& info) {
                           return info.param.options.empty() ? "Digital" : "Graphic";
                         });

}  // namespace
}  // namespace kiz::e2e
