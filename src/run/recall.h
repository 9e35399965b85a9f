// The recall of one question for review, in its first order.
#pragma once

#include <cstdint>
#include <vector>

#include "bank/index_file.h"
#include "core/program.h"

namespace kiz {

// Prepares question n (1 to entries.size()) of the index entries the test
// read at its start for the question screen: its line in the line buffer,
// its answer count, the question file at its first answer, and the generator
// where it stood before that question's answers were first shuffled. The
// order is kept nowhere; it is replayed from the seed, the draws of every
// earlier question consumed again.
void recall_question(Program& p, const std::vector<IndexEntry>& entries, int16_t n);

}  // namespace kiz
