#include "results/scores.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/console_testing.h"
#include "core/exit.h"
#include "core/screen.h"
#include "files/append_file.h"
#include "files/files.h"
#include "terminal/cp437.h"

namespace kiz {
namespace {

// An entry as the program writes it: the name padded to column 31, the score.
std::string entry(const std::string& name, int score) {
  std::string e = name;
  e.resize(31, ' ');
  return e + std::to_string(score);
}

// The program's line end, "\r\n" through a text stream.
const std::string kEnd = "\r\r\n";

// One row of the table as the screen gets it, on the given line of a frame
// whose left edge is column 1.
std::string row(int line, const std::string& name, int score) {
  std::string field = name;
  field.resize(31, ' ');
  char digits[16];
  std::snprintf(digits, sizeof digits, "%2d", score == 100 ? 10 : score);
  std::string r = "\x1B[" + std::to_string(line) + ";21H" + field + digits + "  %";
  if (score == 100) r += "\x1B[" + std::to_string(line) + ";51H100";
  return r;
}

const char* const kNamePrompt =
    "\x1B[20;1H\x1B[K\x1B[21;1H\x1B[K\x1B[20;47H....................\x1B[20;20H"
    "\x1B[0;37mEntrez votre Nom (20 c) :  \x1B[0;37m";

// A hold on the scores file by another candidate: an exclusive lock of its
// own open of the file.
struct OtherHolder {
  int fd;
  explicit OtherHolder(const char* path) : fd(::open(path, O_RDWR | O_CREAT, 0666)) {
    struct flock request {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    EXPECT_EQ(0, ::fcntl(fd, F_OFD_SETLK, &request));
  }
  void release() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  ~OtherHolder() { release(); }
};

struct HookConsole : RecordingConsole {
  using RecordingConsole::RecordingConsole;
  std::function<void(int)> on_key;
  int read_key() override {
    int code = RecordingConsole::read_key();
    if (on_key) on_key(code);
    return code;
  }
};

struct ScoresTest : ::testing::Test {
  ScratchDir dir;
  ManualClock clock;
  HookConsole console{&clock};
  Program p{console, clock, 1};
  int saved_patience = score_lock_patience_ms;

  ScoresTest() { p.files.score_name = "T.SCO"; }
  ~ScoresTest() override {
    score_lock_patience_ms = saved_patience;
    score_identity_stale = false;
  }

  int exit_status = -1;  // the status, when an update ended the process
  bool stored = false;   // what a returning update said

