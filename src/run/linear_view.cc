/*
 * Runs the test as plain sentences, one after another, instead of a drawn screen. A question is
 * said as a block followed by the answer prompt; what happens while the candidate is answering is
 * told through say_between, and reading again repeats the block, adds the current state and asks
 * anew. The view keeps no state: each method works from the question, state or records it is
 * handed and from the Program, whose clock gives the time left.
 */
#include "run/linear_view.h"

#include <string>
#include <utility>

#include "core/linear.h"
#include "terminal/console.h"
#include "terminal/cp437.h"

namespace kiz {

namespace {

// The moments the run tells the time by itself, besides half-time: often
// enough to plan the end, seldom enough never to talk over a question.
constexpr int64_t kToldAt[] = {5 * 60, 60, 30};
// Must also be one of kToldAt: time_passed returns before the bell when no moment to tell was
// crossed.
constexpr int64_t kBellAt = 60;

// A text read from the question file, without the line end it keeps and
// the blanks before it.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  return text;
}

// A sentence ends with its stop; a text that has one keeps it.
std::string sentence(std::string text) {
  text = trimmed(std::move(text));
  // An empty text becomes a lone stop.
  if (text.empty() || std::string_view(".?!:").find(text.back()) == std::string_view::npos)
    text.push_back('.');
  return text;
}

std::string letter_range(const QuestionShown& q) {
  // Needs at least one answer; five give 'A' + 5 - 1, which is E.
  std::string last(1, static_cast<char>('A' + q.answers.size() - 1));
  return std::string("de A à "_cp) + last;
}

std::string answer_of(const QuestionShown& q, char letter) {
  // A letter below A wraps to a huge index, so the single comparison turns away letters on both
  // sides of the range.
  std::size_t k = static_cast<std::size_t>(letter - 'A');
  return k < q.answers.size() ? q.answers[k] : std::string();
}

void ask_answer(Program& p, const QuestionShown& q) {
  std::string last(1, static_cast<char>('A' + q.answers.size() - 1));
  ask(p, std::string("Votre réponse, A à "_cp) + last + " : ");
}

void say_block(Program& p, const QuestionShown& q) {
  say(p, "Question " + std::to_string(q.number) + " sur " + std::to_string(q.count) + ".");
  say(p, trimmed(q.text));
  for (std::size_t k = 0; k < q.answers.size(); ++k)
    say(p, std::string(1, static_cast<char>('A' + k)) + " : " + sentence(q.answers[k]));
}

std::string state_line(const QuestionShown& q, QuestionState s) {
  std::string line = "Question " + std::to_string(q.number) + " : ";
  // The doubt mark does not depend on the letter, so an unanswered question can read "sans
  // réponse, douteuse".
  line += s.letter != '\0' ? std::string("réponse "_cp) + s.letter : std::string("sans réponse"_cp);
  if (s.marked) line += ", douteuse";
  return line + ".";
}

}  // namespace

std::string time_left_line(const Program& p) {
  return "Temps restant : " + time_in_words(seconds_remaining(p)) + ".";
}

void LinearView::question(Program& p, const QuestionShown& q) {
  say_block(p, q);
  ask_answer(p, q);
}

void LinearView::recorded(Program& p, const QuestionShown& q, QuestionState s) {
  say_between(p, state_line(q, s));
}

void LinearView::chosen(Program& p, const QuestionShown& q, char letter) {
  say_between(p,
              std::string("Réponse "_cp) + letter + " choisie : " + sentence(answer_of(q, letter)));
}

void LinearView::doubt(Program& p, const QuestionShown& q, bool marked) {
  std::string number = std::to_string(q.number);
  say_between(p, marked ? "Question " + number + " marquée douteuse."_cp
                        : "Question " + number + " : marque douteuse retirée."_cp);
}

