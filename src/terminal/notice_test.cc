/*
 * Joins the wrapped lines again with single spaces, which must give back the whole sentence, and
 * pins one layout exactly.
 */
#include "terminal/notice.h"

#include <gtest/gtest.h>

#include <sstream>

#include "terminal/cp437.h"

namespace kiz {
namespace {

TEST(NoticeTest, BreaksBetweenWordsAtEveryWidth) {
  const std::string whole =
      "Agrandissez la fenêtre à 80 colonnes sur 24 lignes au moins, ou appuyez sur une touche."_cp;
  EXPECT_EQ(small_window_notice(200), whole + "\n");
  // Starts above the longest word, the 11 characters of "Agrandissez", because a longer word than
  // the window would rightly exceed columns.
  for (int columns = 20; columns <= 100; ++columns) {
    std::string notice = small_window_notice(columns);
    std::istringstream lines(notice);
    std::string line, joined;
    while (std::getline(lines, line)) {
      EXPECT_LE(line.size(), static_cast<std::size_t>(columns)) << columns << ": " << line;
      EXPECT_FALSE(line.empty() || line.front() == ' ' || line.back() == ' ') << columns;
      joined += (joined.empty() ? "" : " ") + line;
    }
    EXPECT_EQ(joined, whole) << columns;
  }
  // One column too few for "moins,", so the first line ends after 53 characters.
  EXPECT_EQ(small_window_notice(59),
            "Agrandissez la fen\x88tre \x85 80 colonnes sur 24 lignes au\nmoins, ou appuyez sur "
            "une touche.\n");
}

}  // namespace
}  // namespace kiz
