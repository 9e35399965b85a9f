/*
 * Decides which multiple-choice questions can become lines of a question file, then writes those
 * lines. question_fault measures one question and gives the first reason against it;
 * keep_sound_questions uses it to split a bank into kept and skipped items. question_file_text
 * checks nothing itself, so the split has to come first. trimmed, TextLines and one_line work on
 * raw text and share no state with the bank.
 */
#include "bank/question_bank.h"

#include "bank/question_text.h"
#include "core/program.h"
#include "terminal/glyphs.h"

namespace kiz {

namespace {

// Just these four ASCII bytes count, so no byte inside a multi-byte UTF-8 character is taken for a
// blank, and a no-break space stays in the text.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string answer_label(std::size_t k) {
  return k == 0 ? "la bonne réponse" : "la réponse " + std::to_string(k + 1);
}

std::string utf8_of(char32_t c) {
  std::string bytes;
  append_utf8(c, bytes);
  return bytes;
}

// Why one text cannot stand on its line, or on its rows with long
// questions, or "". `rows` gets the rows it takes.
std::string text_fault(const std::string& text, const std::string& label, std::size_t longest,
                       std::size_t most_rows, bool long_allowed, std::size_t& rows) {
  // Set before the early returns, so an empty or refused text still counts as one row for the
  // caller.
  rows = 1;
  if (text.empty()) return label + " est vide";
  LineText shown = convert_line(text, TextEncoding::kUtf8);
  if (!shown.ok())
    return label + " a un caractère que l'écran ne montre pas : « " + utf8_of(shown.refused) +
           " » (" + character_name(shown.refused) + ")";
  // The size is that of the converted text, so an é counts once here although it takes two bytes
  // in UTF-8.
  if (shown.text.size() <= longest) return "";
  std::string measure = label + " a " + std::to_string(shown.text.size()) + " caractères, " +
                        std::to_string(longest) + " au plus";
  rows = wrapped_rows(shown.text, longest).size();
  // The test's settings keep long questions out: the teacher is told the
  // one line that would let this one in.
  if (!long_allowed)
    return rows <= most_rows ? measure +
                                   " (« questions-longues oui » dans le .OPT du test la "
                                   "prendrait)"
                             : measure;
  // The readers take a line of 255 characters at most, its ";;" or "#" in.
  if (rows > most_rows || shown.text.size() + 2 >= kLongShownLine)
    return label + " prend " + std::to_string(rows) + " lignes de l'écran, " +
           std::to_string(most_rows) + " au plus";
  return "";
}

}  // namespace

// The result is a view into the caller's text, which must outlive it.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

bool TextLines::next() {
  // The test is > and not >=: after "a\n" the position equals the size, and one more empty line is
  // still given. An empty text gives one empty line too.
  if (at_ > text_.size()) return false;
  std::size_t feed = text_.find('\n', at_);
  if (feed == std::string_view::npos) feed = text_.size();
  line = trimmed(text_.substr(at_, feed - at_));
  at_ = feed + 1;
  ++number;
  return true;
}

std::string one_line(std::string_view text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (is_blank(c)) {
      // A run of blanks is only remembered here and written once a later character needs it, so
      // blanks at either end vanish: " a \n b " gives "a b".
      blank = !out.empty();
      continue;
    }
    if (blank) out.push_back(' ');
    blank = false;
    out.push_back(c);
  }
  return out;
}

std::string question_fault(const BankItem& q, bool long_allowed, bool& needs_long) {
  needs_long = false;
  if (q.answers.size() < 2) return "moins de deux réponses";
  if (q.answers.size() > kMostBankAnswers)
    return std::to_string(q.answers.size()) + " réponses, " + std::to_string(kMostBankAnswers) +
           " au plus";
  std::size_t rows = 0;
  std::string fault = text_fault(q.question, "la question", kLongestQuestion, kMostQuestionRows,
                                 long_allowed, rows);
  // The question's rows plus the two blank rows before its answers. Three rows with five answers
  // of two rows come to 3 + 2 + 10 = 15.
  std::size_t taken = rows + 2;
  needs_long = rows > 1;
  for (std::size_t k = 0; k < q.answers.size() && fault.empty(); ++k) {
    fault = text_fault(q.answers[k], answer_label(k), kLongestAnswer, kMostAnswerRows, long_allowed,
                       rows);
    taken += rows;
    needs_long |= rows > 1;
  }
  // The rows of the default frame under its top line and the question's
  // two blank rows above: the frame of every test without frame options.
  const std::size_t room = ScreenFrame{}.bottom - ScreenFrame{}.top - 3;
  // A question whose texts all take one row is not held to the frame.
  if (fault.empty() && needs_long && taken > room)
    fault = "la question et ses réponses prennent " + std::to_string(taken) +
            " lignes du cadre, qui en a " + std::to_string(room);
  return fault;
}

void keep_sound_questions(QuestionBank& bank, bool long_allowed) {
  std::vector<BankItem> kept;
  for (BankItem& q : bank.questions) {
    bool needs_long = false;
    std::string fault = question_fault(q, long_allowed, needs_long);
    if (fault.empty()) {
      // Raised by kept questions alone: a refused long one does not make the test need long
      // questions.
      bank.needs_long_questions |= needs_long;
      kept.push_back(std::move(q));
    } else {
      bank.skipped.push_back({q.line, "refusée : " + fault});
    }
  }
  bank.questions = std::move(kept);
}

std::string question_file_text(const QuestionBank& bank, std::string_view title, int minutes) {
  std::string out;
  out.append(title).append("\r\n");
  out.append("~").append(std::to_string(minutes)).append("\r\n");
  for (const BankItem& q : bank.questions) {
    // The empty line goes before each question because the reader refuses a ";;" line directly
    // under an answer. The answers follow at once, since it also refuses a line between them and
    // their question.
    out.append("\r\n;;").append(q.question).append("\r\n");
    for (const std::string& a : q.answers) out.append("#").append(a).append("\r\n");
  }
  return out;
}

}  // namespace kiz
