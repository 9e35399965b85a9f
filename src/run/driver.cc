#include "run/driver.h"

#include "shell/exit.h"

namespace kiz {

void run_test(Program& p) { end_process(p); }
void show_end_prompt(Program&) {}
int parse_index_line(std::string_view) { return -1; }

}  // namespace kiz
