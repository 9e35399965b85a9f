/*
 * Reads Aiken text into a question bank and writes a bank back out in the same form. The reader
 * gathers one question at a time in a Pending, line by line, and an ANSWER line either moves it to
 * the bank's questions or has it reported as skipped. Reader and writer share one rule: the good
 * answer stands first in a question's answers.
 */
#include "bank/aiken.h"

#include <optional>
#include <vector>

namespace kiz {

namespace {

// "B. text" or "B) text", with a blank after the mark or without one, as
// Moodle's own sample writes "B)Correct": the letter and the text.
std::optional<std::pair<char, std::string_view>> choice_of(std::string_view line) {
  if (line.size() < 3 || line[0] < 'A' || line[0] > 'Z') return std::nullopt;
  if (line[1] != '.' && line[1] != ')') return std::nullopt;
  std::string_view text = trimmed(line.substr(2));
  if (text.empty()) return std::nullopt;
  return std::make_pair(line[0], text);
}

// The letter an "ANSWER: B" line names, or 0 when the line is none.
char answer_of(std::string_view line) {
  if (!line.starts_with("ANSWER")) return 0;
  line = trimmed(line.substr(6));
  if (!line.starts_with(':')) return 0;
  line = trimmed(line.substr(1));
  // An ANSWER line without a letter still counts as one: '?' matches no choice, so the question is
  // skipped.
  return line.empty() ? '?' : line[0];
}

struct Pending {
  int line = 0;
  std::string question;
  std::vector<std::pair<char, std::string>> choices;
};

}  // namespace

QuestionBank read_aiken(std::string_view text) {
  QuestionBank bank;
  Pending q;
  auto drop = [&](const char* why) {
    if (!q.question.empty()) bank.skipped.push_back({q.line, why});
    q = Pending{};
  };
  for (TextLines lines(text); lines.next();) {
    std::string_view line = lines.line;
    int line_number = lines.number;
    // Before the choices an empty line changes nothing, and the question text goes on after it.
    if (line.empty()) {
      if (!q.choices.empty()) drop("ignorée : pas de ligne ANSWER");
      continue;
    }
    if (char letter = answer_of(line)) {
      BankItem out{q.line, one_line(q.question), {}};
      // With choices A Sydney, B Canberra, C Melbourne and letter B, the list grows from Sydney to
      // Canberra, Sydney and then takes Melbourne at its end.
      for (const auto& [l, choice] : q.choices) {
        if (l == letter)
          out.answers.insert(out.answers.begin(), choice);
        else
          out.answers.push_back(choice);
      }
      bool named = false;
      for (const auto& c : q.choices) named |= c.first == letter;
      if (q.question.empty()) {
        bank.skipped.push_back({line_number, "ignorée : ANSWER sans question"});
      } else if (!named) {
        drop("ignorée : ANSWER ne nomme aucun choix");
        continue;
      } else {
        bank.questions.push_back(std::move(out));
      }
      q = Pending{};
      continue;
    }
    auto choice = choice_of(line);
    // With no question begun, a line such as "A. x" is taken as question text.
    if (choice && !q.question.empty()) {
      q.choices.emplace_back(choice->first, one_line(choice->second));
      continue;
    }
    if (!q.choices.empty()) drop("ignorée : pas de ligne ANSWER");
    if (q.question.empty()) q.line = line_number;
    q.question.append(line).push_back(' ');
  }
  if (!q.question.empty()) drop("ignorée : pas de ligne ANSWER");
  return bank;
}

std::string aiken_text(const QuestionBank& bank) {
  std::string out;
  for (const BankItem& q : bank.questions) {
    out += q.question + "\n";
    for (std::size_t k = 0; k < q.answers.size(); ++k)
      out += std::string(1, static_cast<char>('A' + k)) + ". " + q.answers[k] + "\n";
    out += "ANSWER: A\n\n";
  }
  return out;
}

}  // namespace kiz
