#include "results/scores.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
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

// One line of the file however long it is. The bounded read cuts a long line
// into pieces; taken one by one, the second piece would pass for an entry of
// its own. Only enough of an overlong line is kept to know that it is one.
std::optional<std::string> read_whole_line(TextStream& stream) {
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
std::vector<ScoreEntry> read_entries(TextStream& stream, std::size_t max_entries) {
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

 private:
  int fd_ = -1;
};

// The scores file held for an update: open, and either taken by its path
// under the directory's lock, or locked by this candidate and still the file
// at its name once the lock is held.
struct HeldTable {
  std::unique_ptr<TextStream> stream;
  bool created = false;  // made empty by this run a moment ago
  DirectoryLock directory;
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

// Opens the table by its name; a missing file is created exclusively, so that
// two candidates who both find none make one.
bool open_table(HeldTable& held, const std::string& name, bool may_create) {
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

// The table held by this candidate alone, or nullopt. The journal, which is
// only ever appended to and never replaced, is the lock: under it, nobody
// else replaces the table, so the table is opened by its name afresh and no
// check of its identity is needed. A journal held by another candidate, or
// whose lock the drive refuses, is a busy table: taking the table's lock then
// could let two candidates replace it at once. Only when the journal cannot
// be opened or made (a link at its name, no right) does the table's own lock
// stand in, with the identity check.
std::optional<HeldTable> hold_table(const std::string& name, const std::string& directory_lock,
                                    bool may_create) {
  if (!directory_lock.empty()) {
    SharedHold hold = hold_journal(directory_lock, score_lock_patience_ms);
    if (hold.fd >= 0) {
      HeldTable held;
      held.directory = DirectoryLock(hold.fd);
      // Nobody replaces the table now, but a network drive's client may still
      // hold the name of the table another machine has just replaced: the
      // lookup is made again while that lasts (ESTALE, or ENOENT a moment).
      auto deadline =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(score_lock_patience_ms);
      while (!open_table(held, name, may_create)) {
        if ((errno != ESTALE && errno != ENOENT) || std::chrono::steady_clock::now() >= deadline)
          return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      // Nobody else writes a new table now: one found is a killed writer's.
      remove_left_replacements(name);
      return held;
    }
    if (hold.opened) return std::nullopt;
  }
  using Clock = std::chrono::steady_clock;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(score_lock_patience_ms);
  for (;;) {
    HeldTable held;
    if (!open_table(held, name, may_create)) return std::nullopt;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    int patience = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    if (!lock_whole_file(held.stream->fd(), F_WRLCK, patience)) return std::nullopt;
    if (still_at_name(held.stream->fd(), name)) return held;
    if (Clock::now() >= deadline) return std::nullopt;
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

HeldTable open_or_give_up(Program& p) {
  std::optional<HeldTable> held =
      hold_table(p.files.score_name, p.files.journal_name, /*may_create=*/true);
  if (held) return std::move(*held);
  move_cursor(p, 23, 10);
  put(p, "\n%s%s", kCannotOpen, " des scores.");
  move_cursor(p, 24, 10);
  put(p, "\n%s", "Essayer une nouvelle fois en appuyant sur Entrée"_cp);
  while (read_whole_key(p.console) != kKeyEnter) {
  }

  held = hold_table(p.files.score_name, p.files.journal_name, /*may_create=*/false);
  if (held) return std::move(*held);
  move_cursor(p, 23, 10);
  put_text(p, "\n%s %s", "Erreur : Fichier des Scores probablement déjà ouvert."_cp,
           p.files.score_name.c_str());
  move_cursor(p, 24, 10);
  put(p, "\n%s", "Votre score n'a pas pu être enregistré. Appuyer une touche"_cp);
  read_whole_key(p.console);
  // The test is over all the same: its journal line goes in, without a name.
  write_last_line();
  end_process(p, 1);
}

// Puts the new table in place of the old one while its lock is held: written
// whole to a new file, synced, then renamed over the old one. A full disk, a
// failing write or a kill at any moment leaves the old table whole, and a
// candidate reading it keeps it whole. Only a file this run made a moment ago
// for want of any is removed again when the write fails: an empty table
// would stand for nothing. 0, or the errno of the failed step.
int write_table(const HeldTable& held, const std::string& name,
                const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    for (char c : line) {
      if (c == '\n') text += '\r';
      text += c;
    }
  }
  int error = replace_file(name, text);
  if (error != 0 && held.created && still_at_name(held.stream->fd(), name)) ::unlink(name.c_str());
  return error;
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

bool update_score_table(Program& p) {
  std::string entry = ask_name(p);
  p.run.candidate_name = entry;
  entry.resize(kNameField, ' ');
  entry += std::to_string(static_cast<int>(p.tally.score_percent));

  HeldTable held = open_or_give_up(p);
  std::vector<std::string> lines =
      merge_entries(read_entries(*held.stream, kEntriesKept), entry, p.tally.score_percent);
  // A read that failed is no end of the table: written back from what came
  // before it, the table would lose every entry after. Nothing is written.
  const int read_error = held.stream->read_error();
  int error = read_error != 0 ? read_error : write_table(held, p.files.score_name, lines);
  if (error != 0) {
    // The candidate sees the table the file holds, as far as it reads,
    // without the entry.
    lines.clear();
    held.stream->seek(0);
    for (ScoreEntry& e : read_entries(*held.stream, kEntriesShown)) lines.push_back(e.line);
  }
  // Closing this open of the file, and the journal, is what lets the next
  // candidate in.
  held.stream.reset();
  held.directory.release();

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
    if (read_error != 0) {
      put_text(p, "\n%s %s : %s", kCannotRead, p.files.score_name.c_str(),
               std::strerror(read_error));
    } else {
      put_text(p, "\n%s %s : %s", kCannotWrite, p.files.score_name.c_str(),
               describe_write_error(error).c_str());
    }
    move_cursor(p, 24, 10);
    put(p, "\n%s", "Votre score n'a pas pu être enregistré."_cp);
  }
  close_all_files(p);
  move_cursor(p, 23, 1);
  return error == 0;
}

bool create_score_table(const std::string& path) {
  int fd = open_test_file(path, O_WRONLY | O_CREAT | O_EXCL);
  if (fd >= 0) return ::close(fd) == 0;
  struct stat st;
  return errno == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void show_best_score_line(Program& p) {
  std::unique_ptr<TextStream> stream =
      TextStream::open(p.files.score_name, TextStream::Mode::kRead);
  // A candidate writing the table holds it for a moment: the line is then
  // left out this time rather than keep the test waiting.
  if (!stream || !lock_whole_file(stream->fd(), F_RDLCK, 0)) return;
  std::optional<ScoreEntry> best = first_entry(*stream);
  stream.reset();
  if (!best) return;
  const ScreenFrame& f = p.settings.frame;
  move_cursor(p, f.top, static_cast<int16_t>(f.left + 55));
  put(p, best->score == 100 ? "%s%3d %% " : "%s%2d %% ", " Meilleur Score : ", best->score);
}

}  // namespace kiz
