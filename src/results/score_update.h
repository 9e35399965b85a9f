// Bringing the best-scores table up to date, shared by every candidate of a
// directory.
//
// Several candidates may finish at the same moment, on one machine or across
// a network drive, so an update reads and merges the file under an
// exclusive lock, and puts the new table in its place, written whole to a
// new file and renamed over it, before it lets go. The lock is the results
// journal's, a file never replaced, so that two renames over the table never
// run at once whatever a network client's caches say; the table's own lock
// stands in when the journal cannot be had.
//
// Group commit: every run past the welcome screen adds its line to the
// journal first; whoever next takes the table's update merges every passing
// line added since the table's last version, in the journal's order, and
// writes the table once for all of them (the record NOM.SCO.pos says which).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/program.h"
#include "results/score_table.h"

namespace kiz {

// What one update did: the table to show (the new one, or the old one when
// nothing could be written), and why nothing was written.
struct UpdateEnd {
  std::string table;
  int read_error = 0;
  int write_error = 0;
  bool damaged = false;   // the file read was longer than a table can be
  bool not_made = false;  // there was no table, and none could be made
};

// The update's lock and the update itself, once, for the candidate's entry
// (line_at: where its journal line begins, -1 when it has none); nullopt
// when the table stayed out of reach, errno then telling why. on_wait is
// called each time another candidate's hold makes it wait.
std::optional<UpdateEnd> try_score_update(Program& p, const std::string& entry, int64_t line_at,
                                          bool may_create, const std::function<void()>& on_wait);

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

// What /V does with the table: makes it as above, or keeps it where its
// record speaks for it (sealing the record of a table that only the teacher
// wrote, with the key of a protected directory); a table no record speaks
// for (damaged, or changed by someone else than the program) is made again
// from the journal when the journal can be read, and rebuilt says so.
struct TablePrepared {
  bool ok = false;
  bool rebuilt = false;
  std::size_t entries = 0;
};
TablePrepared prepare_score_table(const std::string& path, const std::string& journal,
                                  std::string_view key = {});

// The table every passing line of the journal makes, one after the other in
// the journal's order from an empty table, with the window of the whole
// journal; nullopt when the journal cannot be read.
std::optional<TableState> table_from_journal(const std::string& journal_name);

// False when the table is there but no record speaks for it (with the
// key of a protected directory, no sealed one): it was damaged, or changed
// by someone else than the program, and no longer says what the journal
// says. A table without a record in a plain directory (from before the
// record) is taken as it is.
bool table_agrees_with_journal(const std::string& score_name, std::string_view key = {});

// How long an update waits for another candidate's hold on the file before it
// reports the file as taken. Tests shorten it.
extern int score_lock_patience_ms;

// Tests set it to stand for a network client whose caches still show, at the
// table's name, the file that a rename has replaced: the table's own lock
// then lets the next candidate in on the old file.
extern bool score_identity_stale;

}  // namespace kiz
