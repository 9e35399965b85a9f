// Long questions, the teacher's opt-in (questions-longues oui in NOM.OPT):
// the real program in a terminal wraps a question over rows of the frame
// and an answer over two, between words, on the question screen and on its
// recall from the summary.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/console_testing.h"
#include "e2e/pty_harness.h"

namespace kiz::e2e {
namespace {

const std::string kQuestion =
    "Parmi les planètes du système solaire, laquelle tourne autour du Soleil en 88 jours ?";
const std::string kLongAnswer =
    "Mercure, la plus petite et la plus proche du Soleil, dont une année dure moins de trois "
    "mois terrestres, soit 88 jours";

std::string long_quiz() {
  return "~20\r\n\r\n;;" + kQuestion + "\r\n#" + kLongAnswer +
         "\r\n#Vénus\r\n#Mars\r\n\r\n;;Combien font deux et deux ?\r\n#Quatre\r\n#Cinq\r\n";
}

std::vector<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Rows from..to of the screen, each as the words it shows, one after the
// other: every word of a wrapped text in its order, the frame's edges
// dropped.
std::string words_in_rows(const PtySession& s, int from, int to, int column) {
  std::string words;
  for (int line = from; line <= to; ++line) {
    std::string row = s.row(line);
    // Column is 1-based and counts characters; the frame's "│" is one of them.
    std::size_t at = 0;
    for (int c = 1; c < column && at < row.size(); ++c) {
      ++at;
      while (at < row.size() && (static_cast<unsigned char>(row[at]) & 0xC0) == 0x80) ++at;
    }
    std::string text = at < row.size() ? row.substr(at) : "";
    if (text.ends_with("│")) text.resize(text.size() - std::string("│").size());
    for (const std::string& w : words_of(text)) words += (words.empty() ? "" : " ") + w;
  }
  return words;
}

// The first screen row at or after `from` whose answer starts with `text`,
// and its letter.
std::pair<int, char> answer_row(const PtySession& s, const std::string& text, int from = 9) {
  for (int line = from; line <= 18; ++line) {
    std::string r = s.row(line);
    std::size_t at = r.find(" )  " + text);
    if (at != std::string::npos && at > 0) return {line, r[at - 1]};
  }
  return {0, '?'};
}

// The question and its long answer as the screen shows them: three rows of
// the question's, the long answer on two rows under its letter, each word.
void expect_long_question_shown(const PtySession& s) {
  EXPECT_EQ(kQuestion, words_in_rows(s, 8, 9, 4)) << s.screen();
  EXPECT_EQ(std::string::npos, s.row(8).find("88 jours")) << s.screen();
  EXPECT_EQ("", words_in_rows(s, 10, 11, 4)) << s.screen();
  auto [row, letter] = answer_row(s, "Mercure,");
  ASSERT_NE('?', letter) << s.screen();
  EXPECT_EQ(kLongAnswer, words_in_rows(s, row, row + 1, 10)) << s.screen();
  // The answers take rows 12 on: one of two rows, two of one.
  EXPECT_GE(row, 12);
  int others = 0;
  for (const char* a : {"Vénus", "Mars"}) others += answer_row(s, a, 12).first != 0;
  EXPECT_EQ(2, others) << s.screen();
  EXPECT_NE(std::string::npos, s.screen().find("Vénus"));
}

TEST(LongQuestionsE2eTest, WithoutTheSettingALongLineIsRefusedAsEver) {
  ScratchDir dir;
  write_file_bytes("LONG.QST", long_quiz());
  auto [out, status] = run_command(KIZ_BINARY " LONG /V");
  EXPECT_EQ(1, WEXITSTATUS(status));
  EXPECT_NE(std::string::npos, out.find("Erreur : Texte trop long ( >74 c.) en ligne 3")) << out;
}

TEST(LongQuestionsE2eTest, TheQuestionScreenAndTheRecallShowEveryWord) {
  ScratchDir dir;
  write_file_bytes("LONG.QST", long_quiz());
  write_file_bytes("LONG.OPT", "questions-longues oui\r\n");
  auto [out, status] = run_command(KIZ_BINARY " LONG /V");
  ASSERT_EQ(0, status) << out;

  PtyOptions o;
  o.args = {"LONG", "/S", "/N"};
  o.cwd = dir.path();
  o.extra_answer = "\x1B[>4;1m";
  PtySession s(KIZ_BINARY, o);
  ASSERT_TRUE(s.wait_for_text("Appuyer sur Entrée pour commencer")) << s.screen();
  s.send(kEnterKey);
  ASSERT_TRUE(s.wait_for_text(" Question No : 1/2 ")) << s.screen();
  ASSERT_TRUE(s.wait_for_text("Touche ESC pour pointer")) << s.screen();
  expect_long_question_shown(s);
  char letter = answer_row(s, "Mercure,").second;
  s.send(std::string(1, letter));
  ASSERT_TRUE(s.wait_for_text(std::string("►") + letter + "◄")) << s.screen();
  s.send(kEnterKey);
  ASSERT_TRUE(s.wait_for_text(" Question No : 2/2 ")) << s.screen();
  ASSERT_TRUE(s.wait_for_text("Touche ESC pour pointer")) << s.screen();
  s.send(std::string(1, answer_row(s, "Quatre", 11).second));
  s.send(kEnterKey);
  ASSERT_TRUE(s.wait_for_text("choisissez le numéro de la question à revoir :")) << s.screen();
  s.send("1");
  s.send(kEnterKey);
  ASSERT_TRUE(s.wait_for_text(" Question No : 1/2 ")) << s.screen();
  ASSERT_TRUE(s.wait_for_text("Touche ESC pour pointer")) << s.screen();
  expect_long_question_shown(s);
  s.send(kEnterKey);
  ASSERT_TRUE(s.wait_for_text("choisissez le numéro de la question à revoir :")) << s.screen();
  s.send(kEnterKey);
  ASSERT_TRUE(s.wait_for_text("Tapez CTRL + ENTREE pour afficher les résultats")) << s.screen();
  s.send(kCtrlEnterKey);
  ASSERT_TRUE(s.wait_for_text("Votre Score est de")) << s.screen();
  EXPECT_NE(std::string::npos, s.screen().find("100")) << s.screen();
  EXPECT_EQ(0, s.wait_exit());
}

}  // namespace
}  // namespace kiz::e2e
