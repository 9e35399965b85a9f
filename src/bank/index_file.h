// The index file (.INX): its one writer (index_bytes, for the verifier), its
// readers, and reading the question file through the offsets it records.
// Layout, one CR LF line each:
//   0x01 question count, blank-padded to 18 characters
//   0x01 length of the question file in bytes when it was checked
//   0x01 the time line's text after its "~" (minutes, then any comment)
//   0x01 offset 0x01 answer count      one line per question
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bank/question_text.h"
#include "files/text_stream.h"

namespace kiz {

struct IndexHeader {
  int16_t question_count = 0;
  int32_t question_length = 0;
  int16_t time_limit = 0;
};

struct IndexEntry {
  int32_t offset = 0;
  int16_t answer_count = 0;
};

// Everything an index records, as the verifier found it in the question
// file. The time text is the time line after its "~", line end included.
struct IndexContents {
  int16_t question_count = 0;
  int32_t question_length = 0;
  std::string time_text;
  std::vector<IndexEntry> entries;
};

// The bytes of the index on disk for those contents, every line end (the
// time text's own included) as CR LF.
std::string index_bytes(const IndexContents& contents);

// Reads the three header lines from the start of the index. Nullopt when one
// is missing or lacks its separator.
std::optional<IndexHeader> read_index_header(TextStream& index);

// The three header lines from the stream's position as a test run reads
// them: each number after the line's first byte, whatever that byte is; a
// missing line reads as an empty one.
IndexHeader read_run_header(TextStream& index);

// The next count entry lines, each one holding its two separators and an
// answer count from 0 to most_answers. Nullopt when a line is missing or
// fails; the index is then refused as a whole.
std::optional<std::vector<IndexEntry>> read_index_entries(TextStream& index, int count,
                                                          int16_t most_answers);

// The position of the second 0x01 separator among the first 30 bytes of an
// index line, or -1 unless exactly two stand there.
int second_separator(std::string_view line);

// The entry of one index line: it opens with a separator and holds exactly
// two within its first 30 characters. Nullopt otherwise.
std::optional<IndexEntry> parse_index_entry(std::string_view line);

// Reads the next entry line. Nullopt at the end of the index or when the
// line does not hold two separators within its first 30 characters.
std::optional<IndexEntry> read_index_entry(TextStream& index);

// The time limits a question file may give, in minutes.
inline constexpr int16_t kShortestTimeLimit = 2;
inline constexpr int16_t kLongestTimeLimit = 59;

// Whether the question file holds at the entry what the verifier indexed
// there: the offset at the start of a line that begins with ";;" (or at the
// line feed just before it), then as many lines beginning with "#" as the
// entry counts. An index that a neighbour forged or a disk damaged would
// otherwise show part of a line, or an answer, as a question, and score it
// wrongly. Leaves the question file after the last answer line read. The
// lines are read as read_shown_line does, UTF-8 when utf8 says so.
bool entry_fits(TextStream& question_file, const IndexEntry& entry, bool utf8,
                std::size_t longest = kShownLine);

// Positions the question file at an index offset and reads the question
// line as the screens show it (read_shown_line: code page 437, at most 74
// characters). The index points one byte early, at the line feed of the line
// before, for lines past byte 1000: a line feed found at the offset is
// skipped. Nullopt when nothing can be read there.
std::optional<std::string> read_question_at(TextStream& question_file, int32_t offset, bool utf8,
                                            std::size_t longest = kShownLine);

}  // namespace kiz
