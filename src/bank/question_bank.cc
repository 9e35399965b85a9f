#include "bank/question_bank.h"

#include "bank/question_text.h"
#include "terminal/glyphs.h"

namespace kiz {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string answer_label(std::size_t k) {
  return k == 0 ? "la bonne réponse" : "la réponse " + std::to_string(k + 1);
}

std::string utf8_of(char32_t c) {
  std::string bytes;
  append_utf8(c, bytes);
  return bytes;
}

// Why one text cannot stand on its line, or "".
std::string text_fault(const std::string& text, const std::string& label, std::size_t longest) {
  if (text.empty()) return label + " est vide";
  LineText shown = convert_line(text, TextEncoding::kUtf8);
  if (!shown.ok())
    return label + " a un caractère que l'écran ne montre pas : « " + utf8_of(shown.refused) +
           " » (" + character_name(shown.refused) + ")";
  if (shown.text.size() > longest)
    return label + " a " + std::to_string(shown.text.size()) + " caractères, " +
           std::to_string(longest) + " au plus";
  return "";
}

}  // namespace

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

bool TextLines::next() {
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
      blank = !out.empty();
      continue;
    }
    if (blank) out.push_back(' ');
    blank = false;
    out.push_back(c);
  }
  return out;
}

std::string question_fault(const BankItem& q) {
  if (q.answers.size() < 2) return "moins de deux réponses";
  if (q.answers.size() > kMostBankAnswers)
    return std::to_string(q.answers.size()) + " réponses, " + std::to_string(kMostBankAnswers) +
           " au plus";
  std::string fault = text_fault(q.question, "la question", kLongestQuestion);
  for (std::size_t k = 0; k < q.answers.size() && fault.empty(); ++k)
    fault = text_fault(q.answers[k], answer_label(k), kLongestAnswer);
  return fault;
}

void keep_sound_questions(QuestionBank& bank) {
  std::vector<BankItem> kept;
  for (BankItem& q : bank.questions) {
    std::string fault = question_fault(q);
    if (fault.empty())
      kept.push_back(std::move(q));
    else
      bank.skipped.push_back({q.line, "refusée : " + fault});
  }
  bank.questions = std::move(kept);
}

std::string question_file_text(const QuestionBank& bank, std::string_view title, int minutes) {
  std::string out;
  out.append(title).append("\r\n");
  out.append("~").append(std::to_string(minutes)).append("\r\n");
  for (const BankItem& q : bank.questions) {
    out.append("\r\n;;").append(q.question).append("\r\n");
    for (const std::string& a : q.answers) out.append("#").append(a).append("\r\n");
  }
  return out;
}

}  // namespace kiz
