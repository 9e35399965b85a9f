#include "results/scores.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/cp437.h"
#include "shell/decimal.h"
#include "shell/exit.h"
#include "shell/screen.h"
#include "shell/text_stream.h"

namespace kiz {

int score_lock_patience_ms = 5000;

namespace {

constexpr std::size_t kNameMax = 20;
constexpr std::size_t kNameField = 31;  // the score starts in column 32
constexpr std::size_t kLineMax = 74;    // the longest line one read takes
// A full table keeps its first nine: the tenth place goes to the newcomer.
constexpr std::size_t kEntriesKept = 9;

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

// An open file description lock: it belongs to this open of the file alone,
// so no other descriptor of the process can drop it by being closed, and it
// reaches the server on network file systems. Retries while another
// candidate holds the file, up to the patience given.
bool lock_file(int fd, short type, int patience_ms) {
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  request.l_start = 0;
  request.l_len = 0;  // the whole file, however long it grows
  request.l_pid = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience_ms);
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &request) == 0) return true;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The file open for the update and held by this candidate alone, or null.
// A missing file is created without emptying one that another candidate
// made a moment ago.
std::unique_ptr<TextStream> open_held(const std::string& name, bool may_create) {
  std::unique_ptr<TextStream> stream = TextStream::open(name, TextStream::Mode::kReadWrite);
  if (!stream && may_create) {
    stream = TextStream::open(name, TextStream::Mode::kCreateNew);
    if (!stream) stream = TextStream::open(name, TextStream::Mode::kReadWrite);
  }
  if (stream && !lock_file(stream->fd(), F_WRLCK, score_lock_patience_ms)) stream.reset();
  return stream;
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

// The file held for the update, or null when it stays out of reach after the
// candidate's retry; the candidate has then been told and pressed a key.
std::unique_ptr<TextStream> open_or_give_up(Program& p) {
  std::unique_ptr<TextStream> stream = open_held(p.files.score_name, /*may_create=*/true);
  if (stream) return stream;
  move_cursor(p, 23, 10);
  put(p, "\n%s%s", kCannotOpen, " des scores.");
  move_cursor(p, 24, 10);
  put(p, "\n%s", "Essayer une nouvelle fois en appuyant sur Entrée"_cp);
  while (read_whole_key(p.console) != kKeyEnter) {
  }

  stream = open_held(p.files.score_name, /*may_create=*/false);
  if (stream) return stream;
  move_cursor(p, 23, 10);
  put_text(p, "\n%s %s", "Erreur : Fichier des Scores probablement déjà ouvert."_cp,
           p.files.score_name.c_str());
  move_cursor(p, 24, 10);
  put(p, "\n%s", "Votre score n'a pas pu être enregistré. Appuyer une touche"_cp);
  read_whole_key(p.console);
  return nullptr;
}

// Writes the whole table over the old one from the start and only then cuts
// the file to its new length: cut first, a crash in between would leave less
// than the old table.
void write_table(TextStream& stream, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line;
  if (!stream.seek(0) || !stream.write(text) || !stream.flush()) return;
  stream.truncate(stream.tell());
  ::fsync(stream.fd());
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
  entry.resize(kNameField, ' ');
  entry += std::to_string(static_cast<int>(p.tally.score_percent));

  std::unique_ptr<TextStream> stream = open_or_give_up(p);
  if (!stream) return false;
  std::vector<std::string> lines =
      merge_entries(read_entries(*stream, kEntriesKept), entry, p.tally.score_percent);
  write_table(*stream, lines);
  // Closing this open of the file, after anything still buffered has gone
  // out, is what lets the next candidate in.
  stream.reset();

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
  close_all_files(p);
  move_cursor(p, 23, 1);
  return true;
}

void show_best_score_line(Program& p) {
  std::unique_ptr<TextStream> stream =
      TextStream::open(p.files.score_name, TextStream::Mode::kRead);
  // A candidate writing the table holds it for a moment: the line is then
  // left out this time rather than keep the test waiting.
  if (!stream || !lock_file(stream->fd(), F_RDLCK, 0)) return;
  std::vector<ScoreEntry> best = read_entries(*stream, 1);
  stream.reset();
  if (best.empty()) return;
  const ScreenFrame& f = p.settings.frame;
  move_cursor(p, f.top, static_cast<int16_t>(f.left + 55));
  put(p, best[0].score == 100 ? "%s%3d %% " : "%s%2d %% ", " Meilleur Score : ", best[0].score);
}

}  // namespace kiz
