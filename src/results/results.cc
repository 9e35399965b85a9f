#include "results/results.h"

#include "shell/exit.h"

namespace kiz {

void show_results(Program& p) { end_process(p); }

}  // namespace kiz
