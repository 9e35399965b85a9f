#include "guide/help.h"

namespace kiz {

void show_usage(Program&) {}
void show_option_help(Program&) {}

}  // namespace kiz
