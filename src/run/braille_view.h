// The full-screen test for a candidate who reads it on a braille display,
// which shows the line of the cursor: the cursor waits on the line in focus
// (the question, then the chosen answer), the time is drawn once a minute
// rather than every second, and the marks are words ("DOUTEUSE",
// "(choisie)") rather than glyphs a display cannot render.
#pragma once

#include "run/test_view.h"

namespace kiz {

class BrailleView : public FullScreenView {
 public:
  void question(Program& p, const QuestionShown& q) override;
  void recorded(Program& p, const QuestionShown& q, QuestionState s) override;
  void chosen(Program& p, const QuestionShown& q, char letter) override;
  void doubt(Program& p, const QuestionShown& q, bool marked) override;
  void park(Program& p) override;
  void tick(Program& p, int16_t& bar_drawn) override;
  void summary(Program& p, const std::vector<std::string>& records) override;

 private:
  void mark_choice(Program& p, const QuestionShown& q, char letter);
  void write_doubt(Program& p, bool marked);

  int16_t row_ = 24;
  int16_t column_ = 78;
  int16_t chosen_column_ = 0;  // where "(choisie)" stands, 0 for nowhere
  bool time_shown_ = false;
};

}  // namespace kiz
