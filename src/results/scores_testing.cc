#include "results/scores_testing.h"

namespace kiz {

std::vector<std::string> tables_one_at_a_time(const std::vector<Newcomer>& newcomers) {
  // Each entry with whether a line end follows it on the disk.
  struct Line {
    std::string text;
    bool ended;
  };
  std::vector<Line> table;
  std::vector<std::string> files;
  for (const Newcomer& n : newcomers) {
    std::string text = n.name;
    text.resize(31, ' ');
    text += std::to_string(n.score);
    // Only the first nine are read; the newcomer goes before the first of
    // them whose score is not above its own, or after them all.
    std::vector<Line> read(table.begin(), table.begin() + std::min<std::size_t>(table.size(), 9));
    std::size_t place = 0;
    while (place < read.size() && std::stoi(read[place].text.substr(31)) > n.score) ++place;
    if (place < read.size()) {
      read.insert(read.begin() + static_cast<long>(place), Line{text, true});
    } else {
      if (!read.empty()) read.back().ended = true;
      read.push_back(Line{text, false});
    }
    table = read;
    std::string bytes;
    for (const Line& l : table) bytes += l.text + (l.ended ? "\r\r\n" : "");
    files.push_back(bytes);
  }
  return files;
}

std::vector<Newcomer> table_entries(const std::string& bytes) {
  std::vector<Newcomer> entries;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find("\r\r\n", at);
    std::string line = bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
    std::string name = line.substr(0, 31);
    name.erase(name.find_last_not_of(' ') + 1);
    entries.push_back({name, std::stoi(line.substr(31))});
    at = end == std::string::npos ? bytes.size() : end + 3;
  }
  return entries;
}

}  // namespace kiz
