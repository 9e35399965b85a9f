#include "results/score_table.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/decimal.h"
#include "files/seal.h"
#include "files/text_stream.h"

namespace kiz {

namespace {

constexpr std::size_t kLineMax = 74;  // the longest line one read takes
// A full table keeps its first nine: the tenth place goes to the newcomer.
constexpr std::size_t kEntriesKept = 9;

bool has_line_end(std::string_view line) { return !line.empty() && line.back() == '\n'; }

// The length of a line without its line end, of either kind. The program's
// own line end comes back from the disk as a CR before the line feed; counted
// in, an entry of 74 characters that ended the file would grow too long the
// moment it got its line end, and be lost at the next update.
std::size_t text_length(std::string_view line) {
  std::size_t length = line.size();
  if (has_line_end(line)) {
    --length;
    if (length > 0 && line[length - 1] == '\r') --length;
  }
  return length;
}

// The bytes of a table held in memory, read line by line exactly as a text
// stream reads the file: a CR LF pair is one line feed, a Ctrl+Z ends the
// text. An update computes the new table from the old one's bytes, so that
// merging several newcomers at once leaves the bytes one update after the
// other would have left.
class TableText {
 public:
  explicit TableText(std::string_view bytes) : bytes_(bytes) {}
  std::optional<std::string> read_line(std::size_t max_chars) {
    if (ended_) return std::nullopt;
    std::string line;
    while (line.size() < max_chars && at_ < bytes_.size()) {
      char c = bytes_[at_++];
      if (c == kCtrlZ) {
        ended_ = true;
        break;
      }
      if (c == '\r' && at_ < bytes_.size() && bytes_[at_] == '\n') {
        c = '\n';
        ++at_;
      }
      line.push_back(c);
      if (c == '\n') break;
    }
    if (line.empty()) return std::nullopt;
    return line;
  }

 private:
  static constexpr char kCtrlZ = 0x1A;
  std::string_view bytes_;
  std::size_t at_ = 0;
  bool ended_ = false;
};

// One line of the file however long it is. The bounded read cuts a long line
// into pieces; taken one by one, the second piece would pass for an entry of
// its own. Only enough of an overlong line is kept to know that it is one.
template <class Text>
std::optional<std::string> read_whole_line(Text& stream) {
  std::optional<std::string> line;
  while (auto piece = stream.read_line(kLineMax)) {
    if (!line) line.emplace();
    if (line->size() <= kLineMax + 1) line->append(*piece);
    if (has_line_end(*piece) || piece->size() < kLineMax) break;
  }
  return line;
}

// The entries from the stream's position, in file order. A line the program
// never writes (no score from 1 to 100 at column 32, or longer than a line
// can be) is passed over, so that it can neither end the table early nor be
// shown; the entries after it stay.
template <class Text>
std::vector<ScoreEntry> read_entries(Text& stream, std::size_t max_entries) {
  std::vector<ScoreEntry> entries;
  while (entries.size() < max_entries) {
    std::optional<std::string> line = read_whole_line(stream);
    if (!line) break;
    int16_t score = text_length(*line) > kLineMax ? 0 : score_of(*line);
    if (score >= 1 && score <= 100) entries.push_back({std::move(*line), score});
  }
  return entries;
}

// The /J line is drawn before every question, with the countdown waiting: a
// file without a valid line (planted, or damaged) must not be read whole
// each time. So the look goes no further than kBestLineReads reads of a
// line, and a line that takes more reads than are left is no entry.
constexpr int kBestLineReads = 10;

// The lines of the new table: the newcomer goes before the first stored entry
// whose score is not above its own, or after the last of them. Its line end is
// the program's "\r\n", which the text stream turns into CR CR LF on disk; an
// entry that ends the file has none.
std::vector<std::string> merge_entries(const std::vector<ScoreEntry>& stored,
                                       const std::string& entry, float score_percent) {
  std::vector<std::string> lines;
  bool placed = false;
  for (const ScoreEntry& e : stored) {
    if (!placed && !(static_cast<float>(e.score) > score_percent)) {
      lines.push_back(entry + "\r\n");
      placed = true;
    }
    lines.push_back(e.line);
  }
  if (!placed) lines.push_back(entry);
  // Only the last line read can lack a line end; whatever follows it needs one.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (!has_line_end(lines[i])) lines[i] += "\r\n";
  }
  return lines;
}

// The bytes of the lines on the disk: each "\n" becomes CR LF.
std::string disk_bytes(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    for (char c : line) {
      if (c == '\n') text += '\r';
      text += c;
    }
  }
  return text;
}

std::string_view table_part(std::string_view bytes) {
  if (bytes.size() <= kTableMost) return bytes;
  std::size_t last = bytes.substr(0, kTableMost).rfind('\n');
  return last == std::string_view::npos ? std::string_view() : bytes.substr(0, last + 1);
}

constexpr const char* kRecordHeader = "kiz tableau 1";

void put_state(std::string& out, const char* label, const TableState& s) {
  out += label;
  for (int64_t n : {s.current.from, s.current.to, s.previous.from, s.previous.to,
                    static_cast<int64_t>(s.table.size())}) {
    out += ' ';
    out += std::to_string(n);
  }
  out += '\n';
  out += s.table;
  out += '\n';
}

}  // namespace

int16_t score_of(std::string_view line) {
  if (line.size() <= kNameField) return 0;
  return parse_decimal16(line.substr(kNameField));
}

