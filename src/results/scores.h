// The best-scores table's screens: the name prompt, the update as the
// candidate sees it (the wait, the retry, the table shown), and the
// best-score line of /J, which only reads, under a shared lock that an older
// copy of the program rewriting the file in place holds off.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "core/program.h"

namespace kiz {

// Asks the candidate's name, puts the new entry in its place, writes the file
// back and shows the table the file then holds. record_run, when given, adds
// the run's line to the results journal right after the name is typed and
// gives the offset where the line begins (-1 when it could not be added);
// line_at gets that offset. With its line in the journal, the candidate's
// entry goes in with those of every candidate who finished meanwhile, in
// one write of the table by whoever holds it first. False when the entry
// could not be written, or the old table could not be read (nothing is
// written then): the old table is shown, as far as it reads, with the
// reason. Ends the process itself (status 1) when the file stays out of
// reach after the candidate's retry.
bool update_score_table(Program& p, const std::function<off_t()>& record_run = nullptr,
                        off_t* line_at = nullptr);

// The best stored score on the frame's top line; nothing when there is none
// among the first lines, or the file cannot be read at that moment.
void show_best_score_line(Program& p);

}  // namespace kiz
