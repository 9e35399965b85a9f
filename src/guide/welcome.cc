#include "guide/welcome.h"

namespace kiz {

void show_welcome(Program&) {}
void show_holiday_greeting(Program&) {}

}  // namespace kiz
