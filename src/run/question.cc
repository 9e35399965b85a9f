#include "run/question.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "bank/question_file.h"
#include "bank/question_text.h"
#include "core/screen.h"
#include "run/countdown.h"
#include "run/test_view.h"
#include "terminal/cp437.h"

namespace kiz {

namespace {

// What one visit of the screen keeps; nothing of it outlives the visit.
struct Visit {
  QuestionShown shown;
  char good_letter[2] = {'\0', '\0'};
  char selected = '\0';  // none until a letter is accepted
  char recorded = '*';   // review mode: the letter of the stored record
  bool marked = false;
  bool counted = false;
};

// A line as the screens show it without its line end.
std::string_view without_feed(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  return line;
}

int16_t answer_count(const Program& p) {
  return static_cast<int16_t>(std::clamp<int>(p.run.answer_count, 0, 5));
}

int16_t box_column(const Program& p, int position) {
  return static_cast<int16_t>(p.settings.frame.left + 7 * (position - 1));
}

void draw_selection(Program& p, int position) {
  int16_t row = static_cast<int16_t>(p.settings.frame.bottom + 2);
  int16_t x = box_column(p, position);
  move_cursor(p, row, static_cast<int16_t>(x + 1));
  p.console.write("\x10");
  move_cursor(p, row, static_cast<int16_t>(x + 3));
  p.console.write("\x11");
}

void draw_doubt_mark(Program& p, bool marked) {
  const ScreenFrame& f = p.settings.frame;
  move_cursor(p, f.top, static_cast<int16_t>(f.left + 2));
  p.console.write(marked ? "\x10\x10\x10" : "───"_cp);
}

// The answer lines begin with '#'; a line that cannot be read (the question
// file ended early) leaves the answer empty.
void read_answers(Program& p) {
  int16_t n = answer_count(p);
  for (int k = 0; k < n; ++k) {
    std::optional<std::string> line;
    if (p.files.question_stream)
      line = read_shown_line(*p.files.question_stream, p.files.question_utf8,
                             longest_shown_line(p.settings));
    std::string& text = p.answer_slots[k].text;
    text = line && line->size() > 1 ? line->substr(1) : std::string();
  }
}

void place_answers(Program& p, Visit& v) {
  int16_t n = answer_count(p);
  std::array<int16_t, 5> order = shuffle_order(p, n);
  for (int position = 1; position <= n; ++position) {
    const AnswerSlot& answer = p.answer_slots[order[position - 1] - 1];
    const char* letter = p.answer_slots[position - 1].letter;
    if (answer.letter[0] == 'A') v.good_letter[0] = letter[0];
    v.shown.answers.push_back(answer.text);
  }
  v.shown.good_letter = v.good_letter[0];
}

void restore_record(Program& p, Visit& v) {
  std::optional<std::string> record;
  if (TextStream* answers = p.files.answer_stream.get()) {
    answers->seek((p.run.chosen_question - 1) * 4);
    record = answers->read_line(74);
  }
  std::string r = record.value_or("* ");
  if ((r[0] >= 'A' && r[0] <= 'E') || r[0] == '*') v.recorded = r[0];
  if (r.size() > 1 && r[1] == 'M') v.marked = true;
  test_view(p).recorded(p, v.shown, {v.recorded == '*' ? '\0' : v.recorded, v.marked});
  // The record's letter was counted when it was written.
  v.counted = v.recorded == v.good_letter[0];
}

void count_letter(Program& p, Visit& v) {
  bool good = v.selected == v.good_letter[0];
  if (good && !v.counted) {
    ++p.tally.good_count;
    v.counted = true;
  } else if (!good && v.counted) {
    --p.tally.good_count;
    v.counted = false;
  }
  // Integer times ten, then single-precision division and product.
  p.tally.score_percent =
      static_cast<float>(p.tally.good_count * 10) / p.run.question_count * 10.0f;
}

// What stands on the question now: the letter chosen on this visit, else
// the record's in a review.
QuestionState state_of(const Visit& v) {
  char letter = v.selected != '\0' ? v.selected : v.recorded == '*' ? '\0' : v.recorded;
  return {letter, v.marked};
}

// True when Enter is pressed, false when the time is up; letters, ESC and
// the rest act on the way.
bool take_keys(Program& p, Visit& v) {
  TestView& view = test_view(p);
  for (;;) {
    std::optional<int> waited = wait_key(p);
    if (!waited) return false;
    int key = *waited;
    if (key == kKeyEscape) {
      v.marked = !v.marked;
      view.doubt(p, v.shown, v.marked);
      continue;
    }
    if (key == kKeyEnter) return true;
    if (key == kKeyExtended) {
      // A key without a character: its scan code follows and is dropped
      // with it, or F7 to F10 (scan codes 65 to 68) would pick A to D.
      if (!wait_key(p)) return false;
      view.refused(p, v.shown, key);
      continue;
    }
    // Past the five letters an answer can have: they never pick one.
    if (key == 'T' || key == 't' || key == '?') {
      view.time_asked(p);
      continue;
    }
    if (key == 'R' || key == 'r') {
      view.read_again(p, v.shown, state_of(v));
      continue;
    }
    int index = key - 97 >= 0 ? key - 97 : key - 65;
    int letter = key - 97 >= 0 ? key - 32 : key;
    if (index < 0 || index >= answer_count(p)) {
      view.refused(p, v.shown, key);
      continue;
    }
    v.selected = static_cast<char>(letter);
    count_letter(p, v);
    view.chosen(p, v.shown, v.selected);
  }
}

void record_answer(Program& p, Visit& v) {
  TextStream* answers = p.files.answer_stream.get();
  bool review = p.tally.review_mode;
  if (review) {
    if (answers) answers->seek((p.run.chosen_question - 1) * 4);
    if (v.selected == '\0') v.selected = v.recorded;
    p.tally.review_mode = false;
  }
  int number = review ? p.run.chosen_question : p.tally.question_number;
  if (number >= 1) {
    auto at = static_cast<std::size_t>(number - 1);
    if (p.tally.blank_marks.size() <= at) p.tally.blank_marks.resize(at + 1);
    // A review records the mark of a blank itself.
    p.tally.blank_marks[at] = !review && v.selected == '\0' && v.marked;
  }
  char answer[2] = {'*', '\0'};
  const char* mark = " ";
  if (v.selected != '\0') {
    answer[0] = v.selected;
    if (v.marked) mark = "M";
  }
  if (answers) {
    std::string record = std::string(answer) + mark + "\n";
    answers->write(record);
    // Flushed so that the file on disk always holds every confirmed answer.
    answers->flush();
  }
  for (AnswerSlot& slot : p.answer_slots) {
    slot.drawn = false;
    slot.text.clear();
  }
  test_view(p).validated(p, v.shown, {v.selected, v.marked});
}

}  // namespace

std::array<int16_t, 5> shuffle_order(Program& p, int16_t n) {
  std::array<int16_t, 5> order{};
  int wanted = std::clamp<int>(n, 0, 5);
  int accepted = 0;
  while (accepted < wanted) {
    int d = p.random.next() % 10;
    if (d == 0 || d > wanted || p.answer_slots[d - 1].drawn) continue;
    p.answer_slots[d - 1].drawn = true;
    order[accepted++] = static_cast<int16_t>(d);
  }
  return order;
}

void draw_letter_boxes(Program& p) {
  const ScreenFrame& f = p.settings.frame;
  int16_t n = answer_count(p);
  for (int k = 1; k <= n; ++k) {
    int16_t x = box_column(p, k);
    draw_frame(p, static_cast<int16_t>(f.bottom + 1), x, static_cast<int16_t>(f.bottom + 3),
               static_cast<int16_t>(x + 4));
    move_cursor(p, static_cast<int16_t>(f.bottom + 2), static_cast<int16_t>(x + 1));
    put(p, " %s ", p.answer_slots[k - 1].letter);
  }
}

QuestionEnd show_question(Program& p) {
  Visit v;
  ++p.tally.question_number;
  const std::string& line = p.run.line_buffer;
  // The question line starts with ";;".
  v.shown.number = p.tally.question_number;
  v.shown.count = p.run.question_count;
  v.shown.text = line.size() > 2 ? line.substr(2) : std::string();
  read_answers(p);
  place_answers(p, v);
  test_view(p).question(p, v.shown);
  if (p.tally.review_mode) restore_record(p, v);
  if (!take_keys(p, v)) {
    p.tally.unrecorded_letter = v.selected;
    p.tally.unrecorded_mark = v.marked;
    return QuestionEnd::kTimeUp;
  }
  record_answer(p, v);
  return QuestionEnd::kAnswered;
}

void FullScreenView::question(Program& p, const QuestionShown& q) {
  const ScreenFrame& f = p.settings.frame;
  move_cursor(p, f.top, 6);
  put(p, "%s%d%s%d ", " Question No : ", q.number, "/", q.count);
  move_cursor(p, static_cast<int16_t>(f.top + 3), 4);
  int question_rows = 1;
  if (!p.settings.long_questions) {
    put_text(p, "%s", q.text.c_str());
  } else {
    std::vector<std::string> rows = wrapped_rows(without_feed(q.text), kQuestionRowWidth);
    question_rows = static_cast<int>(rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
      move_cursor(p, static_cast<int16_t>(f.top + 3 + k), 4);
      put_text(p, "%s", rows[k].c_str());
    }
  }
  if (p.settings.diagnostic_mode) {
    move_cursor(p, 1, 1);
    put(p, "*** Tot Rep. %d", p.run.answer_count);
  }
  // Long answers follow the rows of the question and of the answers above.
  int16_t next_row = static_cast<int16_t>(f.top + 5 + question_rows);
  for (std::size_t k = 0; k < q.answers.size(); ++k) {
    int16_t row = static_cast<int16_t>(f.top + 6 + static_cast<int>(k));
    if (p.settings.long_questions) row = next_row;
    move_cursor(p, row, 5);
    put(p, "%s )", p.answer_slots[k].letter);
    if (!p.settings.long_questions) {
      move_cursor(p, row, 10);
      put_text(p, "%s", q.answers[k].c_str());
      continue;
    }
    for (const std::string& text : wrapped_rows(without_feed(q.answers[k]), kAnswerRowWidth)) {
      move_cursor(p, next_row++, 10);
      put_text(p, "%s", text.c_str());
    }
  }
  if (p.settings.diagnostic_mode) {
    char good[2] = {q.good_letter, '\0'};
    move_cursor(p, 1, 17);
    put(p, "*** B. Rep. %s)", good);
  }
  move_cursor(p, 24, 15);
  put(p, "%s", "Touche ESC pour pointer une question difficile     ");
  draw_letter_boxes(p);
}

void FullScreenView::recorded(Program& p, const QuestionShown&, QuestionState s) {
  if (s.letter >= 'A' && s.letter <= 'E') draw_selection(p, s.letter - 'A' + 1);
  if (s.marked) draw_doubt_mark(p, true);
}

void FullScreenView::chosen(Program& p, const QuestionShown&, char letter) {
  if (p.settings.diagnostic_mode) {
    move_cursor(p, 1, 32);
    put(p, "*** Choix %c", letter);
    move_cursor(p, 1, 45);
    // Halves go up, as on the results screen; "%.0f" alone would take
    // 62.5 to the even 62.
    double shown = std::floor(static_cast<double>(p.tally.score_percent) + 0.5);
    put(p, "*** B. Rep %d : (%.0f %%)", p.tally.good_count, shown);
  }
  draw_letter_boxes(p);
  draw_selection(p, letter - 'A' + 1);
}

void FullScreenView::doubt(Program& p, const QuestionShown&, bool marked) {
  draw_doubt_mark(p, marked);
}

void FullScreenView::validated(Program& p, const QuestionShown&, QuestionState) { clear_screen(p); }

}  // namespace kiz
