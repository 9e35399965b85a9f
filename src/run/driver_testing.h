// Test support for the test-run screens: small question banks written with
// their index, a console that lets a test act in the middle of a run, and
// the question screens found in a run's output.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/console_testing.h"
#include "core/screen_testing.h"

namespace kiz {

struct BankQuestion {
  std::string text;                  // without the leading ";;"
  std::vector<std::string> answers;  // without the leading "#", good one first
};

// The question file's lines, CR LF each: "~minutes", an empty line, then the
// questions with their answers and an empty line between two questions.
std::string question_file_bytes(int minutes, const std::vector<BankQuestion>& questions);

// The index the verifier writes for those bytes: the count padded to 18
// characters, the length, the time text, then offset and answer count of
// every question, with the offset one byte early once a line ends at 1000.
std::string index_file_bytes(const std::string& question_bytes);

// Writes base.QST and base.INX in the current directory.
void write_bank(const std::string& base, int minutes, const std::vector<BankQuestion>& questions);

// count questions "Question n ?" with answers "qn-a1" ... (the good one
// first); the answer counts cycle through 5, 2, 4, 3 so that the replayed
// draws differ from question to question.
std::vector<BankQuestion> numbered_questions(int count);

// A recording console that calls a test's hooks before a key or a line is
// taken, with the number of keys or lines read so far.
class HookedConsole : public RecordingConsole {
 public:
  using RecordingConsole::RecordingConsole;
  std::function<void(int)> before_key;
  std::function<void(int)> before_line;
  bool ctrl_enter = true;  // what reports_ctrl_enter() says
  int size_checks = 0;     // calls of ensure_screen_size()

  int read_key() override;
  std::string read_line(std::size_t max_chars) override;
  bool reports_ctrl_enter() const override { return ctrl_enter; }
  void ensure_screen_size() override { ++size_checks; }

 private:
  int keys_ = 0;
  int lines_ = 0;
};

// One question screen as a candidate saw it: its number and the answer
// rows under the question (letter, parenthesis and text, blanks trimmed).
struct ShownQuestion {
  int number = 0;
  std::vector<std::string> answers;
};

// Every question screen in a run's output, in order, for the default frame
// or one whose top line is given.
std::vector<ShownQuestion> question_screens(const std::string& output, int top = 5);

// Names of the answer files (*.ASW) in the current directory, sorted.
std::vector<std::string> answer_files_here();

// The lines of a results journal after its header, each split into its
// fields.
std::vector<std::vector<std::string>> journal_lines_of(const std::string& path);

}  // namespace kiz
