/*
 * Builds question banks, runs a test's hooks inside a scripted console, and reads back what a run
 * left on the screen and in its directory. A bank goes from BankQuestion values to question bytes,
 * and the index is then computed by scanning those same bytes, so its offsets and length match the
 * file. The read-back helpers only parse and change no file.
 */
#include "run/driver_testing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "files/files_testing.h"
#include "results/journal.h"

namespace kiz {

std::string question_file_bytes(int minutes, const std::vector<BankQuestion>& questions) {
  std::string out = "~" + std::to_string(minutes) + "\r\n\r\n";
  for (std::size_t q = 0; q < questions.size(); ++q) {
    if (q > 0) out += "\r\n";
    out += ";;" + questions[q].text + "\r\n";
    for (const std::string& a : questions[q].answers) out += "#" + a + "\r\n";
  }
  return out;
}

std::string index_file_bytes(const std::string& question_bytes) {
  std::string entries;
  std::string time_text;
  int count = 0;
  std::size_t start = 0;
  // Steps from one line end to the next, so the bytes must end with CR LF.
  while (start < question_bytes.size()) {
    std::size_t end = question_bytes.find("\r\n", start);
    std::string text = question_bytes.substr(start, end - start);
    std::size_t after = end + 2;  // P: just past the line's CR LF
    if (text.rfind("~", 0) == 0) time_text = text.substr(1);
    if (text.rfind(";;", 0) == 0) {
      ++count;
      std::size_t length = text.size() + 1;  // L: the line end counts as one
      // For a line of T characters, after is start + T + 2 and length is T + 1: the first form
      // gives start itself, the second the line feed before it. After "~35" and an empty line, the
      // first question starts at byte 7 and gets offset 7.
      std::size_t offset = after < 1000 ? after - length - 1 : after - length - 2;
      int answers = 0;
      std::size_t next = after;
      while (next < question_bytes.size() && question_bytes[next] == '#') {
        ++answers;
        next = question_bytes.find("\r\n", next) + 2;
      }
      entries += "\x01" + std::to_string(offset) + "\x01" + std::to_string(answers) + "\r\n";
    }
    start = after;
  }
  std::string first = "\x01" + std::to_string(count);
  first.resize(18, ' ');
  return first + "\r\n\x01" + std::to_string(question_bytes.size()) + "\r\n\x01" + time_text +
         "\r\n" + entries;
}

void write_bank(const std::string& base, int minutes, const std::vector<BankQuestion>& questions) {
  std::string bytes = question_file_bytes(minutes, questions);
  write_file_bytes(base + ".QST", bytes);
  write_file_bytes(base + ".INX", index_file_bytes(bytes));
}

std::vector<BankQuestion> numbered_questions(int count) {
  static const int kCounts[] = {5, 2, 4, 3};
  std::vector<BankQuestion> out;
  for (int n = 1; n <= count; ++n) {
    BankQuestion q;
    q.text = "Question " + std::to_string(n) + " ?";
    for (int a = 1; a <= kCounts[(n - 1) % 4]; ++a)
      q.answers.push_back("q" + std::to_string(n) + "-a" + std::to_string(a));
    out.push_back(q);
  }
  return out;
}

int HookedConsole::read_key() {
  // The hook runs before the count rises and before the key is taken, so the first call passes 0.
  if (before_key) before_key(keys_);
  ++keys_;
  return RecordingConsole::read_key();
}

std::string HookedConsole::read_line(std::size_t max_chars) {
  if (before_line) before_line(lines_);
  ++lines_;
  return RecordingConsole::read_line(max_chars);
}

std::vector<ShownQuestion> question_screens(const std::string& output, int top) {
  std::vector<ShownQuestion> out;
  for (const std::string& piece : screens_of(output)) {
    std::size_t at = piece.find(" Question No : ");
    if (at == std::string::npos) continue;
    ShownQuestion shown;
    // The marker is 15 characters long, so atoi starts at the number.
    shown.number = std::atoi(piece.c_str() + at + 15);
    std::vector<std::string> screen = render_screen(piece);
    // Five rows, one for each possible answer: rows 11 to 15 when top is 5.
    for (int row = top + 6; row <= top + 10; ++row) {
      std::string text = cells(screen, row, 5, 60);
      // On a blank row the search gives npos, and npos + 1 is 0, so everything is erased and the
      // row is skipped.
      text.erase(text.find_last_not_of(' ') + 1);
      if (!text.empty()) shown.answers.push_back(text);
    }
    out.push_back(shown);
  }
  return out;
}

std::vector<std::string> answer_files_here() {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator("."))
    if (e.path().extension() == ".ASW") out.push_back(e.path().filename().string());
  // Directory order is unspecified; sorting lets tests compare whole lists.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::vector<std::string>> journal_lines_of(const std::string& path) {
  std::vector<std::vector<std::string>> out;
  std::string text = read_file_bytes(path);
  std::size_t at = text.find("\r\n");
  while (at != std::string::npos && at + 2 < text.size()) {
    std::size_t end = text.find("\r\n", at + 2);
    // A line that cannot be split still adds an empty entry, which keeps the line count right.
    // Without a final CR LF, end is npos: the rest is the last line.
    out.push_back(
        csv_fields(text.substr(at + 2, end - at - 2)).value_or(std::vector<std::string>{}));
    at = end;
  }
  return out;
}

}  // namespace kiz
