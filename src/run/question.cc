#include "run/question.h"

namespace kiz {

void show_question(Program&) {}
std::array<int16_t, 5> shuffle_order(Program&, int16_t) { return {}; }
void draw_letter_boxes(Program&) {}

}  // namespace kiz
