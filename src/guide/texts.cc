#include "guide/texts.h"

namespace kiz {

void show_explanation(Program&) {}
void show_example(Program&) {}

}  // namespace kiz
