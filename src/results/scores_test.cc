#include "results/scores.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/console_testing.h"
#include "core/exit.h"
#include "core/screen.h"
#include "files/append_file.h"
#include "files/files.h"
#include "results/journal.h"
#include "results/scores_fixture_testing.h"
#include "results/scores_testing.h"
#include "terminal/cp437.h"

namespace kiz {
namespace {

TEST_F(ScoresTest, NewEntryTakesItsPlaceAndTheTableIsShown) {
  const std::string alice = entry("Alice", 85), bob = entry("Bob", 70);
  std::string nine;  // nine entries from 99 down to 91, each with its line end
  for (int s = 99; s >= 91; --s) nine += entry("N" + std::to_string(s), s) + kEnd;
  std::vector<std::string> nine_rows;
  for (int s = 99, line = 7; s >= 91; --s, ++line)
    nine_rows.push_back(row(line, "N" + std::to_string(s), s));
  auto rows = [](std::vector<std::string> r) {
    std::string all;
    for (const std::string& s : r) all += s;
    return all;
  };

  struct Case {
    const char* what;
    std::string before;  // "<missing>" for no file
    float score;
    std::string name;
    std::string after;
    std::string shown;
  } cases[] = {
      {"no file yet", "<missing>", 85, "Alice", alice, row(7, "Alice", 85)},
      {"lower score goes after, with a line end between", alice, 70, "Bob", alice + kEnd + bob,
       row(7, "Alice", 85) + row(8, "Bob", 70)},
      {"higher score goes first", alice, 90, "Carol", entry("Carol", 90) + kEnd + alice,
       row(7, "Carol", 90) + row(8, "Alice", 85)},
      {"equal score: the later one first", alice + kEnd + bob, 85.7f, "Dan",
       entry("Dan", 85) + kEnd + alice + kEnd + bob,
       row(7, "Dan", 85) + row(8, "Alice", 85) + row(9, "Bob", 70)},
      {"62.5 is stored as 62", bob, 62.5f, "Eve", bob + kEnd + entry("Eve", 62),
       row(7, "Bob", 70) + row(8, "Eve", 62)},
      {"a full table: below the first nine takes the tenth place", nine + entry("Ten", 95), 80,
       "New", nine + entry("New", 80), rows(nine_rows) + row(16, "New", 80)},
      {"a full table: among the first nine pushes the tenth out", nine + entry("Ten", 90) + kEnd,
       95.5f, "New", nine.substr(0, 4 * 36) + entry("New", 95) + kEnd + nine.substr(4 * 36),
       rows({nine_rows.begin(), nine_rows.begin() + 4}) + row(11, "New", 95) + row(12, "N95", 95) +
           row(13, "N94", 94) + row(14, "N93", 93) + row(15, "N92", 92) + row(16, "N91", 91)},
      {"100 stands one column to the left", alice, 100, "Ace", entry("Ace", 100) + kEnd + alice,
       row(7, "Ace", 100) + row(8, "Alice", 85)},
      {"scores below 10 are right-aligned", alice + kEnd + entry("Tiny", 5), 7, "Mid",
       alice + kEnd + entry("Mid", 7) + kEnd + entry("Tiny", 5),
       row(7, "Alice", 85) + row(8, "Mid", 7) + row(9, "Tiny", 5)},
      {"line ends of another writer are kept as they are", alice + "\r\n" + bob + "\r\n", 80, "Fay",
       alice + "\r\n" + entry("Fay", 80) + kEnd + bob + "\r\n",
       row(7, "Alice", 85) + row(8, "Fay", 80) + row(9, "Bob", 70)},
      {"lines the program never writes are dropped, the entries after them kept",
       "garbage\r\n" + alice + kEnd + entry("Nobody", 0).substr(0, 31) + "xx\r\n" +
           entry("Zed", 77) + std::string(70, 'z') + "\r\n" + entry("Neg", -5) + kEnd +
           entry("Big", 250) + kEnd + "\r\n" + bob,
       75, "Carol", alice + kEnd + entry("Carol", 75) + kEnd + bob,
       row(7, "Alice", 85) + row(8, "Carol", 75) + row(9, "Bob", 70)},
      {"an entry of 74 characters is kept once it has the program's line end",
       entry("Long", 97) + std::string(41, ' ') + kEnd + bob, 60, "Gus",
       entry("Long", 97) + std::string(41, ' ') + kEnd + bob + kEnd + entry("Gus", 60),
       row(7, "Long", 97) + row(8, "Bob", 70) + row(9, "Gus", 60)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink("T.SCO");
    if (c.before != "<missing>") write_file_bytes("T.SCO", c.before);
    p.settings.frame.top = 5;
    console.line(c.name);
    ASSERT_TRUE(update(c.score));
    EXPECT_EQ(c.after, read_file_bytes("T.SCO"));
    std::string out = console.take_output();
    std::string expected = std::string(kNamePrompt) + c.name;
    ASSERT_EQ(expected, out.substr(0, expected.size()));
    std::string table =
        "\x1B[4;21H*** Tableau des 10 meilleurs scores ***" + c.shown + "\x1B[23;1H";
    ASSERT_GE(out.size(), table.size());
    EXPECT_EQ(table, out.substr(out.size() - table.size()));
  }
}

TEST_F(ScoresTest, NameIsAskedAgainWhenEmptyOrTooLong) {
  p.tally.score_percent = 90;
  console.line("").line(std::string(21, 'x')).line("   ");
  EXPECT_TRUE(update_score_table(p));
  std::string out = console.take_output();
  std::string k = kNamePrompt;
  EXPECT_EQ(k + k + std::string(21, 'x') + k + "   ", out.substr(0, 3 * k.size() + 24));
  EXPECT_EQ(entry("   ", 90), read_file_bytes("T.SCO"));

  console.line(std::string(20, 'y'));
  EXPECT_TRUE(update_score_table(p));
  EXPECT_EQ(entry(std::string(20, 'y'), 90) + kEnd + entry("   ", 90), read_file_bytes("T.SCO"));
}

TEST_F(ScoresTest, FileOutOfReachEndsTheRunAfterTwoMessages) {
  p.files.score_name = "no-such-dir/T.SCO";
  console.line("Alice").key('x').key(kKeyEscape).key(kKeyEnter).key('y');  // only Enter retries
  EXPECT_FALSE(update(90));
  std::string out = console.take_output();
  std::string expected =
      std::string(kCannotOpenScores) +
      "\x1B[23;10H\nErreur : Fichier des Scores probablement déjà ouvert. "
      "no-such-dir/T.SCO"
      "\x1B[24;10H\nVotre score n'a pas pu être enregistré. Appuyer une touche"_cp;
  ASSERT_GE(out.size(), expected.size());
  EXPECT_EQ(expected, out.substr(out.size() - expected.size()));
  EXPECT_TRUE(console.script_done());  // the 'y' was the last key taken
}

// A run whose table stays out of reach is over all the same: the journal gets
// the line prepared for it, without a name, before the process ends.
TEST_F(ScoresTest, FileOutOfReachStillLeavesTheRunsJournalLine) {
  score_lock_patience_ms = 50;
  p.files.journal_name = "T-resultats.csv";
  p.files.score_name = "no-such-dir/T.SCO";
  prepare_last_line(SharedFile{"T-resultats.csv", "en-tete", 0622, 50}, "une ligne\r\n",
                    std::string_view::npos, 0);
  console.line("Alice").key(kKeyEnter).key('y');
  EXPECT_FALSE(update(90));
  EXPECT_EQ("en-tete\r\nune ligne\r\n", read_file_bytes("T-resultats.csv"));
}

TEST_F(ScoresTest, BestScoreLine) {
  struct Case {
    const char* what;
    std::string file;
    std::string shown;
  } cases[] = {
      {"no file", "<missing>", ""},
      {"empty file", "", ""},
      {"two digits", entry("Alice", 85) + kEnd + entry("Bob", 70),
       "\x1B[5;56H Meilleur Score : 85 % "},
      {"one hundred", entry("Ace", 100) + kEnd, "\x1B[5;56H Meilleur Score : 100 % "},
      {"below ten", entry("Tiny", 5), "\x1B[5;56H Meilleur Score :  5 % "},
      {"after a damaged line", "garbage\r\n" + entry("Bob", 70),
       "\x1B[5;56H Meilleur Score : 70 % "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink("T.SCO");
    if (c.file != "<missing>") write_file_bytes("T.SCO", c.file);
    show_best_score_line(p);
    EXPECT_EQ(c.shown, console.take_output());
    EXPECT_EQ(c.file, read_file_bytes("T.SCO"));
  }
  // While another candidate rewrites the table, the line is left out at once.
  write_file_bytes("T.SCO", entry("Alice", 85));
  OtherHolder other("T.SCO");
  show_best_score_line(p);
  EXPECT_EQ("", console.take_output());
}

// The /J line is drawn before every question: it looks at the first ten
// lines of the file, never at the whole file.
TEST_F(ScoresTest, BestScoreLineLooksNoFurtherThanTheFirstTenLines) {
  std::string junk;
  for (int k = 0; k < 9; ++k) junk += "pas une ligne de scores\r\n";
  write_file_bytes("T.SCO", junk + entry("Bob", 70) + kEnd);
  show_best_score_line(p);
  EXPECT_EQ("\x1B[5;56H Meilleur Score : 70 % ", console.take_output());
  write_file_bytes("T.SCO", junk + "encore une\r\n" + entry("Bob", 70) + kEnd);
  show_best_score_line(p);
  EXPECT_EQ("", console.take_output());

  // A sparse file of 1 GiB without a line end, such as a neighbour makes in
  // an instant.
  int fd = ::open("T.SCO", O_WRONLY | O_TRUNC);
  ASSERT_EQ(0, ::ftruncate(fd, 1LL << 30));
  ::close(fd);
  long long before = bytes_read();
  if (before < 0) GTEST_SKIP() << "no /proc/self/io to count the bytes read";
  show_best_score_line(p);
  long long read = bytes_read() - before;
  EXPECT_EQ("", console.take_output());
  EXPECT_LT(read, 64 * 1024) << read << " bytes read";
}

}  // namespace
}  // namespace kiz
