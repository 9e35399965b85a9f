#include "run/correction.h"

#include <algorithm>
#include <cstdio>

#include "bank/question_text.h"
#include "core/screen.h"
#include "terminal/cp437.h"

namespace kiz {

namespace {

// A line as the question file gives it, without its line end.
std::string without_end(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

void at(Program& p, int row, int column) {
  move_cursor(p, static_cast<int16_t>(row), static_cast<int16_t>(column));
}

// Bold in the text colour, as the screens highlight.
void highlighted(Program& p, const std::string& text) {
  int colour = p.settings.text_colour;
  put(p, "\x1B[1;%dm", colour);
  put_text(p, "%s", text.c_str());
  put(p, "\x1B[0;%dm", colour);
}

void draw_page(Program& p, const std::vector<CorrectedQuestion>& questions, std::size_t k) {
  const ScreenFrame& f = p.settings.frame;
  const CorrectedQuestion& q = questions[k];
  clear_screen(p);
  draw_frame(p, f);
  at(p, f.top, f.left + 5);
  put(p, " Correction : question %zu/%zu ", k + 1, questions.size());
  if (q.given.doubtful) {
    at(p, f.top + 1, f.left + 2);
    put(p, "%s", " Vous l'aviez marquée douteuse."_cp);
  }
  at(p, f.top + 3, 4);
  put_text(p, "%s", q.text.c_str());
  for (std::size_t a = 0; a < q.answers.size() && a < 5; ++a) {
    int row = f.top + 6 + static_cast<int>(a);
    if (q.given.choice == static_cast<int16_t>(a + 1)) {
      at(p, row, 2);
      put(p, "%s", "\x10");
    }
    at(p, row, 5);
    put(p, "%zu )", a + 1);
    at(p, row, 10);
    if (a == 0) {
      highlighted(p, q.answers[a]);
    } else {
      put_text(p, "%s", q.answers[a].c_str());
    }
  }
  at(p, f.bottom - 1, f.left + 2);
  if (q.given.choice == 0) {
    put(p, "%s", " Sans réponse. La bonne réponse est la 1, en gras."_cp);
  } else if (q.given.choice == 1) {
    put(p, "%s", " Votre réponse (\x10) est la bonne."_cp);
  } else {
    put(p, " %s%d%s", "Votre réponse (\x10) est la "_cp, q.given.choice,
        " ; la bonne est la 1, en gras."_cp);
  }
  at(p, f.bottom + 2, f.left + 2);
  put(p, "%s", "... Entrée : question suivante    Retour arrière : précédente    ESC : fin"_cp);
}

}  // namespace

bool correction_open(const Settings& s, const std::tm& now) {
  switch (s.correction) {
    case Settings::Correction::kNone:
      return false;
    case Settings::Correction::kNow:
      return true;
    case Settings::Correction::kFrom:
      break;
  }
  int64_t minute =
      ((((static_cast<int64_t>(now.tm_year) + 1900) * 100 + now.tm_mon + 1) * 100 + now.tm_mday) *
           100 +
       now.tm_hour) *
          100 +
      now.tm_min;
  return minute >= s.correction_from;
}

std::string correction_date(const Settings& s) {
  int64_t v = s.correction_from;
  char date[16], time[8];
  std::snprintf(date, sizeof date, "%02d/%02d/%04d", static_cast<int>(v / 10000 % 100),
                static_cast<int>(v / 1000000 % 100), static_cast<int>(v / 100000000));
  std::snprintf(time, sizeof time, "%02d:%02d", static_cast<int>(v / 100 % 100),
                static_cast<int>(v % 100));
  return std::string(date) + " à "_cp + time;
}

std::vector<CorrectedQuestion> corrected_questions(TextStream& questions, bool utf8,
                                                   const std::vector<IndexEntry>& entries,
                                                   const std::vector<int16_t>& order,
                                                   const std::vector<JournalAnswer>& answers) {
  std::vector<CorrectedQuestion> out;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    CorrectedQuestion q;
    std::size_t in_file = order.empty() ? k : static_cast<std::size_t>(order[k] - 1);
    if (in_file < answers.size()) q.given = answers[in_file];
    std::string line =
        without_end(read_question_at(questions, entries[k].offset, utf8).value_or(""));
    q.text = line.size() > 2 ? line.substr(2) : std::string();
    for (int a = 0; a < entries[k].answer_count; ++a) {
      std::string answer = without_end(read_shown_line(questions, utf8).value_or(""));
      q.answers.push_back(answer.size() > 1 ? answer.substr(1) : std::string());
    }
    out.push_back(std::move(q));
  }
  return out;
}

void show_correction(Program& p, const std::vector<CorrectedQuestion>& questions) {
  std::size_t k = 0;
  while (k < questions.size()) {
    draw_page(p, questions, k);
    int key = read_whole_key(p.console);
    if (key == kKeyEscape) break;
    if (key == kKeyEnter) {
      ++k;
    } else if (key == kKeyBackspace && k > 0) {
      --k;
    }
  }
  clear_screen(p);
}

}  // namespace kiz
