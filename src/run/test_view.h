// What the test screens report as they go (the question shown with its
// answers in display order, a letter chosen, the doubt mark, the time asked,
// the summary's rows, the end prompt), to a view that puts it before the
// candidate. The screens keep the rules: the shuffle, the letters, the
// records, the score. FullScreenView draws the pictures of the console
// screens; LinearView (run/linear_view.h) writes lines for a screen reader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/program.h"

namespace kiz {

// One question as it is put before the candidate.
struct QuestionShown {
  int16_t number = 0;
  int16_t count = 0;
  std::string text;                  // without its leading ";;"
  std::vector<std::string> answers;  // in display order: answers[0] is A
  char good_letter = '\0';           // for the diagnostic mode alone
};

// What stands on the question at a moment: its letter ('\0' for none) and
// its doubt mark.
struct QuestionState {
  char letter = '\0';
  bool marked = false;
};

class TestView {
 public:
  virtual ~TestView() = default;

  // What comes before a question: its frame, and on the first pass the best
  // score when asked; a recalled question's screen is cleared first.
  virtual void question_frame(Program& p, bool recalled) = 0;
  // The question screen.
  virtual void question(Program& p, const QuestionShown& q) = 0;
  // A review: the letter and mark of the question's record, before any key.
  virtual void recorded(Program& p, const QuestionShown& q, QuestionState s) = 0;
  virtual void chosen(Program& p, const QuestionShown& q, char letter) = 0;
  virtual void doubt(Program& p, const QuestionShown& q, bool marked) = 0;
  // A key that does nothing on this question (a letter past its answers).
  virtual void refused(Program& p, const QuestionShown& q, int key) = 0;
  // T or ?: the time left; R: the question again as it stands.
  virtual void time_asked(Program& p) = 0;
  virtual void read_again(Program& p, const QuestionShown& q, QuestionState s) = 0;
  // Enter: the question's record is written.
  virtual void validated(Program& p, const QuestionShown& q, QuestionState s) = 0;

  // The countdown: where the cursor waits between ticks, one tick's
  // picture, and the time left before and after the tick.
  virtual void park(Program& p) = 0;
  virtual void tick(Program& p, int16_t& bar_drawn) = 0;
  virtual void time_passed(Program& p, int64_t before, int64_t after) = 0;

  // The summary: one record a question ("B ", "BM", "* ", as the answer file
  // has them), then the prompt for a choice, shown again after a choice that
  // is no question's number.
  virtual void summary(Program& p, const std::vector<std::string>& records) = 0;
  virtual void choice_prompt(Program& p) = 0;
  // Where the typed choice goes, and where the cursor goes back after it.
  virtual void park_choice(Program& p) = 0;
  virtual void choice_refused(Program& p, const std::string& typed) = 0;
  // True when the candidate confirms the end.
  virtual bool end_prompt(Program& p) = 0;
};

// The view the settings ask for.
TestView& test_view(Program& p);

// Draws the console screens; defined beside the rules of each screen.
class FullScreenView : public TestView {
 public:
  void question_frame(Program& p, bool recalled) override;
  void question(Program& p, const QuestionShown& q) override;
  void recorded(Program& p, const QuestionShown& q, QuestionState s) override;
  void chosen(Program& p, const QuestionShown& q, char letter) override;
  void doubt(Program& p, const QuestionShown& q, bool marked) override;
  void refused(Program&, const QuestionShown&, int) override {}
  void time_asked(Program&) override {}
  void read_again(Program&, const QuestionShown&, QuestionState) override {}
  void validated(Program& p, const QuestionShown& q, QuestionState s) override;
  void park(Program& p) override;
  void tick(Program& p, int16_t& bar_drawn) override;
  void time_passed(Program&, int64_t, int64_t) override {}
  void summary(Program& p, const std::vector<std::string>& records) override;
  void choice_prompt(Program& p) override;
  void park_choice(Program& p) override;
  void choice_refused(Program&, const std::string&) override {}
  bool end_prompt(Program& p) override;
};

}  // namespace kiz
