// The best-scores table's file and the one rule that fills it, with nothing
// of locks or screens: bytes in, bytes out.
//
// The file is plain text, one entry a line, best first: the name padded with
// blanks to column 31, then the whole score from column 32. Beside it,
// NOM.SCO.pos records which lines of the results journal the table holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiz {

class TextStream;

constexpr std::size_t kNameField = 31;  // the score starts in column 32
constexpr std::size_t kEntriesShown = 10;

// A ten-line table the program writes is under 400 bytes (37 a line at
// most). An update reads no more: a larger file is damaged, or grown by a
// neighbour so that every update would spend its time reading it under the
// lock. Its whole lines within the first 400 bytes are taken for the table.
constexpr std::size_t kTableMost = 400;

// One entry of the file, exactly as read: its line end is kept, so that it
// goes back to the disk byte for byte.
struct ScoreEntry {
  std::string line;
  int16_t score = 0;
};

// The score a line holds at column 32, 0 when it holds none.
int16_t score_of(std::string_view line);

// The first entry among the first lines of the file, for the /J line; it
// looks no further than ten reads of a line.
std::optional<ScoreEntry> first_entry(TextStream& stream);

// The entry of a newcomer: the name padded to column 31, the whole score.
std::string new_entry(const std::string& name, float score_percent);

// The table one update leaves after the given one: the newcomer in its place
// among the first nine entries read.
std::string table_after(std::string_view before, const std::string& entry, float score_percent);

// The entries' lines of a table's bytes, at most max_entries, in file order.
std::vector<std::string> table_lines(std::string_view bytes, std::size_t max_entries);

// Which lines of the journal the table holds: a window of the journal's
// bytes whose passing lines are all in the table. Lines before the window
// are each their own candidate's to add (the table predates the window, or
// the journal could not be read); lines after it are added by the next
// update. The record keeps the table it speaks for, before and after the
// update, and is put in place just before the table: a writer killed
// between the two leaves the old table, which the record's first half still
// speaks for, and is never taken for a table with lines it does not hold.

// No window at all is -1 to -1; an empty one at an offset is where the
// next lines will be added from.
struct Window {
  int64_t from = -1;
  int64_t to = -1;
  bool covers(int64_t at) const { return from <= at && at < to; }
};

// The table at one moment and the lines of the journal it holds: those of
// the current window, and of the window before it, which a candidate who
// could not read the journal ended by adding its own line alone.
struct TableState {
  Window current, previous;
  std::string table;
  bool holds(int64_t line_at) const {
    return line_at >= 0 && (current.covers(line_at) || previous.covers(line_at));
  }
};

struct TableRecord {
  uint64_t version = 0;  // how many times the table has been written since the record began
  TableState before, after;
};

// The record's file beside the table: path + ".pos".
std::string record_name(const std::string& score_name);

// With the test's key (a protected directory, files/seal.h), the record
// ends with its seal, a line "sceau" and the HMAC of every byte before it:
// the table is then believed only where a record the program wrote speaks
// for it, whoever owns the file the last update made.
std::string record_bytes(const TableRecord& r, std::string_view key = {});

// A record as record_bytes writes it, or nullopt; with a key, nullopt too
// for a record whose seal is missing or does not hold.
std::optional<TableRecord> parse_record(std::string_view bytes, std::string_view key = {});

// What the table read stands for: the half of the record written for it.
// Both halves may hold the same bytes (a newcomer who took the tenth place
// of a like entry): the table is then the same either way, and the later
// half tells it.
std::optional<TableState> state_of(const std::optional<TableRecord>& record,
                                   const std::string& table);

}  // namespace kiz
