// The question file verifier and index builder (/V).
#pragma once

#include "shell/program.h"

namespace kiz {

// Checks the question file and writes its index; ends the process.
[[noreturn]] void build_index(Program& p);
// Closes every file and deletes the index file.
void delete_index(Program& p);

}  // namespace kiz
