// The test screens as lines for a screen reader or a braille display
// (core/linear.h): each question one block, every key answered by one short
// line, the time told in words when asked and at a few moments, never
// repainted.
#pragma once

#include "run/test_view.h"

namespace kiz {

class LinearView : public TestView {
 public:
  void question_frame(Program&, bool) override {}
  void question(Program& p, const QuestionShown& q) override;
  void recorded(Program& p, const QuestionShown& q, QuestionState s) override;
  void chosen(Program& p, const QuestionShown& q, char letter) override;
  void doubt(Program& p, const QuestionShown& q, bool marked) override;
  void refused(Program& p, const QuestionShown& q, int key) override;
  void time_asked(Program& p) override;
  void read_again(Program& p, const QuestionShown& q, QuestionState s) override;
  void validated(Program& p, const QuestionShown& q, QuestionState s) override;
  void park(Program&) override {}
  void tick(Program&, int16_t&) override {}
  void time_passed(Program& p, int64_t before, int64_t after) override;
  void summary(Program& p, const std::vector<std::string>& records) override;
  void choice_prompt(Program& p) override;
  void park_choice(Program&) override {}
  void choice_refused(Program& p, const std::string& typed) override;
  bool end_prompt(Program& p) override;
};

// "Temps restant : 12 minutes 30 secondes."
std::string time_left_line(const Program& p);

}  // namespace kiz
