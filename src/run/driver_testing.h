// Test support for the test-run screens: the 80x25 picture that a byte
// stream leaves on a console, small question banks written with their index,
// and a console that lets a test act in the middle of a run.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/console_testing.h"

namespace kiz {

// The screen after the bytes have been shown: 25 rows of 80 bytes. Cursor
// moves, clears and line feeds are followed; colours, blinking and the bell
// leave no trace; a byte past column 80 or a move off the screen is dropped.
std::vector<std::string> render_screen(std::string_view bytes);

// n bytes of row, column (1-based) of a rendered screen.
std::string cells(const std::vector<std::string>& screen, int row, int column, std::size_t n);

// Every cursor move in the bytes lies on the 80x25 screen.
bool moves_stay_on_screen(std::string_view bytes);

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

// The output cut at every screen clearing; each piece starts a picture.
std::vector<std::string> screens_of(const std::string& output);

// Names of the answer files (*.ASW) in the current directory, sorted.
std::vector<std::string> answer_files_here();

}  // namespace kiz
