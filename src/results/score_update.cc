#include "results/score_update.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "files/append_file.h"
#include "files/files.h"
#include "files/privileges.h"
#include "files/text_stream.h"
#include "results/journal.h"
#include "results/score_table.h"

namespace kiz {

int score_lock_patience_ms = 5000;
bool score_identity_stale = false;

namespace {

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

// A buffer aligned for reads around the cache (files.h).
class AlignedBuffer {
 public:
  explicit AlignedBuffer(std::size_t at_least)
      : size_((at_least + kDirectBlock - 1) / kDirectBlock * kDirectBlock),
        bytes_(static_cast<char*>(::operator new (size_, std::align_val_t{kDirectBlock}))) {}
  ~AlignedBuffer() { ::operator delete (bytes_, std::align_val_t{kDirectBlock}); }
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;
  char* data() { return bytes_; }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_;
  char* bytes_;
};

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

// Under the update's lock on an SMB share, the table, its record and the
// journal are read as the server has them: the client may still show, at
// the name, a table another machine has renamed over since, or a journal
// without the lines another machine has just added, and an update built on
// that would drop their entries (measured). Elsewhere through the cache as
// any read, which is what NFS was measured with. A waiting
// candidate's look always goes through the cache: a view a moment old only
// makes it wait a little longer, and a class asking the server itself
// every moment would slow the one who holds the lock.
FileBytes read_file_fresh(const std::string& path, std::size_t most) {
  FileBytes got;
  AlignedBuffer buffer(most + 1);
  int read_error = 0;
  ssize_t n =
      read_around_cache(path, 0, buffer.data(), buffer.size(), &read_error, on_smb_share(path));
  if (n < 0) {
    got.missing = errno == ENOENT;
    if (!got.missing) got.error = errno;
    got.unopened = !got.missing;
    return got;
  }
  got.bytes.assign(buffer.data(), std::min(static_cast<std::size_t>(n), most + 1));
  if (read_error != 0) {
    got.error = read_error;
    std::size_t last = got.bytes.rfind('\n');
    got.bytes.resize(last == std::string::npos ? 0 : last + 1);
  }
  return got;
}

// Group commit. Every run past the welcome screen adds its line to the
// journal first, under the journal's lock of lines (kAppendLockByte), which
// is held for one write. The table is then brought up to the journal under
// the lock of the byte after it, by whoever takes it first: every passing line added
// since the table's last version goes in, in the journal's order, and the
// table is written once for all of them. A candidate whose line someone else
// has merged meanwhile only reads the table.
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

// The table and its record as they stand, read without any lock: the record
// first, so that a table read after it is either the one its later half
// speaks for or a newer one (which the record then does not match).
struct Snapshot {
  FileBytes table;
  std::optional<TableRecord> record;
  std::optional<TableState> state;
};

Snapshot take_snapshot(const std::string& score_name, std::string_view key) {
  Snapshot s;
  FileBytes record = read_file_fresh(record_name(score_name), kRecordMost);
  if (record.error == 0 && !record.missing) s.record = parse_record(record.bytes, key);
  s.table = read_file_fresh(score_name, kTableMost);
  if (s.table.error == 0) s.state = state_of(s.record, s.table.bytes);
  return s;
}

// The snapshot of a waiting candidate who looks whether its line is in:
// the record alone while it does not say so, the table too once it does.
Snapshot look_if_held(const std::string& score_name, int64_t line_at, std::string_view key) {
  FileBytes record = read_file_named(record_name(score_name), kRecordMost);
  std::optional<TableRecord> r;
  if (record.error == 0 && !record.missing) r = parse_record(record.bytes, key);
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
  bool around = on_smb_share(path);  // as the table is read (read_file_fresh)
  AlignedBuffer head(1024);
  ssize_t n = read_around_cache(path, 0, head.data(), head.size(), nullptr, around);
  std::string_view first(head.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
  std::size_t header_end = first.substr(0, 1024).find('\n');
  if (header_end == std::string_view::npos) return std::nullopt;
  std::string_view header = first.substr(0, header_end);
  if (!header.empty() && header.back() == '\r') header.remove_suffix(1);
  JournalColumns columns = journal_columns(header);
  JournalTail tail;
  // A window may end inside a line (the start of one added alone): the
  // lines read begin with the first one that starts at from or after.
  int64_t first_line = static_cast<int64_t>(header_end + 1);
  tail.end = std::max<int64_t>(from - 1, first_line);
  // Read from the block the window's end lies in.
  int64_t block = tail.end - tail.end % static_cast<int64_t>(kDirectBlock);
  std::size_t skip = static_cast<std::size_t>(tail.end - block);
  AlignedBuffer chunk(skip + kJournalMost);
  int read_error = 0;  // the lines read before a failed read are taken
  n = read_around_cache(path, static_cast<off_t>(block), chunk.data(), chunk.size(), &read_error,
                        around);
  // A network client may give, past what it had cached of the file, zero
  // bytes where the server holds others: on NFS 4.2 a holder read the
  // journal at its new size with the last line, the one another candidate
  // had just written, as 217 zero bytes and its end, took the line for a
  // damaged piece and the window went past it, the line's entry never in the
  // table (traced at 256). No line holds a zero byte: the window is read
  // again around the cache, as the server has it. Zero bytes there too are
  // a damaged piece, passed over as before.
  if (!around && n > 0 && std::memchr(chunk.data(), '\0', static_cast<std::size_t>(n)) != nullptr) {
    read_error = 0;
    n = read_around_cache(path, static_cast<off_t>(block), chunk.data(), chunk.size(), &read_error,
                          true);
  }
  if (n < 0) return std::nullopt;
  std::size_t size = static_cast<std::size_t>(n) > skip ? static_cast<std::size_t>(n) - skip : 0;
  size = std::min(size, kJournalMost);
  const char* bytes = chunk.data() + skip;
  if (!columns.known()) return std::nullopt;
  std::string_view text(bytes, size);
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

}  // namespace

std::optional<TableState> table_from_journal(const std::string& journal_name) {
  std::optional<JournalTail> tail = read_journal_tail(journal_name, 0);
  if (!tail) return std::nullopt;
  // The window is the whole journal: its header holds no line.
  TableState state;
  state.current.from = 0;
  for (;;) {
    for (auto& [at, c] : tail->passing)
      state.table = table_after(state.table, new_entry(c.name, c.score_percent), c.score_percent);
    int64_t end = tail->end;
    state.current.to = end;
    std::optional<JournalTail> more = read_journal_tail(journal_name, end);
    if (!more || more->end <= end) break;
    tail = std::move(more);
  }
  return state;
}

namespace {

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
    if (fd_ >= 0) close_locked_file(fd_);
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

// Writes the record, then the table: 0 or the errno of the failed step. The
// record gets the table's mode (Replacement gives both the fixed mode of
// their kind), so that whoever can read the table can read what it holds.
int write_record_and_table(const std::string& score_name, const TableRecord& record,
                           std::string_view key, bool* not_begun) {
  std::unique_ptr<Replacement> r = Replacement::begin(record_name(score_name));
  if (!r) {
    *not_begun = true;
    return errno;
  }
  int error = r->commit(record_bytes(record, key));
  if (error != 0) return error;
  return replace_file(score_name, record.after.table);
}

// The update, under the journal's lock of the table: brings the table up to
// the journal (group commit) or, where the journal does not tell, adds the
// candidate's own entry alone. line_at is where the candidate's journal line
// begins, -1 when it has none.
UpdateEnd update_under_lock(const std::string& score_name, const std::string& journal_name,
                            const std::string& own_entry, float own_score, int64_t line_at,
                            std::string_view key) {
  // Nobody else writes a new table or record now: one found is a killed
  // writer's.
  remove_left_replacements(score_name);
  remove_left_replacements(record_name(score_name));
  UpdateEnd end;
  Snapshot s = take_snapshot(score_name, key);
  // Nobody replaces the table or its record now, but a network drive's
  // client may still hold a name another machine has just given a new file:
  // the lookup then fails a moment (ESTALE, or ENOENT) while the file is
  // there. A table gone while its record speaks of entries, or a record gone
  // beside a table, is looked up again for a while: taken for missing, the
  // table would lose its entries, the record the lines it holds. So is a
  // table its record does not speak for: an SMB client may still open, at
  // the name, the table another machine has since renamed over, and an
  // update built on it would drop the entries of every version between.
  auto doubtful = [](const Snapshot& s) {
    bool stale = s.table.error == ESTALE;
    bool table_gone = s.table.missing && s.record && !s.record->after.table.empty();
    bool record_gone = !s.record && !s.table.missing && s.table.error == 0;
    bool unmatched = s.record && !s.state && !s.table.missing && s.table.error == 0 &&
                     s.table.bytes.size() <= kTableMost;  // longer, it is no table at all
    return stale || table_gone || record_gone || unmatched;
  };
  for (int again = 0; again < kLookupsAgain && doubtful(s); ++again) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    s = take_snapshot(score_name, key);
  }
  // On an SMB share the table can go from the server for every machine a
  // moment after an update put a new one in place: renamed over while
  // another machine still had the old one open, it was missing from that
  // machine's close on, for 5 s, until the next update wrote a table
  // (measured; a table begun anew then lost every entry). The record written
  // just before it holds it whole: it is put back from there. Elsewhere a
  // table gone beside its record was removed by the teacher, and the update
  // begins a new one.
  const bool put_back = s.table.missing && s.record && !s.record->after.table.empty() &&
                        on_smb_share(record_name(score_name));
  if (put_back) {
    s.table = FileBytes{};
    s.table.bytes = s.record->after.table;
    s.state = state_of(s.record, s.table.bytes);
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
  // In a protected directory a table that no sealed record speaks for was
  // written by someone else than the program (the candidate whose run
  // replaced it last owns the file): it is never built on, but made again
  // from the journal, which only the program writes there.
  if (!key.empty() && !s.state && !(s.table.missing && !s.record)) {
    if (std::optional<TableState> rebuilt = table_from_journal(journal_name)) {
      TableState next = *rebuilt;
      if (!next.holds(line_at)) {
        next.table = table_after(next.table, own_entry, own_score);
        if (line_at >= 0) next.previous = {line_at, line_at + 1};
      }
      TableRecord record;
      record.version = 1;
      record.before = next;
      record.after = next;
      bool not_begun = false;
      end.write_error = write_record_and_table(score_name, record, key, &not_begun);
      if (end.write_error == 0) end.table = next.table;
      return end;
    }
  }
  if (s.state && s.state->holds(line_at)) {
    if (put_back) end.write_error = replace_file(score_name, s.table.bytes);
    return end;
  }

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
  end.write_error = write_record_and_table(score_name, record, key, &not_begun);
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

// The version of the table's record as it stands, 0 when there is none that
// can be read.
uint64_t record_version(const std::string& score_name, std::string_view key) {
  FileBytes record = read_file_named(record_name(score_name), kRecordMost);
  if (record.error != 0 || record.missing) return 0;
  std::optional<TableRecord> r = parse_record(record.bytes, key);
  return r ? r->version : 0;
}

// How often a waiting candidate looks whether its line is in the table yet
// (this at first, up to four times this as the wait lasts), and asks for the
// table's update (at least this, then as ask_pause_ms says): a class asking
// at once would flood a file server while the holder writes.
constexpr int kLookEveryMs = 150;
constexpr int kAskEveryMs = 30;

// The table brought up to date under the journal's lock of the table,
// waiting up to the patience for it. While another candidate holds it, the
// table and its record are looked at now and then: once the candidate's
// line is in, nothing is left to write. Nullopt when the lock was not had in
// time; journal_usable tells a journal that could not be opened at all.
std::optional<UpdateEnd> update_through_journal(Program& p, const std::function<void()>& on_wait,
                                                const std::string& entry, int64_t line_at,
                                                bool& journal_usable) {
  using Clock = std::chrono::steady_clock;
  const auto patience = std::chrono::milliseconds(score_lock_patience_ms);
  const Clock::time_point start = Clock::now();
  Clock::time_point deadline = start + patience;
  Clock::time_point next_look = Clock::now() + std::chrono::milliseconds(kLookEveryMs);
  std::optional<uint64_t> version_seen;  // of the record, when the wait began or last moved
  const std::string& score_name = p.files.score_name;
  const std::string& journal = p.files.journal_name;
  // A class finishing together asks for the lock at once: each candidate
  // keeps its own open of the journal for the asking, and asks at its own
  // pace, so that the file server is not flooded while the holder writes.
  const unsigned salt = p.process_number + 1u;
  int asks = 0;
  int looks = 0;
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
      return update_under_lock(score_name, journal, entry, p.tally.score_percent, line_at,
                               p.run.seal_key);
    }
    if (!version_seen) version_seen = record_version(score_name, p.run.seal_key);
    on_wait();
    if (line_at >= 0 && Clock::now() >= next_look) {
      next_look =
          Clock::now() + std::chrono::milliseconds(kLookEveryMs * (1 + std::min(looks++, 3)));
      Snapshot s = look_if_held(score_name, line_at, p.run.seal_key);
      if (s.state && s.state->holds(line_at)) {
        if (fd >= 0) ::close(fd);
        UpdateEnd end;
        end.table = s.table.bytes;
        return end;
      }
    }
    if (Clock::now() >= deadline) {
      // While the table keeps being written, the holders are getting through
      // the class's lines: a class finishing at once on a network drive
      // takes longer than the patience (measured under emulation), and only
      // a holder that writes nothing for a whole patience is given up on
      // (kLongestWait, as for the journal's lock).
      uint64_t version = record_version(score_name, p.run.seal_key);
      Clock::time_point now = Clock::now();
      if (score_lock_patience_ms > 0 && now < start + kLongestWait * patience &&
          version != *version_seen) {
        version_seen = version;
        deadline = now + patience;
      } else {
        if (fd >= 0) ::close(fd);
        return std::nullopt;
      }
    }
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::max(kAskEveryMs, ask_pause_ms(asks++, salt))));
  }
}

}  // namespace

