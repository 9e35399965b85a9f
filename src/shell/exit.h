// The one way to end the process. Nothing calls exit(): ending throws
// ProgramExit, which main (and every test) catches; main returns its status.
#pragma once

#include <string>

#include "shell/program.h"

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

// Closes every file, removes what the run must not leave behind (its answer
// file, a half-written index) and ends the process with the status.
[[noreturn]] void end_process(Program& p, int status = 0);

// Files that must not survive the run even when a signal ends it: the signal
// handlers of the terminal call remove_doomed_files(), which is safe there.
enum class DoomedFile { kAnswer = 0, kIndex = 1, kReplacement = 2 };
void doom_file(DoomedFile which, const std::string& path);
void spare_file(DoomedFile which);
void remove_doomed_files();  // async-signal-safe

}  // namespace kiz