void LinearView::refused(Program& p, const QuestionShown& q, int key) {
  // Any letter in either case gets the range of valid answers: F on a question of five is told "de
  // A à E". Every other key gets the list of keys.
  bool letter = (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z');
  std::string count = std::to_string(q.answers.size());
  if (letter) {
    say_between(
        p, std::string("Cette question a "_cp) + count + " réponses, "_cp + letter_range(q) + ".");
  } else {
    say_between(p,
                "Touches : une lettre pour répondre, Échap pour douteuse, T pour le temps, "
                "R pour relire, Entrée pour valider."_cp);
  }
}

void LinearView::time_asked(Program& p) { say_between(p, time_left_line(p)); }

void LinearView::read_again(Program& p, const QuestionShown& q, QuestionState s) {
  say_block(p, q);
  say(p, state_line(q, s));
  ask_answer(p, q);
}

void LinearView::validated(Program& p, const QuestionShown& q, QuestionState s) {
  if (s.letter != '\0') {
    say(p, std::string("Réponse "_cp) + s.letter + " validée."_cp);
  } else {
    say(p, "Question " + std::to_string(q.number) + " laissée sans réponse."_cp);
  }
}

void LinearView::time_passed(Program& p, int64_t before, int64_t after) {
  // A moment counts once, on the call that reaches or passes it: going from 301 to 299 crosses
  // 300, and the next call, starting at 299, does not.
  auto crossed = [&](int64_t at) { return before > at && after <= at; };
  bool told = crossed(int64_t{p.run.minutes} * 60 / 2);
  // The moments are merged into one flag, so a jump from 310 to 25 seconds says a single sentence.
  // In a test of 10 minutes, half-time and the five-minute mark are both 300 and are told once.
  for (int64_t at : kToldAt) told = told || crossed(at);
  if (!told) return;
  if (crossed(kBellAt)) p.console.write("\a");
  say_between(p, time_left_line(p));
}

void LinearView::summary(Program& p, const std::vector<std::string>& records) {
  say(p, "Résumé de vos réponses."_cp);
  int answered = 0, doubtful = 0, blank = 0;
  for (std::size_t k = 0; k < records.size(); ++k) {
    const std::string& r = records[k];
    std::string line = "Question " + std::to_string(k + 1) + " : ";
    // A record is a letter or a star, then M when marked: "BM" counts as answered and as doubtful,
    // "* " as blank. Answered and blank add up to the number of records, and doubtful is a part of
    // answered; a mark on an unanswered record is not told here.
    if (!r.empty() && r[0] >= 'A' && r[0] <= 'E') {
      ++answered;
      line += r[0];
      if (r.size() > 1 && r[1] == 'M') {
        ++doubtful;
        line += ", douteuse";
      }
    } else {
      ++blank;
      line += "sans réponse"_cp;
    }
    say(p, line + ".");
  }
  // French keeps the singular for zero, hence the test for more than one.
  std::string counts = std::to_string(answered) + (answered > 1 ? " réponses"_cp : " réponse"_cp);
  counts += ", " + std::to_string(doubtful) + (doubtful > 1 ? " douteuses" : " douteuse");
  counts += ", " + std::to_string(blank) + " sans réponse."_cp;
  say(p, counts);
  say(p, time_left_line(p));
}

void LinearView::choice_prompt(Program& p) {
  ask(p, "Numéro de la question à revoir, ou Entrée pour finir : "_cp);
}

void LinearView::choice_refused(Program& p, const std::string& typed) {
  say(p, std::string("Pas de question « "_cp) + typed + " » : tapez un numéro de 1 à "_cp +
             std::to_string(p.run.question_count) + ", ou Entrée seule pour finir."_cp);
}

bool LinearView::end_prompt(Program& p) {
  // Only the name shown changes with the terminal; the key compared below is kKeyCtrlEnter in both
  // cases.
  const char* key = p.console.reports_ctrl_enter() ? "Ctrl+Entrée"_cp : "Ctrl+J";
  ask(p, std::string("Tapez ") + key +
             " pour afficher les résultats et quitter le programme, ou une autre touche pour "
             "revenir au résumé : "_cp);
  bool confirmed = read_whole_key(p.console) == kKeyCtrlEnter;
  if (!confirmed) say(p, "Retour au résumé."_cp);
  return confirmed;
}

}  // namespace kiz
