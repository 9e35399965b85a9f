// The question file verifier and index builder (/V).
#pragma once

#include "shell/program.h"

namespace kiz {

// Checks the question file line by line, then writes its index in one go.
// The first fault ends the run with its message and no index left behind; a
// clean pass leaves the index and shows nothing but two line breaks. Returns
// the exit status.
int build_index(Program& p);
// Closes every file and deletes the index file. When the deletion fails it
// says so (the run then ends) and returns false.
bool delete_index(Program& p);

}  // namespace kiz
