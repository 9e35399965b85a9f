#include "run/countdown.h"

namespace kiz {

void wait_key(Program&) {}

}  // namespace kiz
