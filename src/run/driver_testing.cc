#include "run/driver_testing.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace kiz {

namespace {

// The parameters of an ESC [ sequence, as far as they are numbers.
std::vector<int> parameters(std::string_view body) {
  std::vector<int> out;
  int value = 0;
  bool any = false;
  for (char c : body) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      any = true;
    } else if (c == ';') {
      out.push_back(any ? value : 0);
      value = 0;
      any = false;
    } else {
      out.push_back(-1000);  // not a number: a sign or garbage
      value = 0;
      any = false;
    }
  }
  out.push_back(any ? value : 0);
  return out;
}

template <typename OnSequence, typename OnByte>
void walk(std::string_view bytes, OnSequence on_sequence, OnByte on_byte) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\x1B' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
      if (end >= bytes.size()) return;
      on_sequence(bytes[end], bytes.substr(i + 2, end - i - 2));
      i = end;
    } else {
      on_byte(bytes[i]);
    }
  }
}

}  // namespace

std::vector<std::string> render_screen(std::string_view bytes) {
  std::vector<std::string> rows(25, std::string(80, ' '));
  int row = 1, column = 1;
  walk(
      bytes,
      [&](char final, std::string_view body) {
        if (final == 'H') {
          std::vector<int> at = parameters(body);
          row = at.size() > 0 ? at[0] : 1;
          column = at.size() > 1 ? at[1] : 1;
        } else if (final == 'J') {
          for (std::string& r : rows) r.assign(80, ' ');
        } else if (final == 'K' && row >= 1 && row <= 25 && column >= 1 && column <= 80) {
          rows[row - 1].replace(column - 1, std::string::npos, 81 - column, ' ');
        }
      },
      [&](char c) {
        if (c == '\a') return;
        if (c == '\n') {
          ++row;
          column = 1;
        } else if (c == '\r') {
          column = 1;
        } else {
          if (row >= 1 && row <= 25 && column >= 1 && column <= 80) rows[row - 1][column - 1] = c;
          ++column;
        }
      });
  return rows;
}

std::string cells(const std::vector<std::string>& screen, int row, int column, std::size_t n) {
  return screen.at(row - 1).substr(column - 1, n);
}

bool moves_stay_on_screen(std::string_view bytes) {
  bool inside = true;
  walk(
      bytes,
      [&](char final, std::string_view body) {
        if (final != 'H') return;
        std::vector<int> at = parameters(body);
        if (at.size() != 2 || at[0] < 1 || at[0] > 25 || at[1] < 1 || at[1] > 80) inside = false;
      },
      [](char) {});
  return inside;
}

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
  while (start < question_bytes.size()) {
    std::size_t end = question_bytes.find("\r\n", start);
    std::string text = question_bytes.substr(start, end - start);
    std::size_t after = end + 2;  // P: just past the line's CR LF
    if (text.rfind("~", 0) == 0) time_text = text.substr(1);
    if (text.rfind(";;", 0) == 0) {
      ++count;
      std::size_t length = text.size() + 1;  // L: the line end counts as one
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
  if (before_key) before_key(keys_);
  ++keys_;
  return RecordingConsole::read_key();
}

std::string HookedConsole::read_line(std::size_t max_chars) {
  if (before_line) before_line(lines_);
  ++lines_;
  return RecordingConsole::read_line(max_chars);
}

std::vector<std::string> screens_of(const std::string& output) {
  std::vector<std::string> out;
  const std::string clear = "\x1B[2J";
  std::size_t start = 0;
  for (std::size_t at = output.find(clear); at != std::string::npos;
       at = output.find(clear, start)) {
    out.push_back(output.substr(start, at - start));
    start = at + clear.size();
  }
  out.push_back(output.substr(start));
  return out;
}

std::vector<ShownQuestion> question_screens(const std::string& output, int top) {
  std::vector<ShownQuestion> out;
  for (const std::string& piece : screens_of(output)) {
    std::size_t at = piece.find(" Question No : ");
    if (at == std::string::npos) continue;
    ShownQuestion shown;
    shown.number = std::atoi(piece.c_str() + at + 15);
    std::vector<std::string> screen = render_screen(piece);
    for (int row = top + 6; row <= top + 10; ++row) {
      std::string text = cells(screen, row, 5, 60);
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
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace kiz
