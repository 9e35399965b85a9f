// Feeds arbitrary bytes to the best-scores table as its file, then adds one
// candidate and shows the best-score line before and after (which looks no
// further than ten reads of a line). The first byte
// picks the candidate's score, the second the name (0xFF: no file at all);
// the rest is the file. Whatever the file held, the update must leave
// exactly the table that the insertion rule makes of the entries the file
// really held: its first nine valid entries, kept byte for byte, with the
// newcomer in its place.
//
//   build-fuzz/scores_fuzzer -max_total_time=120 build-fuzz/fuzz-corpus/scores_fuzzer \
//       fuzz/scores_seeds
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/exit.h"
#include "fuzz_support.h"
#include "results/scores.h"
#include "terminal/console.h"

namespace {

class NameConsole : public kiz::Console {
 public:
  std::string output;
  std::vector<std::string> lines;  // the answers to the name prompt, in order
  std::size_t lines_read = 0;
  void write(std::string_view bytes) override { output.append(bytes); }
  void write_text(std::string_view bytes) override { output.append(kiz::text_as_bytes(bytes)); }
  bool key_waiting() override { return false; }
  bool wait_for_key(int) override { return false; }
  // The file is always within reach here: no message, so no key wait.
  int read_key() override { throw kiz::InputEnded{}; }
  std::string read_line(std::size_t max_chars) override {
    if (lines_read == lines.size()) throw kiz::InputEnded{};
    std::string line = lines[lines_read++];
    if (line.size() > max_chars) line.resize(max_chars);
    return line;
  }
};

[[noreturn]] void fail(const char* what, const std::string& expected, const std::string& got) {
  std::fprintf(stderr, "scores_fuzzer: %s\n", what);
  auto dump = [](const char* label, const std::string& bytes) {
    std::fprintf(stderr, "%s (%zu):", label, bytes.size());
    for (unsigned char c : bytes) std::fprintf(stderr, " %02X", c);
    std::fprintf(stderr, "\n");
  };
  dump("expected", expected);
  dump("got", got);
  std::abort();
}

// The whole-number reading of the files: leading white space, a sign,
// digits, saturated to 16 bits.
int whole_number(const std::string& text, std::size_t from) {
  std::size_t i = from;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    if (value <= 32767) value = value * 10 + (text[i] - '0');
  if (negative) value = -value;
  return value < -32768 ? -32768 : value > 32767 ? 32767 : static_cast<int>(value);
}

struct Line {
  std::string text;  // as a text stream gives it: CR LF read as one LF
  int score = 0;     // 0 for a line that is no entry
};

// The score of a line that is an entry, else 0: its length without its line
// end (CR LF, or the program's own CR CR LF) within 32 to 74, a score of 1 to
// 100 at column 32.
int score_of_line(const std::string& text) {
  std::size_t length = text.size();
  if (text.back() == '\n' && --length > 0 && text[length - 1] == '\r') --length;
  int s = length > 31 && length <= 74 ? whole_number(text, 31) : 0;
  return s >= 1 && s <= 100 ? s : 0;
}

// The lines of a DOS text file, read straight from its bytes: the text ends
// at a Ctrl+Z, a CR LF pair is one line feed, a lone CR or LF stays itself.
std::vector<Line> lines_of(const std::string& bytes) {
  std::vector<Line> lines;
  std::string current;
  std::size_t end = bytes.find('\x1A');
  if (end == std::string::npos) end = bytes.size();
  for (std::size_t i = 0; i < end; ++i) {
    char c = bytes[i];
    if (c == '\r' && i + 1 < end && bytes[i + 1] == '\n') c = bytes[++i];
    current.push_back(c);
    if (c == '\n') {
      lines.push_back({current});
      current.clear();
    }
  }
  if (!current.empty()) lines.push_back({current});
  for (Line& l : lines) l.score = score_of_line(l.text);
  return lines;
}

// The reads of a text stream over the bytes: at most 74 characters each, up
// to and including a line end (CR LF read as one LF), none past a Ctrl+Z.
std::vector<std::string> reads_of(const std::string& bytes) {
  std::vector<std::string> reads;
  std::size_t end = bytes.find('\x1A');
  if (end == std::string::npos) end = bytes.size();
  for (std::size_t i = 0; i < end;) {
    std::string read;
    while (read.size() < 74 && i < end) {
      char c = bytes[i++];
      if (c == '\r' && i < end && bytes[i] == '\n') c = bytes[i++];
      read.push_back(c);
      if (c == '\n') break;
    }
    reads.push_back(read);
  }
  return reads;
}

// The entry the /J line shows: the first valid line among those that ten
// reads of 74 characters take whole.
std::vector<Line> best_entry_of(const std::string& bytes) {
  std::vector<std::string> reads = reads_of(bytes);
  std::size_t next = 0;
  int left = 10;
  while (left > 0) {
    std::string line;
    bool any = false, whole = false;
    while (left > 0) {
      if (next == reads.size()) {
        whole = any;
        break;
      }
      const std::string& read = reads[next++];
      --left;
      any = true;
      if (line.size() <= 75) line += read;
      if (read.back() == '\n' || read.size() < 74) {
        whole = true;
        break;
      }
    }
    if (!any || !whole) return {};
    if (int score = score_of_line(line)) return {Line{line, score}};
  }
  return {};
}

std::vector<Line> entries_of(const std::string& bytes) {
  std::vector<Line> entries;
  for (Line& l : lines_of(bytes))
    if (l.score != 0) entries.push_back(l);
  return entries;
}

// What a text stream puts on disk for the text: every LF as CR LF.
std::string on_disk(const std::string& text) {
  std::string bytes;
  for (char c : text) bytes += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return bytes;
}

// The best-score line over the frame's top edge, as the screen gets it.
std::string best_line_of(const std::vector<Line>& entries) {
  if (entries.empty()) return "";
  char text[64];
  std::snprintf(text, sizeof text, entries[0].score == 100 ? "%s%3d %% " : "%s%2d %% ",
                " Meilleur Score : ", entries[0].score);
  return "\x1B[5;61H" + std::string(text);
}

void check_best_line(const std::string& score_name, const std::vector<Line>& entries) {
  NameConsole console;
  kiz::fuzz::FixedClock clock;
  kiz::Program p(console, clock, 1);
  p.files.score_name = score_name;
  p.settings.frame.top = 5;
  p.settings.frame.left = 6;
  kiz::show_best_score_line(p);
  std::string expected = best_line_of(entries);
  if (console.output != expected) fail("best-score line", expected, console.output);
}

std::string scratch_dir;
std::string score_name;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  scratch_dir = kiz::fuzz::make_scratch_dir();
  score_name = scratch_dir + "/F.SCO";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // 1 to 100 in whole numbers, then with quarters and halves.
  float score_percent = 1.0f + static_cast<float>(data[0] % 100) + 0.25f * (data[0] / 100);
  if (score_percent > 100.0f) score_percent = 100.0f;
  const std::string name_letters = " aZ%9\x82~.";
  std::string name;
  for (int k = 0; k <= data[1] % 20; ++k) name += name_letters[(data[1] + k) % name_letters.size()];

