// The question file read once, from its bytes: what its index will hold and
// its questions, or its first fault with the line that has it. The verifier
// /V writes the one and tells the other; the exporter takes the questions
// only from a file that reads clean, so that no tool takes a file /V refuses.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bank/index_file.h"
#include "bank/question_bank.h"
#include "bank/question_text.h"
#include "core/program.h"

namespace kiz {

enum class QuestionFileFault {
  kNone,
  kUtf16,              // a text kiz does not read
  kLatin1,             // Windows-1252 or ISO-8859-1: `encoding` says which
  kUnshown,            // `character` has no place on the screen
  kTooLong,            // a line over 72 characters
  kNoBlankLine,        // a question right under the answers of the one before
  kAnswerCount,        // not 2 to 5 answers; `line` is the question's
  kTooManyQuestions,   // a 71st question
  kNoQuestionMark,     // answers with no ";;" line above them
  kLineBeforeAnswers,  // a line between a question and its answers
  kSecondTime,         // a second "~" line
  kTimeRange,          // minutes outside 2 to 59
  kTimeAfterQuestion,  // the "~" line after a question
  kNoTime,             // no "~" line
  kNoQuestion,         // no ";;" line
  kDoesNotFit,         // a long question and its answers overflow the frame
};

// What the screens give a question: one line, or with long questions
// (questions-longues in NOM.OPT) rows of the frame between its top and
// bottom.
struct QuestionLayout {
  bool long_questions = false;
  int16_t frame_top = 5;
  int16_t frame_bottom = 19;
};
QuestionLayout layout_of(const Settings& s);

// The longest line the readers take for a test with these settings.
std::size_t longest_shown_line(const Settings& s);

// A word of a UTF-8 file whose letters the screens show otherwise (Ève as
// Eve), with its line.
struct FoldedWord {
  int line = 0;
  std::string word;  // UTF-8, as written
  bool operator==(const FoldedWord&) const = default;
};

// What the diagnostic option /DWUP traces as the file is read: program text
// and, after it, text of the file.
struct TraceLine {
  std::string bytes;
  bool file_text = false;  // shown as text of the file rather than the program's
};

struct QuestionFileReading {
  TextEncoding encoding = TextEncoding::kCp437;
  QuestionFileFault fault = QuestionFileFault::kNone;
  int line = 0;            // the line the fault's message names
  char32_t character = 0;  // kUnshown's character
  // What to change, in UTF-8, in the program's own words.
  std::string hint;
  // Without a fault: the index's contents (its question length aside, which
  // is the file's on disk) and the questions, in UTF-8 as written.
  IndexContents index;
  std::vector<BankItem> questions;
  std::vector<FoldedWord> folds;
  std::vector<TraceLine> trace;
  bool ok() const { return fault == QuestionFileFault::kNone; }
};

// The whole file as /V reads it: code page 437 or UTF-8, line by line, each
// line converted as the screens show it, up to its first fault.
QuestionFileReading read_question_file_bytes(std::string_view file_bytes,
                                             const QuestionLayout& layout = {});

// The character of valid UTF-8 text at `at`, which moves past it.
char32_t next_utf8_character(std::string_view text, std::size_t& at);

}  // namespace kiz
