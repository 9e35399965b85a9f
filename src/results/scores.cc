#include "results/scores.h"

namespace kiz {

void update_score_table(Program&) {}
void show_best_score_line(Program&) {}

}  // namespace kiz
