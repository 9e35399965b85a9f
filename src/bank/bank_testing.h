// Helpers for the tests of question and index files.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "bank/question_text.h"

namespace kiz {

// The lines joined as a DOS text file: each one ends with CR LF.
std::string dos_lines(std::initializer_list<std::string_view> lines);

// One question as a test would show it: the question line and its answer
// lines, line ends dropped.
struct IndexedQuestion {
  std::string question;
  std::vector<std::string> answers;
  bool operator==(const IndexedQuestion&) const = default;
};

// Walks an index the way the test driver does: header, then every entry,
// reading each question line at its offset and as many answer lines as the
// entry counts. Text lines keep what follows ";;" or "#".
std::vector<IndexedQuestion> walk_index(const std::string& question_path,
                                        const std::string& index_path,
                                        std::size_t longest = kShownLine);

// The questions of a question file read straight from its bytes: every ";;"
// line and the "#" lines right under it.
std::vector<IndexedQuestion> questions_in(std::string_view file_bytes);

}  // namespace kiz
