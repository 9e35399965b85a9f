#include "run/question.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "bank/question_file.h"
#include "bank/question_text.h"
#include "core/screen.h"
#include "run/countdown.h"
#include "terminal/cp437.h"

namespace kiz {

namespace {

// What one visit of the screen keeps; nothing of it outlives the visit.
struct Visit {
  char good_letter[2] = {'\0', '\0'};
  char selected = '\0';  // none until a letter is accepted
  char recorded = '*';   // review mode: the letter of the stored record
  bool marked = false;
  bool counted = false;
  int question_rows = 1;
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
  int16_t top = p.settings.frame.top;
  // Long answers follow the rows of the question and of the answers above.
  int16_t next_row = static_cast<int16_t>(top + 5 + v.question_rows);
  for (int position = 1; position <= n; ++position) {
    const AnswerSlot& answer = p.answer_slots[order[position - 1] - 1];
    const char* letter = p.answer_slots[position - 1].letter;
    if (answer.letter[0] == 'A') v.good_letter[0] = letter[0];
    int16_t row = static_cast<int16_t>(top + 5 + position);
    if (p.settings.long_questions) row = next_row;
    move_cursor(p, row, 5);
    put(p, "%s )", letter);
    if (!p.settings.long_questions) {
      move_cursor(p, row, 10);
      put_text(p, "%s", answer.text.c_str());
      continue;
    }
    for (const std::string& text : wrapped_rows(without_feed(answer.text), kAnswerRowWidth)) {
      move_cursor(p, next_row++, 10);
      put_text(p, "%s", text.c_str());
    }
  }
}

void restore_record(Program& p, Visit& v) {
  std::optional<std::string> record;
  if (TextStream* answers = p.files.answer_stream.get()) {
    answers->seek((p.run.chosen_question - 1) * 4);
    record = answers->read_line(74);
  }
  std::string r = record.value_or("* ");
  if ((r[0] >= 'A' && r[0] <= 'E') || r[0] == '*') v.recorded = r[0];
  if (v.recorded >= 'A' && v.recorded <= 'E') draw_selection(p, v.recorded - 'A' + 1);
  if (r.size() > 1 && r[1] == 'M') {
    draw_doubt_mark(p, true);
    v.marked = true;
  }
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

// True when Enter is pressed, false when the time is up; letters, ESC and
// the rest act on the way.
bool take_keys(Program& p, Visit& v) {
  for (;;) {
    std::optional<int> waited = wait_key(p);
    if (!waited) return false;
    int key = *waited;
    if (key == kKeyEscape) {
      v.marked = !v.marked;
      draw_doubt_mark(p, v.marked);
      continue;
    }
    if (key == kKeyEnter) return true;
    if (key == kKeyExtended) {
      // A key without a character: its scan code follows and is dropped
      // with it, or F7 to F10 (scan codes 65 to 68) would pick A to D.
      if (!wait_key(p)) return false;
      continue;
    }
    int index = key - 97 >= 0 ? key - 97 : key - 65;
    int letter = key - 97 >= 0 ? key - 32 : key;
    if (index < 0 || index >= answer_count(p)) continue;
    v.selected = static_cast<char>(letter);
    if (p.settings.diagnostic_mode) {
      move_cursor(p, 1, 32);
      put(p, "*** Choix %c", v.selected);
    }
    count_letter(p, v);
    if (p.settings.diagnostic_mode) {
      move_cursor(p, 1, 45);
      // Halves go up, as on the results screen; "%.0f" alone would take
      // 62.5 to the even 62.
      double shown = std::floor(static_cast<double>(p.tally.score_percent) + 0.5);
      put(p, "*** B. Rep %d : (%.0f %%)", p.tally.good_count, shown);
    }
    draw_letter_boxes(p);
    draw_selection(p, index + 1);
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
  clear_screen(p);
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
  const ScreenFrame& f = p.settings.frame;
  Visit v;
  ++p.tally.question_number;
  move_cursor(p, f.top, 6);
  put(p, "%s%d%s%d ", " Question No : ", p.tally.question_number, "/", p.run.question_count);
  // The question line starts with ";;".
  move_cursor(p, static_cast<int16_t>(f.top + 3), 4);
  const std::string& line = p.run.line_buffer;
  if (!p.settings.long_questions) {
    put_text(p, "%s", line.size() > 2 ? line.c_str() + 2 : "");
  } else {
    std::string_view text = without_feed(line.size() > 2 ? std::string_view(line).substr(2) : "");
    std::vector<std::string> rows = wrapped_rows(text, kQuestionRowWidth);
    v.question_rows = static_cast<int>(rows.size());
    for (std::size_t k = 0; k < rows.size(); ++k) {
      move_cursor(p, static_cast<int16_t>(f.top + 3 + k), 4);
      put_text(p, "%s", rows[k].c_str());
    }
  }
  if (p.settings.diagnostic_mode) {
    move_cursor(p, 1, 1);
    put(p, "*** Tot Rep. %d", p.run.answer_count);
  }
  read_answers(p);
  place_answers(p, v);
  if (p.settings.diagnostic_mode) {
    move_cursor(p, 1, 17);
    put(p, "*** B. Rep. %s)", v.good_letter);
  }
  move_cursor(p, 24, 15);
  put(p, "%s", "Touche ESC pour pointer une question difficile     ");
  draw_letter_boxes(p);
  if (p.tally.review_mode) restore_record(p, v);
  if (!take_keys(p, v)) {
    p.tally.unrecorded_letter = v.selected;
    p.tally.unrecorded_mark = v.marked;
    return QuestionEnd::kTimeUp;
  }
  record_answer(p, v);
  return QuestionEnd::kAnswered;
}

}  // namespace kiz
