// The way out of the process, for every layer. Nothing calls exit(): every
// run mode returns its exit status up to main. end_process, which throws
// ProgramExit with the status for main (and every test) to catch, is there
// where the process has to end from inside: the scores file out of reach.
#pragma once

#include <cstdint>
#include <string>

#include "core/program.h"
#include "files/doomed_files.h"

namespace kiz {

// 0 for a normal end and the help screens; 1 whenever a file is refused,
// cannot be opened, read or written, the index is damaged or a score could
// not be stored: authors' scripts (kiz NOM /V && ...) rely on it.
struct ProgramExit {
  int status = 0;
};

// Closes the question, index and answer streams.
void close_all_files(Program& p);

// Deletes the run's answer file when this run created it.
void remove_answer_file(Program& p);

// Lets go of the attempt file (run/attempt.h) as it stands.
void close_attempt_file(Program& p);

// Closes every file, removes what the run must not leave behind (its answer
// file, a half-written index) and flushes the console: the last step of every
// run. Returns the status for the caller to hand up to main.
int finish_process(Program& p, int status = 0);

// finish_process, then ends the process from wherever it is called.
[[noreturn]] void end_process(Program& p, int status = 0);

// The common way out: closes every file, deletes the answer file, prints the
// farewell message when asked, and finishes the process. Returns the status.
int leave_program(Program& p, bool with_farewell = false, int status = 0);

// The process number in base 9, then ".ASW".
std::string answer_file_name(uint16_t process_number);

}  // namespace kiz
