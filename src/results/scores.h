// The best-scores table shared by every candidate of a directory.
//
// The file is plain text, one entry a line, best first: the name padded with
// blanks to column 31, then the whole score from column 32. Several candidates
// may finish at the same moment, on one machine or across a network drive, so
// an update reads, merges and rewrites the file under an exclusive record
// lock, and the best-score line of /J only reads under a shared one.
#pragma once

#include "shell/program.h"

namespace kiz {

// Asks the candidate's name, puts the new entry in its place, writes the file
// back and shows the table. False when the file stays out of reach after the
// candidate's retry: the score is lost and the run ends without farewell.
[[nodiscard]] bool update_score_table(Program& p);

// The best stored score on the frame's top line; nothing when there is none
// or the file cannot be read at that moment.
void show_best_score_line(Program& p);

// How long an update waits for another candidate's hold on the file before it
// reports the file as taken. Tests shorten it.
extern int score_lock_patience_ms;

}  // namespace kiz
