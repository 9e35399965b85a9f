/*
 * Turns the cursor's resting place into part of the display: row_ and column_ hold it, and park
 * moves the cursor there. FullScreenView does the main drawing, and the overrides then add words
 * or update that place. A new question resets it, a choice moves it to the answer's row, and the
 * summary gives it a fixed spot.
 */
#include "run/braille_view.h"

#include <string>

#include "core/screen.h"
#include "terminal/cp437.h"

namespace kiz {

namespace {

constexpr const char* kChosen = "(choisie)";
constexpr int16_t kChosenWidth = 9;
constexpr int16_t kAnswerColumn = 10;
// Where "DOUTEUSE" stands on the frame's top line, clear of the number.
constexpr int16_t kDoubtOffset = 30;

std::size_t shown_length(const std::string& text) {
  std::size_t n = text.size();
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r' || text[n - 1] == ' ')) --n;
  return n;
}

int16_t answer_row(const Program& p, char letter) {
  // With the frame's top on row 5, A stands on row 11 and B on row 12.
  return static_cast<int16_t>(p.settings.frame.top + 6 + (letter - 'A'));
}

}  // namespace

void BrailleView::question(Program& p, const QuestionShown& q) {
  FullScreenView::question(p, q);
  row_ = static_cast<int16_t>(p.settings.frame.top + 3);
  column_ = 4;
  // Forgets the old mark; otherwise the next choice would blank nine columns on the question's own
  // row.
  chosen_column_ = 0;
  time_shown_ = false;
}

void BrailleView::recorded(Program& p, const QuestionShown& q, QuestionState s) {
  FullScreenView::recorded(p, q, {s.letter, false});
  if (s.marked) write_doubt(p, true);
  if (s.letter >= 'A' && s.letter <= 'E') mark_choice(p, q, s.letter);
}

void BrailleView::chosen(Program& p, const QuestionShown& q, char letter) {
  FullScreenView::chosen(p, q, letter);
  mark_choice(p, q, letter);
}

void BrailleView::doubt(Program& p, const QuestionShown&, bool marked) { write_doubt(p, marked); }

void BrailleView::park(Program& p) { move_cursor(p, row_, column_); }

// With the digital counter, the first tick after a question draws at once, and later ones wait
// until the seconds stand at 59.
void BrailleView::tick(Program& p, int16_t& bar_drawn) {
  // The graphic bars are drawn a piece a second and cannot wait.
  if (p.settings.digital_counter && time_shown_ && p.countdown.seconds_left != 59) return;
  time_shown_ = true;
  FullScreenView::tick(p, bar_drawn);
}

void BrailleView::summary(Program& p, const std::vector<std::string>& records) {
  FullScreenView::summary(p, records);
  row_ = 24;
  column_ = 64;
  time_shown_ = false;
}

void BrailleView::mark_choice(Program& p, const QuestionShown& q, char letter) {
  // Must run before row_ changes, since the old mark stands on the old row.
  if (chosen_column_ != 0) {
    move_cursor(p, row_, chosen_column_);
    put(p, "%*s", kChosenWidth, "");
  }
  std::size_t k = static_cast<std::size_t>(letter - 'A');
  row_ = answer_row(p, letter);
  column_ = kAnswerColumn;
  std::size_t length = k < q.answers.size() ? shown_length(q.answers[k]) : 0;
  // A four-character answer puts the mark at 10 + 4 + 1 = 15, so it ends on column 23.
  int16_t at = static_cast<int16_t>(kAnswerColumn + length + 1);
  // Inside the frame, or not at all.
  chosen_column_ = at + kChosenWidth < p.settings.frame.right ? at : int16_t{0};
  if (chosen_column_ == 0) return;
  move_cursor(p, row_, chosen_column_);
  put(p, "%s", kChosen);
}

void BrailleView::write_doubt(Program& p, bool marked) {
  const ScreenFrame& f = p.settings.frame;
  move_cursor(p, f.top, static_cast<int16_t>(f.left + kDoubtOffset));
  // Both texts are ten columns wide, so unmarking restores the stretch of frame line that the word
  // covered.
  p.console.write(marked ? " DOUTEUSE " : "──────────"_cp);
}

}  // namespace kiz
