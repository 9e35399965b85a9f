/*
 * Reads GIFT text into a question bank and writes a bank as GIFT. The reader gathers lines up to
 * an empty one, then hands the whole question to read_question, which cuts off title and format
 * tag, finds the braces and sorts the choices. Escapes are kept until the pieces have been cut
 * apart, because an unescaped mark is structure and an escaped one is text. A question ends up
 * either among the bank's questions, good answer first, or among the skipped ones with its line
 * and a reason.
 */
#include "bank/gift.h"

#include <cstdlib>
#include <vector>

#include "bank/rich_text.h"

namespace kiz {

namespace {

// Reader and writer both use this set, so what gift_escaped escapes, unescaped restores.
constexpr std::string_view kSpecial = "~=#{}:\\";

// Where the first c stands that no backslash escapes, from `from`; npos if none.
std::size_t find_unescaped(std::string_view s, char c, std::size_t from = 0) {
  for (std::size_t k = from; k < s.size(); ++k) {
    if (s[k] == '\\') {
      // Steps over the escaped character too, so "\\{" is an escaped backslash followed by a real
      // brace. For the same reason, `from` must not point at an escaped character.
      ++k;
    } else if (s[k] == c) {
      return k;
    }
  }
  return std::string_view::npos;
}

std::size_t find_unescaped(std::string_view s, std::string_view what, std::size_t from) {
  for (std::size_t k = from; k + what.size() <= s.size(); ++k) {
    if (s[k] == '\\') {
      ++k;
    } else if (s.substr(k, what.size()) == what) {
      return k;
    }
  }
  return std::string_view::npos;
}

std::string unescaped(std::string_view s) {
  std::string out;
  for (std::size_t k = 0; k < s.size(); ++k) {
    if (s[k] == '\\' && k + 1 < s.size()) {
      char next = s[++k];
      if (next == 'n') {
        out.push_back('\n');
      } else if (kSpecial.find(next) != std::string_view::npos) {
        out.push_back(next);
      } else {
        // An unknown escape keeps its backslash: "\q" stays "\q", while "\:" becomes ":".
        out.push_back('\\');
        out.push_back(next);
      }
    } else {
      out.push_back(s[k]);
    }
  }
  return one_line(out);
}

struct Choice {
  bool good;
  // A view into the question being read, valid only as long as that string is unchanged.
  std::string_view text;  // still escaped, weight and feedback included
};

// The choices of an answer block: each starts at an unescaped = or ~.
std::vector<Choice> choices_of(std::string_view block) {
  std::vector<Choice> choices;
  std::size_t start = 0;
  bool good = false, any = false;
  for (std::size_t k = 0; k < block.size(); ++k) {
    if (block[k] == '\\') {
      ++k;
    } else if (block[k] == '=' || block[k] == '~') {
      // Text before the first mark belongs to no choice and is dropped. From "x =oui ~non" come a
      // good "oui " and a wrong "non".
      if (any) choices.push_back({good, block.substr(start, k - start)});
      any = true;
      good = block[k] == '=';
      start = k + 1;
    }
  }
  if (any) choices.push_back({good, block.substr(start)});
  return choices;
}

// A choice's weight ("%50%"), its text and its feedback ("#...") apart.
struct ChoiceText {
  bool weighted = false;
  double weight = 0;
  std::string text;
};

ChoiceText parts_of(std::string_view choice, RichFormat question_format) {
  ChoiceText out;
  choice = trimmed(choice);
  // Weight, then format tag, then feedback: each step expects the one before to be cut off.
  // "%-50%trois" gives weight -50 and leaves "trois".
  if (choice.starts_with('%')) {
    std::size_t end = choice.find('%', 1);
    if (end != std::string_view::npos) {
      out.weighted = true;
      out.weight = std::atof(std::string(choice.substr(1, end - 1)).c_str());
      choice.remove_prefix(end + 1);
    }
  }
  FormatTag tag = format_tag(choice, question_format);
  choice.remove_prefix(tag.length);
  // An editor writes "&#39;" for an apostrophe: that '#' opens no feedback.
  std::size_t feedback = find_unescaped(choice, '#');
  while (feedback != std::string_view::npos && tag.format != RichFormat::kPlain &&
         in_character_reference(choice, feedback))
    feedback = find_unescaped(choice, '#', feedback + 1);
  // Without feedback the position is npos, and substr takes the whole choice.
  out.text = shown_text(unescaped(choice.substr(0, feedback)), tag.format);
  return out;
}

// A true/false block's good answer: 'T' for {T} or {TRUE}, 'F' for {F} or
// {FALSE}, 0 for any other block.
char true_false_of(std::string_view block) {
  // Feedback goes first, so "FALSE#non" is still a true/false block. Only capitals are recognised.
  std::string_view word = trimmed(block.substr(0, find_unescaped(block, '#')));
  if (word == "T" || word == "TRUE") return 'T';
  if (word == "F" || word == "FALSE") return 'F';
  return 0;
}

// One question: its text (title and format tag dropped) and answer block.
void read_question(std::string_view q, int line, QuestionBank& bank) {
  auto skip = [&](const char* kind) { bank.skipped.push_back({line, kind}); };
  q = trimmed(q);
  if (q.starts_with("::")) {
    // Searches from 2, past the opening "::". If no second "::" follows, the question keeps its
    // text as it stands.
    std::size_t end = find_unescaped(q, "::", 2);
    if (end != std::string_view::npos) q = trimmed(q.substr(end + 2));
  }
  FormatTag tag = format_tag(q, RichFormat::kPlain);
  q.remove_prefix(tag.length);
  std::size_t open = find_unescaped(q, '{');
  if (open == std::string_view::npos) return skip("ignorée : description, sans réponses");
  std::size_t close = find_unescaped(q, '}', open + 1);
  if (close == std::string_view::npos) return skip("ignorée : accolade { sans }");
  std::string_view block = q.substr(open + 1, close - open - 1);
  // Unescaping has to wait until the braces are found, or a "\{" in the text would pass for the
  // start of the answers.
  std::string before = shown_text(unescaped(q.substr(0, open)), tag.format);
  std::string after = shown_text(unescaped(q.substr(close + 1)), tag.format);

  std::string_view content = trimmed(block);
  if (content.empty()) return skip("ignorée : question ouverte (texte libre)");
  // A leading '#' must be caught before the choices are looked for, since a numerical block may
  // hold '=' as well.
  if (content.starts_with('#')) return skip("ignorée : question numérique");

  BankItem out{line, after.empty() ? before : one_line(before + " _____ " + after), {}};
  if (char good = true_false_of(content)) {
    out.answers = good == 'T' ? std::vector<std::string>{"Vrai", "Faux"}
                              : std::vector<std::string>{"Faux", "Vrai"};
    bank.questions.push_back(std::move(out));
    return;
  }
  int good = 0, wrong = 0;
  std::vector<Choice> choices = choices_of(block);
  if (choices.empty()) return skip("ignorée : accolades sans réponse = ni ~");
  for (const Choice& c : choices) {
    ChoiceText t = parts_of(c.text, tag.format);
    if (c.good && find_unescaped(c.text, "->", 0) != std::string_view::npos)
      return skip("ignorée : question d'appariement");
    // A '~' choice weighing 100 is as good as an '=' one. A weight strictly between 0 and 100
    // means the credit is shared, so the question is skipped; zero or negative weights leave a '~'
    // choice wrong.
    bool counts_good = c.good || (t.weighted && t.weight > 0);
    if (t.weighted && t.weight > 0 && t.weight < 100)
      return skip("ignorée : plusieurs bonnes réponses");
    if (counts_good) {
      ++good;
      out.answers.insert(out.answers.begin(), t.text);
    } else {
      ++wrong;
      out.answers.push_back(t.text);
    }
  }
  // Tested before the count of good answers: {=Hugo =Victor Hugo} has two good and no wrong, and
  // is reported as a short answer, not as several good ones.
  if (wrong == 0) return skip("ignorée : question à réponse courte");
  if (good > 1) return skip("ignorée : plusieurs bonnes réponses");
  if (good == 0) return skip("ignorée : aucune bonne réponse (=)");
  bank.questions.push_back(std::move(out));
}

std::string gift_escaped(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (kSpecial.find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

QuestionBank read_gift(std::string_view text) {
  QuestionBank bank;
  std::string question;
  int question_line = 0;
  auto end_question = [&] {
    if (!trimmed(question).empty()) read_question(question, question_line, bank);
    question.clear();
  };
  for (TextLines lines(text); lines.next();) {
    std::string_view line = lines.line;
    int line_number = lines.number;
    // A comment line inside a question is dropped without ending it.
    if (line.starts_with("//")) {
      std::string_view comment = trimmed(line.substr(2));
      // The first time that is not 0 is kept. The prefix is 7 bytes long, and atoi skips the blank
      // after it and stops at the word: " 25 minutes" gives 25.
      if (comment.starts_with("Temps :") && bank.minutes == 0)
        bank.minutes = std::atoi(std::string(comment.substr(7)).c_str());
      continue;
    }
    // Ending at the empty line even inside open braces confines a missing } to its own question.
    if (line.empty()) {
      end_question();
      continue;
    }
    if (question.empty() && line.starts_with("$CATEGORY:")) continue;
    if (question.empty()) question_line = line_number;
    // The line feed keeps the last word of one line apart from the first of the next.
    question.append(line).push_back('\n');
  }
  // The last question may have no empty line after it.
  end_question();
  return bank;
}

std::string gift_text(const QuestionBank& bank, std::string_view source_name, int minutes) {
  std::string out = "// ";
  out.append(source_name).append(" exporté par kiz --exporter\n");
  out.append("// Temps : ").append(std::to_string(minutes)).append(" minutes\n");
  int number = 0;
  for (const BankItem& q : bank.questions) {
    // The empty line before each title is what parts the questions when read_gift reads the text
    // back.
    out.append("\n::Q").append(std::to_string(++number)).append(":: ");
    out.append(gift_escaped(q.question)).append(" {\n");
    for (std::size_t k = 0; k < q.answers.size(); ++k)
      out.append(k == 0 ? "=" : "~").append(gift_escaped(q.answers[k])).append("\n");
    out.append("}\n");
  }
  return out;
}

}  // namespace kiz