std::optional<ScoreEntry> first_entry(TextStream& stream) {
  int reads = kBestLineReads;
  while (reads > 0) {
    std::optional<std::string> line;
    bool whole = false;
    while (reads > 0) {
      std::optional<std::string> piece = stream.read_line(kLineMax);
      if (!piece) {
        whole = line.has_value();
        break;
      }
      --reads;
      if (!line) line.emplace();
      if (line->size() <= kLineMax + 1) line->append(*piece);
      if (has_line_end(*piece) || piece->size() < kLineMax) {
        whole = true;
        break;
      }
    }
    if (!line || !whole) return std::nullopt;
    int16_t score = text_length(*line) > kLineMax ? 0 : score_of(*line);
    if (score >= 1 && score <= 100) return ScoreEntry{std::move(*line), score};
  }
  return std::nullopt;
}

std::string new_entry(const std::string& name, float score_percent) {
  std::string entry = name;
  entry.resize(kNameField, ' ');
  return entry + std::to_string(static_cast<int>(score_percent));
}

// The table one update leaves after the given one: the newcomer in its place
// among the first nine entries read.
std::string table_after(std::string_view before, const std::string& entry, float score_percent) {
  TableText text(table_part(before));
  return disk_bytes(merge_entries(read_entries(text, kEntriesKept), entry, score_percent));
}

std::vector<std::string> table_lines(std::string_view bytes, std::size_t max_entries) {
  TableText text(table_part(bytes));
  std::vector<std::string> lines;
  for (ScoreEntry& e : read_entries(text, max_entries)) lines.push_back(std::move(e.line));
  return lines;
}
std::string record_name(const std::string& score_name) { return score_name + ".pos"; }

constexpr std::string_view kSealLabel = "sceau ";

std::string record_bytes(const TableRecord& r, std::string_view key) {
  std::string out = kRecordHeader;
  out += "\nversion ";
  out += std::to_string(r.version);
  out += '\n';
  put_state(out, "avant", r.before);
  put_state(out, "apres", r.after);
  if (!key.empty()) out += std::string(kSealLabel) + hmac_sha256_hex(key, out) + '\n';
  return out;
}

namespace {

std::optional<TableRecord> parse_unsealed(std::string_view bytes) {
  std::size_t at = 0;
  auto line = [&]() -> std::optional<std::string_view> {
    std::size_t nl = bytes.find('\n', at);
    if (nl == std::string_view::npos) return std::nullopt;
    std::string_view l = bytes.substr(at, nl - at);
    at = nl + 1;
    return l;
  };
  auto numbers = [](std::string_view text,
                    std::size_t count) -> std::optional<std::vector<int64_t>> {
    std::vector<int64_t> out;
    std::size_t i = 0;
    while (i < text.size()) {
      if (text[i++] != ' ') return std::nullopt;
      if (text.substr(i, 3) == "-1 " || text.substr(i) == "-1") {
        out.push_back(-1);
        i += 2;
        continue;
      }
      std::size_t start = i;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
      if (i == start || i - start > 15) return std::nullopt;
      out.push_back(std::stoll(std::string(text.substr(start, i - start))));
    }
    if (out.size() != count) return std::nullopt;
    return out;
  };
  TableRecord r;
  std::optional<std::string_view> l = line();
  if (!l || *l != kRecordHeader) return std::nullopt;
  l = line();
  if (!l || !l->starts_with("version")) return std::nullopt;
  std::optional<std::vector<int64_t>> v = numbers(l->substr(7), 1);
  if (!v) return std::nullopt;
  r.version = static_cast<uint64_t>((*v)[0]);
  for (auto [label, state] : {std::pair{"avant", &r.before}, std::pair{"apres", &r.after}}) {
    l = line();
    if (!l || !l->starts_with(label)) return std::nullopt;
    std::optional<std::vector<int64_t>> n = numbers(l->substr(5), 5);
    if (!n) return std::nullopt;
    state->current = {(*n)[0], (*n)[1]};
    state->previous = {(*n)[2], (*n)[3]};
    std::size_t size = static_cast<std::size_t>((*n)[4]);
    if (at + size + 1 > bytes.size() || bytes[at + size] != '\n') return std::nullopt;
    state->table = std::string(bytes.substr(at, size));
    at += size + 1;
  }
  if (at != bytes.size()) return std::nullopt;
  return r;
}

}  // namespace

std::optional<TableRecord> parse_record(std::string_view bytes, std::string_view key) {
  // In a plain directory there is no key to seal with: a record is read as
  // it is, or with the seal a protected directory gave it.
  if (key.empty())
    if (std::optional<TableRecord> r = parse_unsealed(bytes)) return r;
  // The seal is the last line (a table line may begin with the same word).
  std::size_t seal_at = bytes.rfind(std::string("\n") + std::string(kSealLabel));
  if (seal_at == std::string_view::npos) return std::nullopt;
  std::string_view sealed = bytes.substr(0, seal_at + 1);
  std::string_view seal = bytes.substr(seal_at + 1 + kSealLabel.size());
  if (!seal.ends_with('\n')) return std::nullopt;
  seal.remove_suffix(1);
  if (!key.empty() && !same_secret(seal, hmac_sha256_hex(key, sealed))) return std::nullopt;
  return parse_unsealed(sealed);
}

// What the table read stands for: the half of the record written for it.
// Both halves may hold the same bytes (a newcomer who took the tenth place
// of a like entry): the table is then the same either way, and the later
// half tells it.
std::optional<TableState> state_of(const std::optional<TableRecord>& record,
                                   const std::string& table) {
  if (!record) return std::nullopt;
  if (record->after.table == table) return record->after;
  if (record->before.table == table) return record->before;
  return std::nullopt;
}
}  // namespace kiz
