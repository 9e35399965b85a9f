// The question file verifier and index builder (/V).
#pragma once

#include "shell/program.h"

namespace kiz {

// Checks the question file line by line and writes its index as it goes.
// The first fault ends the run with its message and no index left behind; a
// clean pass leaves the index and shows nothing but two line breaks. Ends the
// process on every path.
[[noreturn]] void build_index(Program& p);
// Closes every file and deletes the index file. When the deletion fails it
// says so and ends the process; otherwise it returns.
void delete_index(Program& p);

}  // namespace kiz
