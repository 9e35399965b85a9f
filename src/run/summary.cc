#include "run/summary.h"

namespace kiz {

void show_summary(Program&) {}

}  // namespace kiz