std::optional<UpdateEnd> try_score_update(Program& p, const std::string& entry, int64_t line_at,
                                          bool may_create, const std::function<void()>& on_wait) {
  bool journal_usable = !p.files.journal_name.empty();
  if (journal_usable) {
    std::optional<UpdateEnd> end =
        update_through_journal(p, on_wait, entry, line_at, journal_usable);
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

namespace {

// The lines of a table's bytes that hold anything but blanks.
std::size_t entry_lines(std::string_view bytes) {
  std::size_t count = 0;
  while (!bytes.empty()) {
    std::size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    if (line.find_first_not_of(" \r\x1A") != std::string_view::npos) ++count;
  }
  return count;
}

}  // namespace

TablePrepared prepare_score_table(const std::string& path, const std::string& journal,
                                  std::string_view key) {
  TablePrepared done;
  int fd = open_test_file(path, O_WRONLY | O_CREAT | O_EXCL);
  bool made = fd >= 0;
  if (made) {
    if (::close(fd) != 0) return done;
  } else {
    struct stat st;
    if (!(errno == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))) return done;
  }
  done.ok = true;
  if (journal.empty()) return done;
  FileBytes record = read_file_named(record_name(path), kRecordMost);
  FileBytes table = read_file_named(path, kTableMost);
  if (table.error != 0 || record.error != 0) return done;
  std::optional<TableRecord> sealed =
      record.missing ? std::nullopt : parse_record(record.bytes, key);
  if (!made && state_of(sealed, table.bytes)) return done;
  // A table made here (the teacher removed the old one to begin again), or
  // a whole one no record speaks for that only the teacher wrote (from
  // before the record, or put there by hand): the lines of the journal as it
  // stands are taken for held, and every line added from now on goes in
  // through the window that begins at its end.
  struct stat ts;
  bool teachers = ::stat(path.c_str(), &ts) == 0 && ts.st_uid == ::getuid();
  bool whole = table.bytes.size() <= kTableMost &&
               table_lines(table.bytes, kTableMost).size() == entry_lines(table.bytes);
  std::optional<TableRecord> plain = record.missing ? std::nullopt : parse_record(record.bytes);
  struct stat js;
  TableRecord r;
  if (!made && plain && state_of(plain, table.bytes) && teachers) {
    r = *plain;  // only its seal was missing
  } else if (made || (teachers && whole)) {
    if (::stat(journal.c_str(), &js) != 0) return done;
    r.after.current = {js.st_size, js.st_size};
    r.after.table = table.bytes;
    r.before = r.after;
  } else {
    // Damaged, or written by someone else than the program: made again
    // from the journal, where the journal can be read.
    std::optional<TableState> rebuilt = table_from_journal(journal);
    if (!rebuilt) return done;
    r.version = 1;
    r.before = r.after = *rebuilt;
    bool not_begun = false;
    done.ok = write_record_and_table(path, r, key, &not_begun) == 0;
    done.rebuilt = done.ok;
    done.entries = table_lines(rebuilt->table, kEntriesShown).size();
    return done;
  }
  std::unique_ptr<Replacement> rep = Replacement::begin(record_name(path));
  done.ok = rep && rep->commit(record_bytes(r, key)) == 0;
  return done;
}

bool table_agrees_with_journal(const std::string& score_name, std::string_view key) {
  Snapshot s = take_snapshot(score_name, key);
  if (s.table.missing || s.table.error != 0) return true;
  FileBytes record = read_file_named(record_name(score_name), kRecordMost);
  if (record.missing && key.empty()) return true;
  return s.state.has_value();
}

bool create_score_table(const std::string& path, const std::string& journal) {
  return prepare_score_table(path, journal).ok;
}

}  // namespace kiz
