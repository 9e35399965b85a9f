/*
 * Fills lines greedily, putting each word on the current line if it fits and on a new one if not.
 */
#include "terminal/notice.h"

#include <string_view>

#include "terminal/cp437.h"

namespace kiz {

std::string small_window_notice(int columns) {
  constexpr std::string_view kNotice =
      "Agrandissez la fenêtre à 80 colonnes sur 24 lignes au moins, ou appuyez sur une touche."_cp;
  std::string out;
  std::size_t line = 0;  // characters on the line being filled
  std::size_t at = 0;
  while (at < kNotice.size()) {
    std::size_t end = kNotice.find(' ', at);
    if (end == std::string_view::npos) end = kNotice.size();
    std::string_view word = kNotice.substr(at, end - at);
    // The 1 is the space before the word: at 59 columns, 53 + 1 + 6 for "moins," makes 60, so it
    // moves down. An empty line takes a word of any length.
    if (line > 0 && line + 1 + word.size() > static_cast<std::size_t>(columns)) {
      out.push_back('\n');
      line = 0;
    } else if (line > 0) {
      out.push_back(' ');
      ++line;
    }
    out += word;
    line += word.size();
    // Steps over the space; after the last word this passes the end and stops the loop.
    at = end + 1;
  }
  out.push_back('\n');
  return out;
}

}  // namespace kiz
