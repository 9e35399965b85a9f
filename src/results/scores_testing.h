// The best-scores table as one candidate after the other leaves it, written
// again plainly from the insertion rule, to hold the program's updates to:
// whatever the updates merged together, the file must be this one.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kiz {

struct Newcomer {
  std::string name;
  int score = 0;  // the whole part of the score
};

// The bytes of the table after each newcomer in turn, from an empty table:
// element k is the file once the first k + 1 have gone in.
std::vector<std::string> tables_one_at_a_time(const std::vector<Newcomer>& newcomers);

// The entries of a table's bytes, best first (name without its padding).
std::vector<Newcomer> table_entries(const std::string& bytes);

}  // namespace kiz
