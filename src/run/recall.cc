#include "run/recall.h"

namespace kiz {

void recall_question(Program&) {}

}  // namespace kiz
