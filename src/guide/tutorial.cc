#include "guide/tutorial.h"

namespace kiz {

void run_tutorial(Program&) {}
void play_tutorial_script(Program&) {}
void draw_sample_question(Program&) {}

}  // namespace kiz
