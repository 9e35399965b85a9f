#include "bank/index_file.h"

#include <unistd.h>

#include <string>
#include <string_view>

#include "bank/question_text.h"
#include "files/decimal.h"

namespace kiz {

namespace {

constexpr char kSeparator = '\x01';
// An entry is at most 13 characters; its separators are looked for within
// the first 30, like the test driver does.
constexpr std::size_t kSeparatorReach = 30;

// The text after the separator that opens the line.
std::optional<std::string> header_field(TextStream& index) {
  std::optional<std::string> line = index.read_line(74);
  if (!line || (*line)[0] != kSeparator) return std::nullopt;
  return line->substr(1);
}

// The text after the first byte of the next line, or nothing.
std::string after_first_byte(TextStream& index) {
  std::string line = index.read_line(74).value_or("");
  return line.empty() ? std::string() : line.substr(1);
}

// One byte of the file on disk, -1 past its end. Read beside the text stream,
// which turns CR LF into one character and would hide where a line starts.
int byte_at(TextStream& file, int32_t offset) {
  unsigned char byte = 0;
  if (offset < 0 || ::pread(file.fd(), &byte, 1, offset) != 1) return -1;
  return byte;
}

}  // namespace

std::string index_bytes(const IndexContents& contents) {
  // The count stands in a field of 18 characters: the verifier reserves the
  // field before it has counted, and fills it in last.
  std::string count = kSeparator + std::to_string(contents.question_count);
  if (count.size() < 18) count.resize(18, ' ');
  std::string text = count + "\n";
  text += kSeparator + std::to_string(contents.question_length) + "\n";
  text += kSeparator + contents.time_text;
  for (const IndexEntry& e : contents.entries) {
    text += kSeparator + std::to_string(static_cast<unsigned>(e.offset)) + kSeparator +
            std::to_string(e.answer_count) + "\n";
  }
  std::string bytes;
  for (char c : text) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return bytes;
}

IndexHeader read_run_header(TextStream& index) {
  IndexHeader header;
  header.question_count = parse_decimal16(after_first_byte(index));
  header.question_length = parse_decimal32(after_first_byte(index));
  header.time_limit = parse_decimal16(after_first_byte(index));
  return header;
}

std::optional<std::vector<IndexEntry>> read_index_entries(TextStream& index, int count,
                                                          int16_t most_answers) {
  std::vector<IndexEntry> entries;
  for (int j = 0; j < count; ++j) {
    std::optional<IndexEntry> e = read_index_entry(index);
    if (!e || e->answer_count < 0 || e->answer_count > most_answers) return std::nullopt;
    entries.push_back(*e);
  }
  return entries;
}

std::optional<IndexHeader> read_index_header(TextStream& index) {
  if (!index.seek(0)) return std::nullopt;
  IndexHeader header;
  std::optional<std::string> count = header_field(index);
  std::optional<std::string> length = header_field(index);
  std::optional<std::string> minutes = header_field(index);
  if (!count || !length || !minutes) return std::nullopt;
  header.question_count = parse_decimal16(*count);
  header.question_length = parse_decimal32(*length);
  header.time_limit = parse_decimal16(*minutes);
  return header;
}

int second_separator(std::string_view line) {
  int separators = 0;
  int last = -1;
  std::size_t end = line.size() < kSeparatorReach ? line.size() : kSeparatorReach;
  for (std::size_t i = 0; i < end; ++i) {
    if (line[i] == kSeparator) {
      ++separators;
      last = static_cast<int>(i);
    }
  }
  return separators == 2 ? last : -1;
}

std::optional<IndexEntry> parse_index_entry(std::string_view line) {
  int second = second_separator(line);
  if (second < 0 || line[0] != kSeparator) return std::nullopt;
  IndexEntry entry;
  entry.offset = parse_decimal32(line.substr(1));
  entry.answer_count = parse_decimal16(line.substr(static_cast<std::size_t>(second) + 1));
  return entry;
}

std::optional<IndexEntry> read_index_entry(TextStream& index) {
  std::optional<std::string> line = index.read_line(74);
  if (!line) return std::nullopt;
  return parse_index_entry(*line);
}

bool entry_fits(TextStream& question_file, const IndexEntry& entry, bool utf8,
                std::size_t longest) {
  int32_t start = entry.offset;
  if (byte_at(question_file, start) == '\n') ++start;
  if (start > 0 && byte_at(question_file, start - 1) != '\n') return false;
  if (byte_at(question_file, start) != ';' || byte_at(question_file, start + 1) != ';')
    return false;
  if (!read_question_at(question_file, entry.offset, utf8, longest)) return false;
  for (int k = 0; k < entry.answer_count; ++k) {
    std::optional<std::string> answer = read_shown_line(question_file, utf8, longest);
    if (!answer || (*answer)[0] != '#') return false;
  }
  return true;
}

std::optional<std::string> read_question_at(TextStream& question_file, int32_t offset, bool utf8,
                                            std::size_t longest) {
  if (offset < 0 || !question_file.seek(offset)) return std::nullopt;
  std::optional<std::string> line = read_shown_line(question_file, utf8, longest);
  if (line && *line == "\n") line = read_shown_line(question_file, utf8, longest);
  return line;
}

}  // namespace kiz
