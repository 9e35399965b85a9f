// A whole test in the linear mode, heard through a model of a console screen
// reader: once the output has been quiet for 100 ms, the rows that changed
// (a scroll taken into account) are one utterance, and the row of the
// cursor is the current line, which "read current line" speaks and a
// braille display shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/console_testing.h"
#include "e2e/pty_harness.h"
#include "e2e/quiz_fixture.h"

namespace kiz::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kRows = 12;
constexpr int kColumns = 40;

std::size_t columns_of(const std::string& utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

class ScreenReader {
 public:
  explicit ScreenReader(PtySession& s) : s_(s), heard_(rows()) {}

  // What is said once the output has been quiet for 100 ms, after at least
  // millis: the rows that changed, blank ones left out.
  std::vector<std::string> listen(int millis = 0) {
    int waited = 0, quiet = 0;
    std::size_t size = s_.output().size();
    while ((waited < millis || quiet < 100) && waited < 10000) {
      s_.pump(20);
      waited += 20;
      quiet = s_.output().size() == size ? quiet + 20 : 0;
      size = s_.output().size();
    }
    std::vector<std::string> now = rows();
    // The smallest scroll that explains the rows kept; the row the cursor
    // was on may have changed in place (what was typed at a prompt).
    int shift = kRows;
    for (int k = 0; k < kRows && shift == kRows; ++k) {
      bool fits = true;
      for (int i = 0; i + k < kRows && fits; ++i)
        fits = i + k == cursor_ || now[i] == heard_[i + k] || heard_[i + k].empty();
      if (fits) shift = k;
    }
    std::vector<std::string> said;
    for (int i = 0; i < kRows; ++i) {
      bool kept = i + shift < kRows && now[i] == heard_[i + shift];
      if (!kept && !now[i].empty()) said.push_back(now[i]);
    }
    heard_ = now;
    cursor_ = s_.cursor_line() - 1;
    return said;
  }

  // The row of the cursor, and whether the cursor waits right after its
  // text and the blank that ends every prompt.
  std::string current_line() const { return s_.row(s_.cursor_line()); }
  bool cursor_at_end() const {
    return static_cast<std::size_t>(s_.cursor_column()) == columns_of(current_line()) + 2;
  }

 private:
  std::vector<std::string> rows() const {
    std::vector<std::string> r;
    for (int line = 1; line <= kRows; ++line) r.push_back(s_.row(line));
    return r;
  }

  PtySession& s_;
  std::vector<std::string> heard_;
  int cursor_ = 0;
};

// Wrapped rows joined back into the lines' text.
std::string joined(const std::vector<std::string>& said) {
  std::string text;
  for (const std::string& row : said) text += (text.empty() ? "" : " ") + row;
  return text;
}

#define EXPECT_AT_PROMPT(reader, prompt)               \
  do {                                                 \
    EXPECT_EQ(prompt, (reader).current_line());        \
    EXPECT_TRUE((reader).cursor_at_end()) << (prompt); \
  } while (false)

// The letter the block gives to an answer: "B : Paris." gives 'B'.
char letter_in(const std::string& block, const std::string& answer) {
  std::size_t at = block.find(" : " + answer + ".");
  if (at == std::string::npos || at == 0) return '?';
  return block[at - 1];
}

// The first control sequence that moves the cursor, clears, or sets a
// colour, bold or blink (ESC [ 0 m alone resets), or "" when none does.
std::string drawing_sequence(const std::string& out) {
  for (std::size_t at = out.find("\x1B["); at != std::string::npos;
       at = out.find("\x1B[", at + 1)) {
    std::size_t end = out.find_first_not_of("0123456789;?", at + 2);
    if (end == std::string::npos) break;
    std::string sequence = out.substr(at, end + 1 - at);
    bool query = out[at + 2] == '?';
    if (!query && std::string("HfABCDGdJK").find(out[end]) != std::string::npos) return sequence;
    if (!query && out[end] == 'm' && sequence.find_first_of("123456789") != std::string::npos)
      return sequence;
  }
  return "";
}

// Whether two digits, a colon and two digits stand anywhere in text.
bool has_clock(const std::string& text) {
  auto digit = [&](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  for (std::size_t i = 0; i + 5 <= text.size(); ++i)
    if (digit(i) && digit(i + 1) && text[i + 2] == ':' && digit(i + 3) && digit(i + 4)) return true;
  return false;
}

TEST(LinearE2eTest, AWholeTestHeardThroughAScreenReader) {
  ScratchDir dir;
  write_file_bytes("QUIZ.QST", three_question_quiz(5));
  auto [verified, status] = run_command(KIZ_BINARY " QUIZ /V");
  ASSERT_EQ(0, status) << verified;

  PtyOptions o;
  o.args = {"QUIZ", "/P50", "--lineaire"};
  o.cwd = dir.path();
  o.rows = kRows;
  o.cols = kColumns;
  o.check_grid = false;  // lines, not a picture: no grid is painted to compare
  PtySession s(KIZ_BINARY, o);
  ScreenReader reader(s);
  ASSERT_TRUE(s.wait_for_text("Bonne chance."));
  reader.listen();
  const std::string answer_prompt = "Votre réponse, A à C :";

  s.send(kEnterKey);
  std::string block = joined(reader.listen());
  std::set<std::string> answers;
  for (const char* city : {"Paris", "Lyon", "Nice"})
    answers.insert(letter_in(block, city) + std::string(" : ") + city + ". ");
  std::string expected = "Question 1 sur 3. Quelle est la capitale de la France ? ";
  for (const std::string& a : answers) expected += a;
  EXPECT_EQ(expected + answer_prompt, block);
  EXPECT_AT_PROMPT(reader, answer_prompt);

  // Time passes unheard.
  EXPECT_EQ(std::vector<std::string>{}, reader.listen(5000));
  EXPECT_AT_PROMPT(reader, answer_prompt);

  s.send("t");
  std::vector<std::string> said = reader.listen();
  ASSERT_EQ(2u, said.size()) << joined(said);
  EXPECT_TRUE(said[0].starts_with("Temps restant : 4 minutes ") && said[0].ends_with(" secondes."))
      << said[0];
  EXPECT_AT_PROMPT(reader, answer_prompt);

  s.send(kEscapeKey);
  EXPECT_EQ((std::vector<std::string>{"Question 1 marquée douteuse.", answer_prompt}),
            reader.listen());
  EXPECT_AT_PROMPT(reader, answer_prompt);

  char paris = letter_in(block, "Paris");
  s.send(std::string(1, paris));
  EXPECT_EQ((std::vector<std::string>{std::string("Réponse ") + paris + " choisie : Paris.",
                                      answer_prompt}),
            reader.listen());
  EXPECT_AT_PROMPT(reader, answer_prompt);

  s.send("x");
  EXPECT_EQ((std::vector<std::string>{"Cette question a 3 réponses, de A à C.", answer_prompt}),
            reader.listen());

  s.send(kEnterKey);
  said = reader.listen();
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(std::string("Réponse ") + paris + " validée.", said[0]);
  EXPECT_EQ("Question 2 sur 3.", said[1]);
  EXPECT_AT_PROMPT(reader, "Votre réponse, A à B :");

  s.send(kEnterKey);
  block = joined(reader.listen());
  ASSERT_EQ(0u, block.find("Question 2 laissée sans réponse. Question 3 sur 3.")) << block;
  char blue = letter_in(block, "Bleu");
  s.send(std::string(1, blue));
  reader.listen();

  s.send(kEnterKey);
  said = reader.listen();
  std::string summary = joined(said);
  EXPECT_NE(std::string::npos,
            summary.find(std::string("Question 1 : ") + paris +
                         ", douteuse. Question 2 : sans réponse. Question 3 : " + blue + "."))
      << summary;
  EXPECT_NE(std::string::npos, summary.find("2 réponses, 1 douteuse, 1 sans réponse.")) << summary;
  EXPECT_AT_PROMPT(reader, "Entrée pour finir :");

  s.send(kEnterKey);
  reader.listen();
  s.send(kCtrlJKey);
  std::string results = joined(reader.listen());
  EXPECT_NE(std::string::npos,
            results.find("Votre score est de 67 pour cent ; il fallait 50 pour cent."))
      << results;
  s.send("Zoe\r");
  std::string table = joined(reader.listen());
  // The table keeps whole points, as it always has.
  EXPECT_NE(std::string::npos, table.find("1. Zoe : 66 pour cent.")) << table;
  s.send(kEnterKey);
  EXPECT_EQ(0, s.wait_exit());

  // Lines alone: no cursor addressing, clearing, colour or blink (the
  // terminal's attributes are only reset as the program leaves), no frame,
  // no time as a clock.
  const std::string& out = s.output();
  EXPECT_EQ("", drawing_sequence(out));
  for (const char* glyph : {"─", "│", "┌", "┐", "└", "┘", "►", "◄", "░", "▓"})
    EXPECT_EQ(std::string::npos, out.find(glyph)) << glyph;
  EXPECT_FALSE(has_clock(out));

  std::ifstream journal(dir.path() + "/QUIZ-resultats.csv");
  std::string header, line;
  std::getline(journal, header);
  std::getline(journal, line);
  EXPECT_TRUE(line.ends_with(";lineaire\r")) << line;
}

}  // namespace
}  // namespace kiz::e2e
