// The question file verifier and index builder (/V).
#pragma once

#include "core/program.h"

namespace kiz {

// Checks the question file line by line, then builds its index in one go.
// The first fault ends the run with its message, status 1 and no index left
// behind; a clean pass writes the index whole to a new file renamed over the
// old one and shows nothing but two line breaks; a failed write says why and
// leaves no index either. Returns the exit status.
int build_index(Program& p);
// Closes every file and deletes the index file, if there is one. When the
// deletion fails it says so (the run then ends) and returns false.
bool delete_index(Program& p);

}  // namespace kiz
