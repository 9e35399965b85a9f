// Feeds arbitrary bytes to the verifier as a question file. Whatever they
// are, the run must end through its normal way out, and it must leave an
// index only after a clean pass, an index whose every entry leads to a
// question line; the questions the exporter takes from the same reading are
// those of the index, answer for answer.
//
//   build-fuzz/verifier_fuzzer -max_total_time=120 build-fuzz/fuzz-corpus/verifier_fuzzer \
//       fuzz/verifier_seeds examples
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "bank/index_file.h"
#include "bank/question_file.h"
#include "bank/question_text.h"
#include "bank/verifier.h"
#include "core/exit.h"
#include "fuzz_support.h"

namespace {

class CaptureConsole : public kiz::Console {
 public:
  std::string output;
  void write(std::string_view bytes) override { output.append(bytes); }
  // A pipe, as a script runs /V: a pass is its two line breaks alone.
  bool write_as_file(std::string_view bytes) override {
    output.append(bytes);
    return true;
  }
  // As a terminal gets it: text from the file can never pass for an escape.
  void write_text(std::string_view bytes) override { output.append(kiz::text_as_bytes(bytes)); }
  bool key_waiting() override { return false; }
  bool wait_for_key(int) override { return false; }
  int read_key() override { throw kiz::InputEnded{}; }
  std::string read_line(std::size_t) override { throw kiz::InputEnded{}; }
};

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "verifier_fuzzer: %s\n", what);
    std::abort();
  }
}

void check_index(const std::string& question_name, const std::string& index_name) {
  auto questions = kiz::TextStream::open(question_name, kiz::TextStream::Mode::kRead);
  auto index = kiz::TextStream::open(index_name, kiz::TextStream::Mode::kRead);
  check(questions && index, "index of a clean pass cannot be opened");
  std::optional<kiz::IndexHeader> header = kiz::read_index_header(*index);
  check(header.has_value(), "index header unreadable");
  check(header->question_count >= 1 && header->question_count <= 70, "question count");
  check(header->time_limit >= 2 && header->time_limit <= 59, "time limit");
  check(header->question_length == questions->length(), "recorded length");
  bool utf8 = kiz::is_utf8_file(*questions);
  for (int k = 0; k < header->question_count; ++k) {
    std::optional<kiz::IndexEntry> entry = kiz::read_index_entry(*index);
    check(entry.has_value(), "entry missing");
    check(entry->answer_count >= 2 && entry->answer_count <= 5, "answer count");
    std::optional<std::string> line = kiz::read_question_at(*questions, entry->offset, utf8);
    check(line && line->rfind(";;", 0) == 0, "offset does not lead to a question line");
    // Whatever the verifier passes, the test run takes.
    check(kiz::entry_fits(*questions, *entry, utf8), "an entry the test run refuses");
  }
  check(!kiz::read_index_entry(*index), "entries beyond the count");
}

// The files of one run, in a directory of their own; the current directory
// stays where it was, since the corpus paths are relative to it.
std::string scratch_dir;
std::string question_name;
std::string index_name;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratch_dir = kiz::fuzz::make_scratch_dir();
  question_name = scratch_dir + "/F.QST";
  index_name = scratch_dir + "/F.INX";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kiz::fuzz::write_file(question_name, data, size);
  ::unlink(index_name.c_str());

  CaptureConsole console;
  kiz::fuzz::FixedClock clock;
  kiz::Program p(console, clock, 1);
  p.files.question_name = question_name;
  p.files.index_name = index_name;
  p.settings.verify_mode = true;
  p.settings.diagnostic_mode = size > 0 && data[0] == '~';
  bool ended = false;
  int status = -1;
  try {
    status = kiz::build_index(p);
    ended = true;
  } catch (const kiz::ProgramExit& e) {
    ended = true;
    status = e.status;
  }
  check(ended, "the verifier did not end through its way out");
  // A refusal always clears the screen first; a pass ends with two line breaks.
  const std::string& out = console.output;
  bool passed = out.find("\x1B[2J") == std::string::npos && out.size() >= 4 &&
                out.compare(out.size() - 4, 4, "\r\n\r\n") == 0;
  bool index_left = ::access(index_name.c_str(), F_OK) == 0;
  check(passed == index_left, "index left after a refusal, or missing after a pass");
  check(status == (passed ? 0 : 1), "exit status");
  if (passed) check_index(question_name, index_name);
  kiz::QuestionFileReading reading =
      kiz::read_question_file_bytes(std::string_view(reinterpret_cast<const char*>(data), size));
  check(reading.ok() == passed, "the reading and the verifier disagree");
  if (passed) {
    check(reading.questions.size() == reading.index.entries.size(), "questions and entries");
    for (std::size_t k = 0; k < reading.questions.size(); ++k)
      check(static_cast<int>(reading.questions[k].answers.size()) ==
                reading.index.entries[k].answer_count,
            "answers and their count");
  }
  return 0;
}
