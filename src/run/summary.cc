#include "run/summary.h"

#include <algorithm>
#include <optional>
#include <string>

#include "core/screen.h"
#include "files/decimal.h"
#include "run/countdown.h"
#include "run/test_view.h"
#include "terminal/cp437.h"

namespace kiz {

namespace {

// The typed choice has room for 7 characters; a longer line is cut there.
constexpr std::size_t kChoiceLength = 7;

int16_t at(int base, int offset) { return static_cast<int16_t>(base + offset); }

void draw_column_rules(Program& p) {
  const ScreenFrame& f = p.settings.frame;
  // The rules run down to the frame's bottom line and never beyond it, also
  // in a frame moved down or made small by the options.
  int rows = std::min(f.bottom - p.settings.frame_lowered - 6, f.bottom - f.top - 1);
  for (int x = 0; x <= 60; x += 10) {
    int16_t column = at(f.left, x + 10);
    move_cursor(p, f.top, column);
    p.console.write("┬"_cp);
    for (int r = 1; r <= rows; ++r) {
      move_cursor(p, at(f.top, r), column);
      p.console.write("│"_cp);
    }
    move_cursor(p, f.bottom, column);
    p.console.write("┴"_cp);
  }
}

// One record: the answer letter (or "*") and the doubt mark decide the
// picture; the record is written as it was read, line end included.
void list_record(Program& p, int16_t row, int x, const std::string& record) {
  const ScreenFrame& f = p.settings.frame;
  if (!record.empty() && record[0] == '*') {
    // A question left without an answer shows no doubt mark.
    move_cursor(p, row, at(f.left, x + 8));
    put_text(p, "%s", record.c_str());
    move_cursor(p, row, at(f.left, x + 9));
    put(p, "%s", " ");
  } else if (record.size() > 1 && record[1] == 'M') {
    move_cursor(p, row, at(f.left, x + 6));
    put_text(p, "%s", record.c_str());
    move_cursor(p, row, at(f.left, x + 7));
    p.console.write(" \x11\xC4");
  } else {
    move_cursor(p, row, at(f.left, x + 6));
    put_text(p, "%s", record.c_str());
  }
}

// The questions fill the columns from top to bottom. A column starts only
// while its offset is within the question count, so a frame with little or
// no room lists fewer questions but the loop always ends.
void list_answers(Program& p, const std::vector<std::string>& records) {
  const ScreenFrame& f = p.settings.frame;
  int16_t count = p.run.question_count;
  int rows = std::min(f.bottom - 6, f.bottom - f.top - 1);
  int n = 1;
  for (int x = 0; x <= count && n <= count; x += 10) {
    for (int r = 1; r <= rows && n <= count; ++r, ++n) {
      int16_t row = at(f.top, r);
      move_cursor(p, row, at(f.left, x + 1));
      put(p, " %i)", n);
      list_record(p, row, x, records[static_cast<std::size_t>(n - 1)]);
    }
  }
}

// Every question's record as read, "" where none could be.
std::vector<std::string> read_all_records(Program& p) {
  std::vector<std::string> records;
  TextStream* answers = p.files.answer_stream.get();
  for (int n = 1; n <= p.run.question_count; ++n) {
    std::optional<std::string> record;
    if (answers) record = answers->read_line(74);
    records.push_back(record.value_or(""));
  }
  return records;
}

// Reads the choice until it is a question number or an empty line.
SummaryChoice take_choice(Program& p) {
  TestView& view = test_view(p);
  bool refused = false;
  std::string typed;
  for (;;) {
    p.countdown.summary_mode = true;
    if (refused) view.choice_refused(p, typed);
    view.choice_prompt(p);
    if (!wait_key(p)) return {SummaryChoice::kTimeUp, 0};
    view.park_choice(p);
    typed = p.console.read_line(kChoiceLength);
    if (!wait_key(p)) return {SummaryChoice::kTimeUp, 0};
    view.park_choice(p);
    refused = true;
    int16_t chosen = parse_decimal16(typed);
    p.run.chosen_question = chosen;
    if (typed.empty()) {
      p.countdown.summary_mode = false;
      return {SummaryChoice::kEnd, 0};
    }
    if (chosen >= 1 && chosen <= p.run.question_count) {
      p.countdown.summary_mode = false;
      return {SummaryChoice::kRecall, chosen};
    }
  }
}

}  // namespace

SummaryChoice show_summary(Program& p) {
  p.random.seed(p.shuffle_seed);
  p.tally.review_mode = true;
  if (p.files.answer_stream) p.files.answer_stream->seek(0);
  test_view(p).summary(p, read_all_records(p));
  return take_choice(p);
}

void FullScreenView::summary(Program& p, const std::vector<std::string>& records) {
  const ScreenFrame& f = p.settings.frame;
  clear_screen(p);
  draw_frame(p, f);
  move_cursor(p, at(f.top, -1), at(f.left, 24));
  put(p, "%s", " Résumé de vos réponses choisies "_cp);
  draw_column_rules(p);
  list_answers(p, records);

  move_cursor(p, 23, 15);
  put(p, "%s", " Tapez Entrée pour Fin et Résultats ou"_cp);
  move_cursor(p, 24, 15);
  put(p, "%s", " choisissez le numéro de la question à revoir :"_cp);
}

void FullScreenView::choice_prompt(Program& p) {
  move_cursor(p, 24, 64);
  put(p, "%s", "            ");
}

void FullScreenView::park_choice(Program& p) { move_cursor(p, 24, 64); }

}  // namespace kiz
