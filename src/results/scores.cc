#include "results/scores.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/exit.h"
#include "core/screen.h"
#include "files/append_file.h"
#include "files/decimal.h"
#include "files/files.h"
#include "files/privileges.h"
#include "files/text_stream.h"
#include "results/journal.h"
#include "terminal/cp437.h"

namespace kiz {

int score_lock_patience_ms = 5000;
bool score_identity_stale = false;

namespace {

constexpr std::size_t kNameMax = 20;
constexpr std::size_t kNameField = 31;  // the score starts in column 32
constexpr std::size_t kLineMax = 74;    // the longest line one read takes
// A full table keeps its first nine: the tenth place goes to the newcomer.
constexpr std::size_t kEntriesKept = 9;
constexpr std::size_t kEntriesShown = 10;

// One entry of the file, exactly as read: its line end is kept, so that it
// goes back to the disk byte for byte.
struct ScoreEntry {
  std::string line;
  int16_t score = 0;
};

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

int16_t score_of(std::string_view line) {
  if (line.size() <= kNameField) return 0;
  return parse_decimal16(line.substr(kNameField));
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

// The first entry among the first lines of the file, for the /J line. It is
// drawn before every question, with the countdown waiting: a file without a
// valid line (planted, or damaged) must not be read whole each time. So the
// look goes no further than kBestLineReads reads of a line, and a line that
// takes more reads than are left is no entry.
constexpr int kBestLineReads = 10;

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

// A ten-line table the program writes is under 400 bytes (37 a line at
// most). An update reads no more: a larger file is damaged, or grown by a
// neighbour so that every update would spend its time reading it under the
// lock. Its whole lines within the first 400 bytes are taken for the table.
constexpr std::size_t kTableMost = 400;

std::string_view table_part(std::string_view bytes) {
  if (bytes.size() <= kTableMost) return bytes;
  std::size_t last = bytes.substr(0, kTableMost).rfind('\n');
  return last == std::string_view::npos ? std::string_view() : bytes.substr(0, last + 1);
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

// What an update read of a file: at most one byte more than it takes, to
// tell a file that is too long. A read that fails keeps the whole lines read
// before it.
struct FileBytes {
  std::string bytes;
  bool missing = false;
  int error = 0;          // of the open or of a read
  bool unopened = false;  // the error is the open's
};

FileBytes read_bounded(int fd, const std::string& path, std::size_t most) {
  FileBytes got;
  got.bytes.resize(most + 1);
  std::size_t size = 0;
  while (size < got.bytes.size()) {
    ssize_t n = read_at(fd, path, got.bytes.data() + size, got.bytes.size() - size,
                        static_cast<off_t>(size));
    if (n < 0) {
      got.error = errno;
      break;
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  got.bytes.resize(size);
  if (got.error != 0) {
    std::size_t last = got.bytes.rfind('\n');
    got.bytes.resize(last == std::string::npos ? 0 : last + 1);
  }
  return got;
}

FileBytes read_file_named(const std::string& path, std::size_t most) {
  int fd = open_test_file(path, O_RDONLY);
  if (fd < 0) {
    FileBytes got;
    got.missing = errno == ENOENT;
    if (!got.missing) got.error = errno;
    got.unopened = !got.missing;
    return got;
  }
  FileBytes got = read_bounded(fd, path, most);
  ::close(fd);
  return got;
}

// Group commit. Every run past the welcome screen adds its line to the
// journal first, under the journal's lock of lines (kAppendLockByte), which
// is held for one write. The table is then brought up to the journal under
// the lock of the byte after it, by whoever takes it first: every passing line added
// since the table's last version goes in, in the journal's order, and the
// table is written once for all of them. A candidate whose line someone else
// has merged meanwhile only reads the table.
//
// Which lines of the journal the table holds is kept in NOM.SCO.pos beside it,
// since the table's own bytes have no room for it: a window of the journal's
// bytes whose passing lines are all in the table. Lines before the window
// are each their own candidate's to add (the table predates the window, or
// the journal could not be read); lines after it are added by the next
// update. The record keeps the table it speaks for, before and after the
// update, and is put in place just before the table: a writer killed
// between the two leaves the old table, which the record's first half still
// speaks for, and is never taken for a table with lines it does not hold.
constexpr off_t kScoresLockByte = kAppendLockByte + 1;
// The table's own lock, and the shared one of the best-score line: a byte of
// the lock region, so that the table stays readable through every other open
// while it is held.
constexpr off_t kTableLockByte = kLockRegion;
// How many times a lookup that a network client may still fail is made
// again, 20 ms apart.
constexpr int kLookupsAgain = 25;
constexpr std::size_t kRecordMost = 4096;
// The most of the journal one update reads; the lines beyond go in next.
constexpr std::size_t kJournalMost = 1 << 20;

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

std::string record_name(const std::string& score_name) { return score_name + ".pos"; }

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

std::string record_bytes(const TableRecord& r) {
  std::string out = kRecordHeader;
  out += "\nversion ";
  out += std::to_string(r.version);
  out += '\n';
  put_state(out, "avant", r.before);
  put_state(out, "apres", r.after);
  return out;
}

// A record as record_bytes writes it, or nullopt.
std::optional<TableRecord> parse_record(std::string_view bytes) {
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

// The table and its record as they stand, read without any lock: the record
// first, so that a table read after it is either the one its later half
// speaks for or a newer one (which the record then does not match).
struct Snapshot {
  FileBytes table;
  std::optional<TableRecord> record;
  std::optional<TableState> state;
};

Snapshot take_snapshot(const std::string& score_name) {
  Snapshot s;
  FileBytes record = read_file_named(record_name(score_name), kRecordMost);
  if (record.error == 0 && !record.missing) s.record = parse_record(record.bytes);
  s.table = read_file_named(score_name, kTableMost);
  if (s.table.error == 0) s.state = state_of(s.record, s.table.bytes);
  return s;
}

// The snapshot of a waiting candidate who looks whether its line is in:
// the record alone while it does not say so, the table too once it does.
Snapshot look_if_held(const std::string& score_name, int64_t line_at) {
  FileBytes record = read_file_named(record_name(score_name), kRecordMost);
  std::optional<TableRecord> r;
  if (record.error == 0 && !record.missing) r = parse_record(record.bytes);
  if (!r || !(r->after.holds(line_at) || r->before.holds(line_at))) return Snapshot{};
  Snapshot s;
  s.record = std::move(r);
  s.table = read_file_named(score_name, kTableMost);
  if (s.table.error == 0) s.state = state_of(s.record, s.table.bytes);
  return s;
}

// The passing lines of the journal from the given offset, each with the
// offset where it begins, and the offset after the last whole line read. A
// line still being written by another candidate has no line end yet and is
// left for the next update. Nullopt when the journal cannot be read (a
// candidate of another account, where it is the author's alone).
struct JournalTail {
  std::vector<std::pair<int64_t, TableCandidate>> passing;
  int64_t end = 0;
};

std::optional<JournalTail> read_journal_tail(const std::string& path, int64_t from) {
  int fd = open_test_file(path, O_RDONLY);
  if (fd < 0) return std::nullopt;
  std::string head(1024, '\0');
  ssize_t n = read_at(fd, path, head.data(), head.size(), 0);
  std::size_t header_end = n > 0 ? head.find('\n') : std::string::npos;
  if (n <= 0 || header_end == std::string::npos || header_end >= static_cast<std::size_t>(n)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string_view header(head.data(), header_end);
  if (!header.empty() && header.back() == '\r') header.remove_suffix(1);
  JournalColumns columns = journal_columns(header);
  JournalTail tail;
  // A window may end inside a line (the start of one added alone): the
  // lines read begin with the first one that starts at from or after.
  int64_t first_line = static_cast<int64_t>(header_end + 1);
  tail.end = std::max<int64_t>(from - 1, first_line);
  std::string chunk(kJournalMost, '\0');
  std::size_t size = 0;
  while (size < chunk.size()) {
    ssize_t got = read_at(fd, path, chunk.data() + size, chunk.size() - size,
                          static_cast<off_t>(tail.end + static_cast<int64_t>(size)));
    if (got <= 0) break;
    size += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (!columns.known()) return std::nullopt;
  std::string_view text(chunk.data(), size);
  int64_t base = tail.end;
  std::size_t at = 0;
  if (base < from) {
    std::size_t nl = text.find('\n');
    if (nl == std::string_view::npos) {
      tail.end = from;
      return tail;
    }
    at = nl + 1;
    tail.end = base + static_cast<int64_t>(at);
  }
  for (;;) {
    std::size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) break;
    std::string_view line = text.substr(at, nl - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // After the piece of a line that a killed candidate left, the next
    // candidate's line, at the offset its update was told.
    std::size_t start = last_whole_line(columns, line);
    std::optional<TableCandidate> c;
    if (start != std::string_view::npos) c = table_candidate(columns, line.substr(start));
    if (c) tail.passing.emplace_back(base + static_cast<int64_t>(at + start), std::move(*c));
    at = nl + 1;
    tail.end = base + static_cast<int64_t>(at);
  }
  return tail;
}

// The lock of the whole test directory, the journal's: held, while a table
// is replaced, by the one candidate allowed to replace it.
class DirectoryLock {
 public:
  DirectoryLock() = default;
  explicit DirectoryLock(int fd) : fd_(fd) {}
  DirectoryLock(DirectoryLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  DirectoryLock& operator=(DirectoryLock&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~DirectoryLock() { release(); }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Each update puts a new table in place of the old one, under the old one's
// lock: a candidate who waited for that lock holds a file that is no longer
// the table, and must take the new one. A file with no name left (no link)
// has been replaced too. The check trusts what the client says of the name:
// a network client that keeps the old file at the name in its caches lets two
// candidates through at once, each under the lock of a file of its own.
bool still_at_name(int fd, const std::string& name) {
  if (score_identity_stale) return true;
  struct stat held, named;
  return ::fstat(fd, &held) == 0 && held.st_nlink > 0 && ::lstat(name.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// The table's own lock, where the journal cannot be had: the file opened for
// writing (a lock that excludes needs it), made exclusively when missing so
// that two candidates who both find none make one, locked and still the file
// at its name.
struct OwnLock {
  std::unique_ptr<TextStream> stream;
  bool created = false;  // made empty by this run a moment ago
};

bool open_table(OwnLock& held, const std::string& name, bool may_create) {
  held.stream = TextStream::open(name, TextStream::Mode::kReadWrite);
  held.created = false;
  if (!held.stream && errno == ENOENT && may_create) {
    held.stream = TextStream::open(name, TextStream::Mode::kCreateNew);
    held.created = held.stream != nullptr;
    if (!held.stream && errno == EEXIST)
      held.stream = TextStream::open(name, TextStream::Mode::kReadWrite);
  }
  return held.stream != nullptr;
}

std::optional<OwnLock> hold_own_lock(const std::string& name, bool may_create) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(score_lock_patience_ms);
  for (;;) {
    OwnLock held;
    if (!open_table(held, name, may_create)) return std::nullopt;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    int patience = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    if (!lock_file_range(held.stream->fd(), F_WRLCK, kTableLockByte, 1, patience)) {
      errno = EAGAIN;
      return std::nullopt;
    }
    if (still_at_name(held.stream->fd(), name)) return held;
    if (Clock::now() >= deadline) {
      errno = EAGAIN;
      return std::nullopt;
    }
  }
}

// Asked before the file is touched, so that no candidate ever waits for
// another one's typing.
std::string ask_name(Program& p) {
  for (;;) {
    move_cursor(p, 20, 1);
    put(p, "\x1B[K");
    move_cursor(p, 21, 1);
    put(p, "\x1B[K");
    move_cursor(p, 20, 47);
    put(p, "%s", "....................");
    move_cursor(p, 20, 20);
    write_plain(p, "Entrez votre Nom (20 c) :  ");
    // One character more than a name may have tells a name that is too long.
    std::string name = p.console.read_line(kNameMax + 1);
    if (!name.empty() && name.size() <= kNameMax) return name;
  }
}

// The cause of a failure in the program's words.
std::string error_words(int error) {
  if (error == EACCES || error == EPERM) return "permission refusée"_cp;
  return describe_write_error(error);
}

// What one update did: the table to show (the new one, or the old one when
// nothing could be written), and why nothing was written.
struct UpdateEnd {
  std::string table;
  int read_error = 0;
  int write_error = 0;
  bool damaged = false;   // the file read was longer than a table can be
  bool not_made = false;  // there was no table, and none could be made
};

// Writes the record, then the table: 0 or the errno of the failed step. The
// record gets the table's mode (Replacement gives both the fixed mode of
// their kind), so that whoever can read the table can read what it holds.
int write_record_and_table(const std::string& score_name, const TableRecord& record,
                           bool* not_begun) {
  std::unique_ptr<Replacement> r = Replacement::begin(record_name(score_name));
  if (!r) {
    *not_begun = true;
    return errno;
  }
  int error = r->commit(record_bytes(record));
  if (error != 0) return error;
  return replace_file(score_name, record.after.table);
}

// The update, under the journal's lock of the table: brings the table up to
// the journal (group commit) or, where the journal does not tell, adds the
// candidate's own entry alone. line_at is where the candidate's journal line
// begins, -1 when it has none.
UpdateEnd update_under_lock(const std::string& score_name, const std::string& journal_name,
                            const std::string& own_entry, float own_score, int64_t line_at) {
  // Nobody else writes a new table or record now: one found is a killed
  // writer's.
  remove_left_replacements(score_name);
  remove_left_replacements(record_name(score_name));
  UpdateEnd end;
  Snapshot s = take_snapshot(score_name);
  // Nobody replaces the table or its record now, but a network drive's
  // client may still hold a name another machine has just given a new file:
  // the lookup then fails a moment (ESTALE, or ENOENT) while the file is
  // there. A table gone while its record speaks of entries, or a record gone
  // beside a table, is looked up again for a while: taken for missing, the
  // table would lose its entries, the record the lines it holds.
  auto doubtful = [](const Snapshot& s) {
    bool stale = s.table.error == ESTALE;
    bool table_gone = s.table.missing && s.record && !s.record->after.table.empty();
    bool record_gone = !s.record && !s.table.missing && s.table.error == 0;
    return stale || table_gone || record_gone;
  };
  for (int again = 0; again < kLookupsAgain && doubtful(s); ++again) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    s = take_snapshot(score_name);
  }
  end.table = s.table.bytes;
  if (s.table.unopened) {
    // What stands at the name is no table that can be read: as a table
    // that can be neither opened nor made.
    end.not_made = true;
    end.write_error = s.table.error;
    return end;
  }
  if (s.table.error != 0) {
    end.read_error = s.table.error;
    return end;
  }
  if (s.state && s.state->holds(line_at)) return end;

  const bool windowed = s.state && s.state->current.from >= 0;
  const Window current = windowed ? s.state->current : Window{};
  const bool in_window = windowed && line_at >= current.from;
  TableState next = s.state ? *s.state : TableState{};
  std::vector<std::pair<std::string, float>> newcomers;
  std::optional<JournalTail> tail;
  if (line_at >= 0 && (in_window || !windowed))
    tail = read_journal_tail(journal_name, in_window ? current.to : line_at);
  if (tail) {
    // The window grows to the journal's end: every passing line in it, in
    // the journal's order. Without a record that speaks for this table, it
    // begins at the candidate's own line.
    next.current = {in_window ? current.from : line_at, tail->end};
    if (!in_window) next.previous = Window{};
    for (auto& [at, c] : tail->passing) {
      if (s.state && s.state->holds(at)) continue;
      newcomers.emplace_back(new_entry(c.name, c.score_percent), c.score_percent);
    }
  }
  if (!next.holds(line_at)) {
    // The own entry alone: the journal cannot be read, the line lies before
    // the window (its own candidate adds such a line), the journal read
    // stopped short of it, or there is no line at all.
    newcomers.emplace_back(own_entry, own_score);
    if (line_at >= 0 && (tail || in_window || !windowed)) {
      // Kept as held, so that no later update adds the line again.
      if (tail) {
        next.previous = {line_at, line_at + 1};
      } else {
        next.previous = next.current;
        next.current = {line_at, line_at + 1};
      }
    }
  }
  end.damaged = s.table.bytes.size() > kTableMost;
  std::string table = s.table.bytes;
  for (const auto& [entry, score] : newcomers) table = table_after(table, entry, score);
  next.table = table;

  TableRecord record;
  record.version = (s.record ? s.record->version : 0) + 1;
  record.before = s.state ? *s.state : TableState{};
  record.before.table = s.table.bytes;
  record.after = next;
  bool not_begun = false;
  end.write_error = write_record_and_table(score_name, record, &not_begun);
  end.not_made = not_begun && s.table.missing;
  if (end.write_error == 0) end.table = table;
  return end;
}

// The candidate's own entry under the table's own lock, where the journal
// cannot be had: the table read through the locked file.
UpdateEnd update_own_lock(const OwnLock& held, const std::string& score_name,
                          const std::string& entry, float score) {
  UpdateEnd end;
  FileBytes old = read_bounded(held.stream->fd(), score_name, kTableMost);
  end.table = old.bytes;
  end.damaged = old.bytes.size() > kTableMost;
  if (old.error != 0) {
    end.read_error = old.error;
    return end;
  }
  std::string table = table_after(old.bytes, entry, score);
  end.write_error = replace_file(score_name, table);
  if (end.write_error != 0) {
    // Only a file this run made a moment ago for want of any is removed
    // again: an empty table would stand for nothing.
    if (held.created && still_at_name(held.stream->fd(), score_name))
      remove_test_file(score_name.c_str());
  } else {
    end.table = table;
  }
  return end;
}

// Where the wait line stands: under the name prompt, in the row the prompt
// clears, so that no screen of the update is otherwise touched.
constexpr int16_t kWaitRow = 21;

// How often a waiting candidate looks whether its line is in the table yet,
// and asks for the table's update (at least this, at most twice this): a
// class asking at once would flood a file server while the holder writes.
constexpr int kLookEveryMs = 150;
constexpr int kAskEveryMs = 30;

struct Waiting {
  Program& p;
  bool shown = false;
  void show() {
    if (shown) return;
    shown = true;
    move_cursor(p, kWaitRow, 20);
    put(p, "%s", "Enregistrement du score...");
    p.console.flush();
  }
  ~Waiting() {
    if (!shown) return;
    move_cursor(p, kWaitRow, 1);
    put(p, "\x1B[K");
  }
};

// The table brought up to date under the journal's lock of the table,
// waiting up to the patience for it. While another candidate holds it, the
// table and its record are looked at now and then: once the candidate's
// line is in, nothing is left to write. Nullopt when the lock was not had in
// time; journal_usable tells a journal that could not be opened at all.
std::optional<UpdateEnd> update_through_journal(Program& p, Waiting& waiting,
                                                const std::string& entry, int64_t line_at,
                                                bool& journal_usable) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(score_lock_patience_ms);
  Clock::time_point next_look = Clock::now() + std::chrono::milliseconds(kLookEveryMs);
  const std::string& score_name = p.files.score_name;
  const std::string& journal = p.files.journal_name;
  // A class finishing together asks for the lock at once: each candidate
  // keeps its own open of the journal for the asking, and asks at its own
  // pace, so that the file server is not flooded while the holder writes.
  std::minstd_rand pace(p.process_number + 1u);
  int fd = -1;
  for (;;) {
    bool held = false;
    if (fd < 0) {
      // The first ask makes the journal when it is absent.
      SharedHold hold = hold_journal(journal, 0, kScoresLockByte);
      if (!hold.opened) {
        journal_usable = false;
        return std::nullopt;
      }
      fd = hold.fd;
      held = fd >= 0;
      if (!held) fd = open_test_file(journal, O_WRONLY | O_APPEND);
    } else if (lock_file_range(fd, F_WRLCK, kScoresLockByte, 1, 0)) {
      held = true;
    } else if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
      // Refused rather than held by someone: asked again on a new open.
      ::close(fd);
      fd = -1;
    }
    if (held) {
      DirectoryLock lock(fd);
      return update_under_lock(score_name, journal, entry, p.tally.score_percent, line_at);
    }
    waiting.show();
    if (line_at >= 0 && Clock::now() >= next_look) {
      next_look = Clock::now() + std::chrono::milliseconds(kLookEveryMs);
      Snapshot s = look_if_held(score_name, line_at);
      if (s.state && s.state->holds(line_at)) {
        if (fd >= 0) ::close(fd);
        UpdateEnd end;
        end.table = s.table.bytes;
        return end;
      }
    }
    if (Clock::now() >= deadline) {
      if (fd >= 0) ::close(fd);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kAskEveryMs + pace() % kAskEveryMs));
  }
}

// The update's lock and the update itself, once; nullopt when the table
// stayed out of reach, errno then telling why.
std::optional<UpdateEnd> try_update(Program& p, const std::string& entry, int64_t line_at,
                                    bool may_create) {
  Waiting waiting{p};
  bool journal_usable = !p.files.journal_name.empty();
  if (journal_usable) {
    std::optional<UpdateEnd> end =
        update_through_journal(p, waiting, entry, line_at, journal_usable);
    if (end && end->not_made) {
      // As a table that can be neither opened nor made.
      errno = end->write_error;
      return std::nullopt;
    }
    if (end) return end;
    if (journal_usable) {
      errno = EAGAIN;
      return std::nullopt;
    }
  }
  // No journal to lock (a link at its name, no right to write it): the
  // table's own lock stands in.
  std::optional<OwnLock> held = hold_own_lock(p.files.score_name, may_create);
  if (!held) return std::nullopt;
  return update_own_lock(*held, p.files.score_name, entry, p.tally.score_percent);
}

UpdateEnd update_or_give_up(Program& p, const std::string& entry, int64_t line_at) {
  std::optional<UpdateEnd> end = try_update(p, entry, line_at, /*may_create=*/true);
  if (end) return std::move(*end);
  move_cursor(p, 23, 10);
  put(p, "\n%s%s", kCannotOpen, " des scores.");
  move_cursor(p, 24, 10);
  put(p, "\n%s", "Essayer une nouvelle fois en appuyant sur Entrée"_cp);
  while (read_whole_key(p.console) != kKeyEnter) {
  }

  end = try_update(p, entry, line_at, /*may_create=*/false);
  if (end) return std::move(*end);
  int error = errno;
  move_cursor(p, 23, 10);
  if (error == EACCES || error == EPERM) {
    // No right to the file is no other candidate's hold.
    put_text(p, "\n%s %s", "Erreur : Permission refusée pour le fichier des scores"_cp,
             p.files.score_name.c_str());
  } else {
    put_text(p, "\n%s %s", "Erreur : Fichier des Scores probablement déjà ouvert."_cp,
             p.files.score_name.c_str());
  }
  move_cursor(p, 24, 10);
  if (line_at >= 0 && error == EAGAIN && !p.files.journal_name.empty()) {
    // The line is in the journal, past what the table holds: the next
    // update adds it.
    put(p, "\n%s",
        "Score gardé au journal : il ira au tableau avec le suivant. Appuyer une touche"_cp);
  } else {
    put(p, "\n%s", "Votre score n'a pas pu être enregistré. Appuyer une touche"_cp);
  }
  read_whole_key(p.console);
  // The test is over all the same: its journal line goes in, without a name,
  // if it is not there yet.
  write_last_line();
  end_process(p, 1);
}

// The name field and the score right-aligned in two columns; "100" takes one
// column more to the left, so that its last digit lines up with the others.
void show_row(Program& p, int16_t row, const std::string& line) {
  const ScreenFrame& f = p.settings.frame;
  int16_t score = score_of(line);
  char digits[8];
  std::snprintf(digits, sizeof digits, "%2d", score == 100 ? 10 : score);
  move_cursor(p, row, static_cast<int16_t>(f.left + 20));
  p.console.write_text(line.substr(0, kNameField) + digits + "  %");
  if (score == 100) {
    move_cursor(p, row, static_cast<int16_t>(f.left + 50));
    put(p, "%3.3s", "100");
  }
}

}  // namespace

bool update_score_table(Program& p, const std::function<off_t()>& record_run, off_t* line_at) {
  std::string name = ask_name(p);
  p.run.candidate_name = name;
  std::string entry = new_entry(name, p.tally.score_percent);
  // The journal line goes in first: from then on the score is in the log,
  // and whoever next brings the table up to date adds it.
  off_t at = record_run ? record_run() : -1;
  if (line_at != nullptr) *line_at = at;

  UpdateEnd end = update_or_give_up(p, entry, at);
  std::vector<std::string> lines = table_lines(end.table, kEntriesShown);
  int error = end.read_error != 0 ? end.read_error : end.write_error;

  const ScreenFrame& f = p.settings.frame;
  clear_screen(p);
  draw_frame(p, f);
  move_cursor(p, static_cast<int16_t>(f.top - 1), static_cast<int16_t>(f.left + 20));
  put(p, "%s", "*** Tableau des 10 meilleurs scores ***");
  // The entries go one a row from two rows under the frame's top.
  int16_t row = static_cast<int16_t>(f.top + 2);
  for (const std::string& line : lines) {
    show_row(p, row, line);
    row = static_cast<int16_t>(row + 1);
  }
  if (error != 0) {
    move_cursor(p, 23, 10);
    put_text(p, "\n%s %s : %s", end.read_error != 0 ? kCannotRead : kCannotWrite,
             p.files.score_name.c_str(), error_words(error).c_str());
    move_cursor(p, 24, 10);
    put(p, "\n%s", "Votre score n'a pas pu être enregistré."_cp);
  } else if (end.damaged) {
    move_cursor(p, 23, 10);
    put_text(p, "\n%s %s %s", "Le fichier des scores", p.files.score_name.c_str(),
             "était trop long pour un tableau : il est remplacé par celui-ci."_cp);
  }
  close_all_files(p);
  move_cursor(p, 23, 1);
  return error == 0;
}

bool create_score_table(const std::string& path, const std::string& journal) {
  int fd = open_test_file(path, O_WRONLY | O_CREAT | O_EXCL);
  if (fd >= 0) {
    if (::close(fd) != 0) return false;
  } else {
    struct stat st;
    if (!(errno == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))) return false;
  }
  if (journal.empty()) return true;
  // The record, when there is none: the table holds no line of the journal
  // as it stands, and every line added from now on goes in through the
  // window that begins at its end.
  FileBytes record = read_file_named(record_name(path), kRecordMost);
  if (!record.missing) return true;
  struct stat js;
  FileBytes table = read_file_named(path, kTableMost);
  if (table.error != 0 || ::stat(journal.c_str(), &js) != 0) return true;
  TableRecord r;
  r.after.current = {js.st_size, js.st_size};
  r.after.table = table.bytes;
  r.before = r.after;
  std::unique_ptr<Replacement> rep = Replacement::begin(record_name(path));
  if (!rep) return false;
  return rep->commit(record_bytes(r)) == 0;
}

void show_best_score_line(Program& p) {
  std::unique_ptr<TextStream> stream =
      TextStream::open(p.files.score_name, TextStream::Mode::kRead);
  // A candidate writing the table holds it for a moment: the line is then
  // left out this time rather than keep the test waiting.
  if (!stream || !lock_file_range(stream->fd(), F_RDLCK, kTableLockByte, 1, 0)) return;
  std::optional<ScoreEntry> best = first_entry(*stream);
  stream.reset();
  if (!best) return;
  const ScreenFrame& f = p.settings.frame;
  move_cursor(p, f.top, static_cast<int16_t>(f.left + 55));
  put(p, best->score == 100 ? "%s%3d %% " : "%s%2d %% ", " Meilleur Score : ", best->score);
}

}  // namespace kiz