  // Runs an update; true when it returned, false when it ended the process.
  bool update(float score) {
    p.tally.score_percent = score;
    try {
      stored = update_score_table(p);
    } catch (const ProgramExit& e) {
      exit_status = e.status;
      return false;
    }
    return true;
  }
};

// Runs fn in a child process and gives its exit code, or -1 when it has not
// ended within the deadline (it is then killed): a file that makes the
// program wait for good fails the test instead of holding it up.
int in_child_within(int deadline_ms, const std::function<int()>& fn) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int code = 99;
    try {
      code = fn();
    } catch (...) {
    }
    ::_exit(code);
  }
  for (int waited = 0; waited < deadline_ms; waited += 10) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    ::usleep(10000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

// Every name in the current directory but the ones given.
std::vector<std::string> other_names(std::set<std::string> known) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(".");
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != ".." && !known.count(name)) names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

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

const char* const kCannotOpen =
    "\x1B[23;10H\nErreur : Impossible d'ouvrir le fichier des scores."
    "\x1B[24;10H\nEssayer une nouvelle fois en appuyant sur Entrée"_cp;

TEST_F(ScoresTest, FileOutOfReachEndsTheRunAfterTwoMessages) {
  p.files.score_name = "no-such-dir/T.SCO";
  console.line("Alice").key('x').key(kKeyEscape).key(kKeyEnter).key('y');  // only Enter retries
  EXPECT_FALSE(update(90));
  std::string out = console.take_output();
  std::string expected =
      std::string(kCannotOpen) +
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

// The update's lock is the journal's, a file never replaced; the table's own
// lock stands in when the journal cannot be had. Either held by another
// candidate is a table that fails to open; let go while the candidate reads
// the message, the retry succeeds.
TEST_F(ScoresTest, FileHeldByAnotherCandidateIsTheFailedOpen) {
  score_lock_patience_ms = 50;
  struct Case {
    const char* what;
    const char* journal;  // the journal's name for the run, "" for none
    bool journal_is_a_link;
    const char* held;
  } cases[] = {
      {"no journal: the table's lock", "", false, "T.SCO"},
      {"the journal's lock", "T-resultats.csv", false, "T-resultats.csv"},
      {"a link at the journal's name: the table's lock", "T-resultats.csv", true, "T.SCO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink("T-resultats.csv");
    if (c.journal_is_a_link) {
      ASSERT_EQ(0, ::symlink("ailleurs", "T-resultats.csv"));
    }
    p.files.journal_name = c.journal;
    write_file_bytes("T.SCO", entry("Alice", 85));
    {
      OtherHolder other(c.held);
      console.take_output();
      console.line("Bob").key(kKeyEnter).key(' ');
      EXPECT_FALSE(update(90));
      EXPECT_NE(std::string::npos, console.output.find(kCannotOpen));
      EXPECT_NE(std::string::npos, console.output.find("probablement"));
      EXPECT_EQ(entry("Alice", 85), read_file_bytes("T.SCO"));
    }
    OtherHolder other(c.held);
    console.take_output();
    console.on_key = [&](int) { other.release(); };
    console.line("Bob").key(kKeyEnter);
    EXPECT_TRUE(update(90));
    console.on_key = nullptr;
    EXPECT_NE(std::string::npos, console.output.find(kCannotOpen));
    EXPECT_EQ(std::string::npos, console.output.find("probablement"));
    EXPECT_EQ(entry("Bob", 90) + kEnd + entry("Alice", 85), read_file_bytes("T.SCO"));
    EXPECT_EQ("<missing>", read_file_bytes("ailleurs"));
  }
}

// A candidate killed while it wrote a new table leaves it beside the table.
// Under the journal's lock nobody else is writing one, so the next update
// removes it; under the table's own lock another candidate's may be half
// written, so it stays.
TEST_F(ScoresTest, AKilledWritersNewTableGoesUnderTheJournalsLockOnly) {
  write_file_bytes("T.SCO.k1lled", entry("Killed", 99));
  console.line("Alice");
  ASSERT_TRUE(update(90));
  EXPECT_EQ(entry("Killed", 99), read_file_bytes("T.SCO.k1lled"));
  p.files.journal_name = "T-resultats.csv";
  console.line("Bob");
  ASSERT_TRUE(update(85));
  EXPECT_EQ("<missing>", read_file_bytes("T.SCO.k1lled"));
  EXPECT_EQ(entry("Alice", 90) + kEnd + entry("Bob", 85), read_file_bytes("T.SCO"));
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

// Each candidate types its name while the others type theirs: the console
// reports that it is at the prompt, then waits for the common start.
struct TypingConsole : RecordingConsole {
  int ready_fd, start_fd;
  TypingConsole(int ready_fd, int start_fd) : ready_fd(ready_fd), start_fd(start_fd) {}
  std::string read_line(std::size_t max_chars) override {
    char b = 'r';
    if (::write(ready_fd, &b, 1) != 1) ::_exit(4);
    while (::read(start_fd, &b, 1) > 0) {
    }
    return RecordingConsole::read_line(max_chars);
  }
};

// Candidates finishing together through separate processes: none waits for
// another's typing, and the file ends as one at a time would leave it. With
// a journal, its lock is the one they take.
void finish_together(int candidates, const std::string& journal = "") {
  int ready[2], start[2];
  ASSERT_EQ(0, ::pipe(ready));
  ASSERT_EQ(0, ::pipe(start));
  std::vector<pid_t> children;
  for (int i = 0; i < candidates; ++i) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(ready[0]);
      ::close(start[1]);
      int status = 0;
      try {
        ManualClock clock;
        TypingConsole console(ready[1], start[0]);
        console.line("Cand" + std::to_string(i));
        Program p(console, clock, static_cast<uint16_t>(100 + i));
        p.files.score_name = "T.SCO";
        p.files.journal_name = journal;
        p.tally.score_percent = 80.5f + i;
        if (!update_score_table(p)) status = 2;
      } catch (const ProgramExit&) {
        status = 2;
      } catch (...) {
        status = 3;
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  ::close(ready[1]);
  ::close(start[0]);

  // Every candidate must reach the prompt while none has been let go yet.
  int at_prompt = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (at_prompt < candidates && std::chrono::steady_clock::now() < deadline) {
    struct pollfd pfd = {ready[0], POLLIN, 0};
    if (::poll(&pfd, 1, 100) > 0) {
      char buf[64];
      ssize_t n = ::read(ready[0], buf, sizeof buf);
      if (n <= 0) break;
      at_prompt += static_cast<int>(n);
    }
  }
  EXPECT_EQ(candidates, at_prompt);
  // Nobody has touched the file while typing.
  struct stat st;
  EXPECT_NE(0, ::stat("T.SCO", &st));

  ::close(start[1]);  // all of them go at once
  for (pid_t pid : children) {
    int status = -1;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  ::close(ready[0]);

  std::string file = read_file_bytes("T.SCO");
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < file.size();) {
    std::size_t end = file.find(kEnd, at);
    lines.push_back(file.substr(at, end == std::string::npos ? end : end - at));
    at = end == std::string::npos ? file.size() : end + kEnd.size();
  }
  ASSERT_EQ(std::min(candidates, 10), static_cast<int>(lines.size())) << file;
  // The best nine are always there, in order; a tenth below them comes from
  // whoever last missed those nine.
  for (int k = 0; k < std::min(candidates, 9); ++k) {
    int i = candidates - 1 - k;
    EXPECT_EQ(entry("Cand" + std::to_string(i), 80 + i), lines[k]);
  }
  if (candidates >= 10) {
    bool from_the_rest = false;
    for (int i = 0; i <= candidates - 10; ++i)
      from_the_rest |= lines[9] == entry("Cand" + std::to_string(i), 80 + i);
    EXPECT_TRUE(from_the_rest) << lines[9];
  }
}

TEST_F(ScoresTest, TenCandidatesFinishingTogetherAllEnterTheTable) { finish_together(10); }

TEST_F(ScoresTest, SixteenCandidatesFinishingTogetherLeaveTheBestNineAndATenth) {
  finish_together(16);
}

// A network client whose caches still show the replaced table at its name
// lets a candidate who waited for the old table's lock pass the identity
// check, and read and replace a table that is no longer the one: two
// updates built on one state, one lost. Under the journal's lock nobody
// else replaces the table meanwhile and the check is never asked, so even
// then the updates go one after the other, the journal made by the first.
TEST_F(ScoresTest, UnderTheJournalsLockAStaleIdentityLosesNoUpdate) {
  score_identity_stale = true;
  finish_together(16, "T-resultats.csv");
  struct stat st;
  ASSERT_EQ(0, ::lstat("T-resultats.csv", &st));
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

// What a neighbour can put at the name of the scores file. An update refuses
// each as a file it cannot open (its two messages, the score not stored,
// status 1), writes through no link and never waits on a FIFO; the /J line
// shows nothing. The thing planted stays as it was.
TEST_F(ScoresTest, WhatANeighbourPlantsAtTheNameIsRefusedWithoutAWait) {
  score_lock_patience_ms = 50;
  write_file_bytes("victim", entry("Victim", 99));
  struct Case {
    const char* what;
    std::function<int()> plant;
    bool shown_by_j;  // a link to a table is only read by /J, which may
  } cases[] = {
      {"a link to another file", [] { return ::symlink("victim", "T.SCO"); }, true},
      {"a FIFO", [] { return ::mkfifo("T.SCO", 0666); }, false},
      {"a directory", [] { return ::mkdir("T.SCO", 0777); }, false},
      {"a link to /dev/null", [] { return ::symlink("/dev/null", "T.SCO"); }, false},
  };
  const std::string refused =
      "\x1B[23;10H\nErreur : Fichier des Scores probablement déjà ouvert. T.SCO"
      "\x1B[24;10H\nVotre score n'a pas pu être enregistré. Appuyer une touche"_cp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink("T.SCO");
    ::rmdir("T.SCO");
    ASSERT_EQ(0, c.plant());
    struct stat before;
    ASSERT_EQ(0, ::lstat("T.SCO", &before));

    int code = in_child_within(5000, [&] {
      show_best_score_line(p);
      std::string best = console.take_output();
      console.line("Bob").key(kKeyEnter).key(' ');
      bool returned = update(90);
      write_file_bytes("out.txt", console.output);
      write_file_bytes("best.txt", best);
      return returned ? 0 : 10 + exit_status;
    });
    EXPECT_EQ(11, code);
    std::string out = read_file_bytes("out.txt");
    EXPECT_NE(std::string::npos, out.find(kCannotOpen)) << out;
    ASSERT_GE(out.size(), refused.size());
    EXPECT_EQ(refused, out.substr(out.size() - refused.size()));
    EXPECT_EQ(c.shown_by_j ? "\x1B[5;56H Meilleur Score : 99 % " : "", read_file_bytes("best.txt"));
    struct stat after;
    ASSERT_EQ(0, ::lstat("T.SCO", &after));
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mode, after.st_mode);
    EXPECT_EQ(entry("Victim", 99), read_file_bytes("victim"));
    ::unlink("out.txt");
    ::unlink("best.txt");
  }
}

// A write that fails, at whatever step, keeps the old table whole; the
// candidate sees the table the file holds, without the new entry, and why.
// So does a read of the old table that fails half-way: a table written from
// its first half would lose the rest, so nothing is written.
TEST_F(ScoresTest, AFailedWriteOrReadKeepsTheOldTableShowsItAndSaysSo) {
  using Step = FileFault::Step;
  const std::string old_table = entry("Alice", 85) + kEnd + entry("Bob", 70);
  struct Case {
    const char* what;
    std::string before;
    Step step;
    int error;
    std::size_t bytes_before;
    std::string cause;
    std::string shown;
    std::string told = kCannotWrite;
  } cases[] = {
      {"a read error after the first entry", old_table, Step::kRead, EIO, 40, "Input/output error",
       row(7, "Alice", 85), kCannotRead},
      {"full disk", old_table, Step::kWrite, ENOSPC, 0, "disque plein",
       row(7, "Alice", 85) + row(8, "Bob", 70)},
      {"short write, then a full disk", old_table, Step::kWrite, ENOSPC, 40, "disque plein",
       row(7, "Alice", 85) + row(8, "Bob", 70)},
      {"write error at the sync", old_table, Step::kSync, EIO, 0, "Input/output error",
       row(7, "Alice", 85) + row(8, "Bob", 70)},
      {"the new table cannot take the old one's place", old_table, Step::kRename, EACCES, 0,
       "Permission denied", row(7, "Alice", 85) + row(8, "Bob", 70)},
      {"no file yet, on a full disk", "<missing>", Step::kWrite, ENOSPC, 0, "disque plein", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink("T.SCO");
    if (c.before != "<missing>") write_file_bytes("T.SCO", c.before);
    clear_file_faults();
    inject_file_fault({c.step, "T.SCO", c.error, c.bytes_before});
    p.settings.frame.top = 5;
    console.line("Carol");
    ASSERT_TRUE(update(80));
    clear_file_faults();
    EXPECT_FALSE(stored);
    EXPECT_EQ(c.before, read_file_bytes("T.SCO"));
    EXPECT_TRUE(other_names({"T.SCO"}).empty());
    std::string out = console.take_output();
    std::string expected = "\x1B[4;21H*** Tableau des 10 meilleurs scores ***" + c.shown +
                           "\x1B[23;10H\n" + c.told + " T.SCO : " + c.cause +
                           "\x1B[24;10H\nVotre score n'a pas pu être enregistré."_cp + "\x1B[23;1H";
    ASSERT_GE(out.size(), expected.size());
    EXPECT_EQ(expected, out.substr(out.size() - expected.size()));
  }
  // Once the disk has room again the entry goes in as usual.
  console.line("Carol");
  ASSERT_TRUE(update(80));
  EXPECT_TRUE(stored);
  EXPECT_EQ(entry("Carol", 80), read_file_bytes("T.SCO"));
}

// Bytes this process has read from files so far, or -1 where the system does
// not tell.
long long bytes_read() {
  std::string io = read_file_bytes("/proc/self/io");
  std::size_t at = io.find("rchar: ");
  return at == std::string::npos ? -1 : std::stoll(io.substr(at + 7));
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
