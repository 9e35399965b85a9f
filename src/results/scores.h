// The best-scores table shared by every candidate of a directory.
//
// The file is plain text, one entry a line, best first: the name padded with
// blanks to column 31, then the whole score from column 32. Several candidates
// may finish at the same moment, on one machine or across a network drive, so
// an update reads and merges the file under an exclusive lock, and puts the
// new table in its place, written whole to a new file and renamed over it,
// before it lets go. The lock is the results journal's, a file never
// replaced, so that two renames over the table never run at once whatever a
// network client's caches say; the table's own lock stands in when the
// journal cannot be had. The best-score line of /J only reads, under a shared
// lock that an older copy of the program rewriting the file in place holds
// off.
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

// Makes an empty table when there is none (the author's /V does), so that
// candidates finishing together never create a shared file: a file just made
// by one client of a network drive is where another client's view lags
// most. Made exclusively, through no link, with the mode of any new file;
// the candidates only need to write in the directory, since every update
// renames a new table over it. With the journal's name, also the record of
// which journal lines the table holds (path + ".pos"), when there is none.
// False when it cannot be made, or what stands at the name is not a regular
// file.
bool create_score_table(const std::string& path, const std::string& journal = "");

// The best stored score on the frame's top line; nothing when there is none
// among the first lines, or the file cannot be read at that moment.
void show_best_score_line(Program& p);

// How long an update waits for another candidate's hold on the file before it
// reports the file as taken. Tests shorten it.
extern int score_lock_patience_ms;

// Tests set it to stand for a network client whose caches still show, at the
// table's name, the file that a rename has replaced: the table's own lock
// then lets the next candidate in on the old file.
extern bool score_identity_stale;

}  // namespace kiz