  ::unlink(score_name.c_str());
  std::string before(reinterpret_cast<const char*>(data + 2), size - 2);
  if (data[1] == 0xFF) {
    before = "<missing>";
  } else {
    kiz::fuzz::write_file(score_name, before.data(), before.size());
  }
  // The update reads no more than a table can be, 400 bytes: of a longer
  // file, the whole lines within them.
  std::string readable = before;
  if (readable.size() > 400) {
    std::size_t last = readable.rfind('\n', 399);
    readable.resize(last == std::string::npos ? 0 : last + 1);
  }
  std::vector<Line> stored = before == "<missing>" ? std::vector<Line>() : entries_of(readable);
  check_best_line(score_name, before == "<missing>" ? std::vector<Line>() : best_entry_of(before));

  NameConsole console;
  if (data[1] >= 0xE0) console.lines = {"", std::string(21, 'x')};
  console.lines.push_back(name);
  kiz::fuzz::FixedClock clock;
  kiz::Program p(console, clock, 1);
  p.files.score_name = score_name;
  p.tally.score_percent = score_percent;
  try {
    if (!kiz::update_score_table(p)) fail("the update lost the score", "", console.output);
  } catch (const kiz::ProgramExit&) {
    fail("the update ended the process", "", console.output);
  }
  if (console.lines_read != console.lines.size()) fail("name not taken", name, console.output);

  // The insertion rule: the newcomer goes before the first of the nine
  // entries kept whose score is not above its own, or after the last one.
  if (stored.size() > 9) stored.resize(9);
  std::string entry = name;
  entry.resize(31, ' ');
  entry += std::to_string(static_cast<int>(score_percent));
  std::vector<std::string> table;
  bool placed = false;
  for (const Line& l : stored) {
    if (!placed && !(static_cast<float>(l.score) > score_percent)) {
      table.push_back(entry + "\r\n");
      placed = true;
    }
    table.push_back(l.text);
  }
  if (!placed) table.push_back(entry);
  std::string expected;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i + 1 < table.size() && table[i].back() != '\n') table[i] += "\r\n";
    expected += on_disk(table[i]);
  }
  std::string after = kiz::fuzz::file_bytes(score_name);
  if (after != expected) fail("file after the update", expected, after);

  std::vector<Line> kept = entries_of(after);
  if (kept.size() != table.size()) fail("an entry of the new table does not read back", "", after);
  check_best_line(score_name, best_entry_of(after));
  return 0;
}
