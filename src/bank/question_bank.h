// Questions on their way between kiz and the formats teachers keep them in
// (a spreadsheet's CSV, GIFT, Aiken): what every reader gives, the checks a
// question must pass to become lines of a question file, and the question
// file written out, in UTF-8 (question_file.h reads one).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kiz {

// One multiple-choice question, good answer first, its texts in UTF-8 on
// one line each.
struct BankItem {
  int line = 0;  // where it starts in the file it was read from
  std::string question;
  std::vector<std::string> answers;
  bool operator==(const BankItem&) const = default;
};

// Something of the file that is not taken, and why, in French.
struct SkippedItem {
  int line = 0;
  std::string reason;
  bool operator==(const SkippedItem&) const = default;
};

struct QuestionBank {
  std::vector<BankItem> questions;
  std::vector<SkippedItem> skipped;
  int minutes = 0;  // a time the file gives, 0 when it gives none
  // A question kept takes more than one row: the test needs long questions.
  bool needs_long_questions = false;
};

// The longest question and answer a question file holds: 72 characters a
// line, ";;" or "#" included, counted in code page 437 as the verifier does.
inline constexpr std::size_t kLongestQuestion = 70;
inline constexpr std::size_t kLongestAnswer = 71;
inline constexpr std::size_t kMostBankQuestions = 70;
inline constexpr std::size_t kMostBankAnswers = 5;

// Blanks, tabs and line ends dropped at both ends.
std::string_view trimmed(std::string_view text);

// The lines of a bank's text one after the other, each trimmed, with its
// number from 1; a text ending with a line feed has an empty last line.
//   for (TextLines lines(text); lines.next();) use(lines.line, lines.number);
class TextLines {
 public:
  explicit TextLines(std::string_view text) : text_(text) {}
  bool next();
  std::string_view line;
  int number = 0;

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

// Blanks at both ends dropped and every run of blanks, tabs and line breaks
// inside made one blank: a field that a spreadsheet or GIFT spreads over
// several lines becomes the one line of a question file.
std::string one_line(std::string_view text);

// Why a question cannot go into a question file as it is, in French ("la
// réponse 2 a 80 caractères, 71 au plus"), or "" when it can: 2 to 5
// answers, nothing empty, every character shown by the screens, no line too
// long. A text is never cut. With long questions allowed, a question may
// take three rows and an answer two, all of them within the frame; `needs_long`
// then says whether it takes more than one.
std::string question_fault(const BankItem& q, bool long_allowed, bool& needs_long);

// Keeps the questions that pass question_fault, the others going to
// skipped with their line and fault.
void keep_sound_questions(QuestionBank& bank, bool long_allowed);

// A question file in UTF-8 with CR LF line ends: a title line, the time
// line, then each question and its answers followed by an empty line.
std::string question_file_text(const QuestionBank& bank, std::string_view title, int minutes);

}  // namespace kiz
