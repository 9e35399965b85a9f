// The best-scores table shared by every candidate of a directory.
//
// The file is plain text, one entry a line, best first: the name padded with
// blanks to column 31, then the whole score from column 32. Several candidates
// may finish at the same moment, on one machine or across a network drive, so
// an update reads and merges the file under an exclusive lock of it, and puts
// the new table in its place, written whole to a new file and renamed over
// it, before it lets go. The best-score line of /J only reads, under a shared
// lock that an older copy of the program rewriting the file in place holds
// off.
#pragma once

#include "shell/program.h"

namespace kiz {

// Asks the candidate's name, puts the new entry in its place, writes the file
// back and shows the table the file then holds. False when the entry could
// not be written, or the old table could not be read (nothing is written
// then): the old table is shown, as far as it reads, with the reason. Ends the
// process itself (status 1) when the file stays out of reach after the
// candidate's retry.
bool update_score_table(Program& p);

// The best stored score on the frame's top line; nothing when there is none
// among the first lines, or the file cannot be read at that moment.
void show_best_score_line(Program& p);

// How long an update waits for another candidate's hold on the file before it
// reports the file as taken. Tests shorten it.
extern int score_lock_patience_ms;

}  // namespace kiz
