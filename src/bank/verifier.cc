#include "bank/verifier.h"

#include "shell/exit.h"

namespace kiz {

void build_index(Program& p) { end_process(p); }
void delete_index(Program&) {}

}  // namespace kiz
