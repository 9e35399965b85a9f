/*
 * Gives tests two independent views of a question file: one through its index, one straight from
 * its bytes. Both yield the same IndexedQuestion values, so a test can compare them. Trouble met
 * while walking an index is recorded as a test failure, and the questions gathered so far are
 * returned.
 */
#include "bank/bank_testing.h"

#include <gtest/gtest.h>

#include "bank/index_file.h"
#include "bank/question_text.h"
#include "files/text_stream.h"

namespace kiz {

namespace {

std::string chomp(std::string line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  return line;
}

}  // namespace

std::string dos_lines(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (std::string_view line : lines) {
    out.append(line);
    out.append("\r\n");
  }
  return out;
}

std::vector<IndexedQuestion> walk_index(const std::string& question_path,
                                        const std::string& index_path, std::size_t longest) {
  std::vector<IndexedQuestion> shown;
  auto questions = TextStream::open(question_path, TextStream::Mode::kRead);
  auto index = TextStream::open(index_path, TextStream::Mode::kRead);
  if (!questions || !index) {
    ADD_FAILURE() << "cannot open " << question_path << " or " << index_path;
    return shown;
  }
  std::optional<IndexHeader> header = read_index_header(*index);
  if (!header) {
    ADD_FAILURE() << "no index header";
    return shown;
  }
  // A mismatch is recorded but does not stop the walk.
  EXPECT_EQ(questions->length(), header->question_length);
  bool utf8 = is_utf8_file(*questions);
  for (int k = 0; k < header->question_count; ++k) {
    std::optional<IndexEntry> entry = read_index_entry(*index);
    if (!entry) {
      ADD_FAILURE() << "entry " << k + 1 << " missing";
      break;
    }
    // The order of reads matters: this one places the stream, and the answer lines below are read
    // on from there.
    std::optional<std::string> line = read_question_at(*questions, entry->offset, utf8, longest);
    IndexedQuestion q;
    // An unreadable line becomes "<nothing>", so it shows up as a difference in the caller's
    // comparison.
    q.question = chomp(line.value_or("<nothing>"));
    if (q.question.rfind(";;", 0) == 0) q.question.erase(0, 2);
    for (int a = 0; a < entry->answer_count; ++a) {
      std::string answer = chomp(read_shown_line(*questions, utf8, longest).value_or("<nothing>"));
      if (answer.rfind("#", 0) == 0) answer.erase(0, 1);
      q.answers.push_back(answer);
    }
    shown.push_back(q);
  }
  EXPECT_FALSE(read_index_entry(*index)) << "entries beyond the question count";
  return shown;
}

std::vector<IndexedQuestion> questions_in(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    // The last line may lack its line feed. When it has one, start ends up at the size and no
    // empty line is added.
    if (end == std::string_view::npos) end = bytes.size();
    std::string line(bytes.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  std::vector<IndexedQuestion> found;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(";;", 0) != 0) continue;
    IndexedQuestion q{lines[i].substr(2), {}};
    // Answers stop at the first line without "#": after ";;Q", "#a", "", "#b", only "a" belongs to
    // Q.
    for (std::size_t j = i + 1; j < lines.size() && lines[j].rfind("#", 0) == 0; ++j)
      q.answers.push_back(lines[j].substr(1));
    found.push_back(q);
  }
  return found;
}

}  // namespace kiz
