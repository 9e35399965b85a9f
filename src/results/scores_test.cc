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
#include "results/scores_testing.h"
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
    return update();
  }
  bool update(const std::function<off_t()>& record_run = nullptr) {
    try {
      stored = update_score_table(p, record_run);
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

// Runs each candidate in a process of its own, candidate(i, ready, start)
// giving its exit status (0 for a stored score): every one must reach the
// name prompt (its console writes to ready) while none has been let go
// (start stays shut); then before_release runs and they all go at once.
void run_together(
    int candidates, const std::function<int(int, int, int)>& candidate,
    const std::function<void()>& before_release = [] {}) {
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
      int status = 3;
      try {
        status = candidate(i, ready[1], start[0]);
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
  before_release();

  ::close(start[1]);  // all of them go at once
  for (pid_t pid : children) {
    int status = -1;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  ::close(ready[0]);
}

// Candidates finishing together through separate processes: none waits for
// another's typing, and the file ends as one at a time would leave it. With
// a journal, its lock is the one they take.
void finish_together(int candidates, const std::string& journal = "") {
  run_together(
      candidates,
      [&](int i, int ready, int start) {
        ManualClock clock;
        TypingConsole console(ready, start);
        console.line("Cand" + std::to_string(i));
        Program p(console, clock, static_cast<uint16_t>(100 + i));
        p.files.score_name = "T.SCO";
        p.files.journal_name = journal;
        p.tally.score_percent = 80.5f + i;
        return update_score_table(p) ? 0 : 2;
      },
      [] {
        // Nobody has touched the file while typing.
        struct stat st;
        EXPECT_NE(0, ::stat("T.SCO", &st));
      });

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
       "permission refusée"_cp, row(7, "Alice", 85) + row(8, "Bob", 70)},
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

// Group commit. Each candidate's line goes to the journal first; whoever
// takes the table's update next merges every passing line since the table's
// last version, in the journal's order.

const char* const kJournal = "T-resultats.csv";

// A journal line of a finished run: questions and good answers give the
// score as the question screen computes it.
std::string run_line(const std::string& name, int questions, int good, bool passed,
                     RunOutcome outcome = RunOutcome::kConfirmed) {
  JournalRecord r;
  r.who = {"eleve", "salle", "pts/1"};
  r.number = "123";
  r.outcome = outcome;
  r.questions = static_cast<int16_t>(questions);
  r.good = static_cast<int16_t>(good);
  r.score_percent = static_cast<float>(good * 10) / static_cast<int16_t>(questions) * 10.0f;
  r.pass_percent = passed ? 1 : 100;
  r.name = name;
  return journal_line(r);
}

off_t add_line(const std::string& line) {
  off_t at = -1;
  EXPECT_TRUE(append_journal_line(kJournal, line, &at));
  return at;
}

// The version the table's record has reached: how many times it was written.
int table_writes() {
  std::string record = read_file_bytes("T.SCO.pos");
  std::size_t at = record.find("version ");
  return at == std::string::npos ? 0 : std::stoi(record.substr(at + 8));
}

struct GroupCommitTest : ScoresTest {
  GroupCommitTest() {
    p.files.journal_name = kJournal;
    EXPECT_TRUE(create_journal(kJournal));
    EXPECT_TRUE(create_score_table("T.SCO", kJournal));
  }
  // One candidate's whole update: its line goes in as the name is typed.
  bool finish(const std::string& name, int questions, int good, off_t* at = nullptr) {
    p.tally.score_percent = static_cast<float>(good * 10) / static_cast<int16_t>(questions) * 10.0f;
    console.line(name);
    off_t own = -1;
    bool ok = update_score_table(
        p, [&] { return add_line(run_line(name, questions, good, true)); }, &own);
    if (at) *at = own;
    return ok;
  }
};

// Random classes, each finishing in batches of random sizes: lines of
// candidates who failed, were interrupted or gave no name lie between. Every
// batch is written once, and the file is the one a candidate after the other
// would have left, ties and the tenth place included.
TEST_F(GroupCommitTest, ABatchLeavesTheTableOneAtATimeWouldHaveLeft) {
  std::mt19937 random(2612);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    ::unlink("T.SCO");
    ::unlink("T.SCO.pos");
    ::unlink(kJournal);
    ASSERT_TRUE(create_journal(kJournal));
    ASSERT_TRUE(create_score_table("T.SCO", kJournal));
    std::vector<Newcomer> passing;
    int writes = 0;
    int candidates = 1 + static_cast<int>(random() % 30);
    for (int i = 0; i < candidates;) {
      int batch = 1 + static_cast<int>(random() % 8);
      for (int k = 0; k < batch - 1 && i < candidates - 1; ++k, ++i) {
        int questions = 8 + static_cast<int>(random() % 3) * 8;  // 8, 16 or 24: 62.5 % and the like
        int good = 1 + static_cast<int>(random() % questions);
        std::string name = "C" + std::to_string(i) + (random() % 4 == 0 ? " =x" : "");
        switch (random() % 6) {
          case 0:  // failed: below the pass mark of 100
            add_line(run_line(name, questions, std::min(good, questions - 1), false));
            break;
          case 1:
            add_line(run_line(name, questions, good, true, RunOutcome::kInterrupted));
            break;
          case 2:
            add_line(run_line("", questions, good, true));
            break;
          default:
            add_line(run_line(name, questions, good, true));
            passing.push_back({name, good * 10 * 10 / questions});
        }
      }
      // The batch's last candidate takes the update and writes for all.
      int questions = 16, good = 1 + static_cast<int>(random() % 16);
      std::string name = "D" + std::to_string(i++);
      ASSERT_TRUE(finish(name, questions, good));
      passing.push_back({name, static_cast<int>(static_cast<float>(good * 10) / 16 * 10.0f)});
      ++writes;
      EXPECT_EQ(tables_one_at_a_time(passing).back(), read_file_bytes("T.SCO"));
      EXPECT_EQ(writes, table_writes());
    }
  }
}

// A candidate whose line someone else merged meanwhile shows the table as it
// is and writes nothing.
// A table planted with set-id bits and a mode of its own passes neither to
// the new table nor to its record: both get the fixed mode of their kind.
TEST_F(GroupCommitTest, APlantedTablesModeGoesNowhere) {
  write_file_bytes("T.SCO", entry("Alice", 85));
  ASSERT_EQ(0, ::chmod("T.SCO", 06777));
  ASSERT_TRUE(finish("Bob", 10, 7));
  for (const char* name : {"T.SCO", "T.SCO.pos"}) {
    struct stat st;
    ASSERT_EQ(0, ::stat(name, &st)) << name;
    EXPECT_EQ(0644u, st.st_mode & 07777) << name;
  }
}

TEST_F(GroupCommitTest, ALineAlreadyMergedIsShownWithoutAWrite) {
  off_t first = add_line(run_line("Alice", 20, 17, true));
  ASSERT_TRUE(finish("Bob", 20, 18));
  EXPECT_EQ(entry("Bob", 90) + kEnd + entry("Alice", 85), read_file_bytes("T.SCO"));
  EXPECT_EQ(1, table_writes());
  console.take_output();

  // Alice's own update, her line given as the one already in.
  p.tally.score_percent = 85;
  console.line("Alice");
  ASSERT_TRUE(update_score_table(p, [&] { return first; }));
  EXPECT_EQ(1, table_writes());
  std::string out = console.take_output();
  EXPECT_NE(std::string::npos, out.find(row(7, "Bob", 90) + row(8, "Alice", 85))) << out;
}

// A writer killed at any moment of its update: its line, once in the
// journal, is added by the next candidate, and nothing is added twice. The
// record goes in place just before the table: killed between the two, the
// old table stays, which the record still speaks for.
TEST_F(GroupCommitTest, AWriterKilledAtAnyStepLosesAndDoublesNothing) {
  // Killed between the two renames: the record is the new one, the table
  // still the old one.
  ASSERT_TRUE(finish("Alice", 20, 17));
  std::string old_table = read_file_bytes("T.SCO");
  ASSERT_TRUE(finish("Bob", 20, 18));
  write_file_bytes("T.SCO", old_table);
  ASSERT_TRUE(finish("Carol", 20, 16));
  EXPECT_EQ(tables_one_at_a_time({{"Alice", 85}, {"Bob", 90}, {"Carol", 80}}).back(),
            read_file_bytes("T.SCO"));

  // Killed by SIGKILL at random moments of its update.
  std::vector<Newcomer> passing = {{"Alice", 85}, {"Bob", 90}, {"Carol", 80}};
  std::mt19937 random(26);
  int killed_with_line = 0;
  for (int i = 0; i < 40; ++i) {
    std::string name = "K" + std::to_string(i);
    int good = 1 + static_cast<int>(random() % 20);
    std::size_t journal_before = read_file_bytes(kJournal).size();
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      finish(name, 20, good);
      ::_exit(0);
    }
    ::usleep(static_cast<useconds_t>(random() % 3000));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // Killed in the middle of the write of its line, the writer leaves a
    // piece of it, which stands for no run.
    std::string added = read_file_bytes(kJournal).substr(journal_before);
    if (added == run_line(name, 20, good, true)) {
      passing.push_back({name, good * 5});
      ++killed_with_line;
    }
    std::string next = "N" + std::to_string(i);
    ASSERT_TRUE(finish(next, 20, 10));
    passing.push_back({next, 50});
    ASSERT_EQ(tables_one_at_a_time(passing).back(), read_file_bytes("T.SCO"))
        << name << " killed with " << added.size() << " bytes of its line in the journal";
  }
  EXPECT_GT(killed_with_line, 0);
  // Nothing a killed writer left stays beside the table.
  EXPECT_EQ(std::vector<std::string>({"T-resultats.csv", "T.SCO", "T.SCO.pos"}), names_here());
}

// A writer killed in the middle of the write of its journal line (SIGKILL
// cuts a write short at a page boundary) leaves a piece of the line without
// a line end, and the next candidate's line goes right after it. That line
// still goes in, and the piece stands for no run, wherever it was cut.
TEST_F(GroupCommitTest, APieceOfALineLeftByAKilledWriterHidesNoLineAfterIt) {
  const std::string killed = run_line("Tu\"; x", 20, 20, true);  // a name in quotes
  for (std::size_t cut : {std::size_t{1}, std::size_t{30}, killed.find("reussi"),
                          killed.find('"') + 3, killed.size() - 1}) {
    SCOPED_TRACE(cut);
    ::unlink("T.SCO");
    ::unlink("T.SCO.pos");
    ::unlink(kJournal);
    ASSERT_TRUE(create_journal(kJournal));
    ASSERT_TRUE(create_score_table("T.SCO", kJournal));
    ASSERT_TRUE(finish("Alice", 20, 17));
    int fd = ::open(kJournal, O_WRONLY | O_APPEND);
    ASSERT_EQ(static_cast<ssize_t>(cut), ::write(fd, killed.data(), cut));
    ::close(fd);
    ASSERT_TRUE(finish("Bob", 20, 10));
    EXPECT_EQ(tables_one_at_a_time({{"Alice", 85}, {"Bob", 50}}).back(), read_file_bytes("T.SCO"));
    ASSERT_TRUE(finish("Carol", 20, 12));
    EXPECT_EQ(tables_one_at_a_time({{"Alice", 85}, {"Bob", 50}, {"Carol", 60}}).back(),
              read_file_bytes("T.SCO"));
    EXPECT_EQ(3, table_writes());
  }
}

// A hold of the table's update by another candidate: the lock of the byte
// after the journal's lock of lines.
struct UpdateHolder {
  int fd = ::open(kJournal, O_WRONLY);
  UpdateHolder() {
    struct flock request {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    request.l_start = kAppendLockByte + 1;
    request.l_len = 1;
    EXPECT_EQ(0, ::fcntl(fd, F_OFD_SETLK, &request));
  }
  ~UpdateHolder() { ::close(fd); }
};

const char* const kWaitLine = "\x1B[21;20HEnregistrement du score...";
const char* const kWaitErased = "\x1B[21;1H\x1B[K";

// While another candidate holds the update, lines still go in, the wait is
// said under the prompt and erased after; a wait beyond the patience keeps
// the line in the journal, and the next update adds it.
TEST_F(GroupCommitTest, AWaitIsSaidAndAWaitTooLongLosesNoScore) {
  score_lock_patience_ms = 50;
  {
    UpdateHolder other;
    console.take_output();
    p.tally.score_percent = 85;
    console.line("Alice").key(kKeyEnter).key(' ');
    EXPECT_FALSE(update([&] { return add_line(run_line("Alice", 20, 17, true)); }));
    EXPECT_EQ(1, exit_status);
    std::string out = console.take_output();
    std::string expected =
        std::string(kWaitLine) + kWaitErased + kCannotOpen + kWaitLine + kWaitErased +
        "\x1B[23;10H\nErreur : Fichier des Scores probablement déjà ouvert. T.SCO"
        "\x1B[24;10H\nScore gardé au journal : il ira au tableau avec le suivant. Appuyer une touche"_cp;
    ASSERT_GE(out.size(), expected.size());
    EXPECT_EQ(expected, out.substr(out.size() - expected.size()));
    EXPECT_EQ("", read_file_bytes("T.SCO"));
  }
  ASSERT_TRUE(finish("Bob", 20, 14));
  EXPECT_EQ(entry("Alice", 85) + kEnd + entry("Bob", 70), read_file_bytes("T.SCO"));
  EXPECT_EQ(std::string::npos, console.output.find("Enregistrement"));
}

// A file longer than any table (grown by a neighbour, or damaged) is read no
// further than a table can be: its whole lines there are the old table,
// which the new one replaces, and the candidate is told.
TEST_F(GroupCommitTest, AFileLongerThanATableIsReadNoFurtherAndReplaced) {
  std::string three = entry("Alice", 85) + kEnd + entry("Bob", 70) + kEnd + entry("Dan", 60) + kEnd;
  write_file_bytes("T.SCO", three + std::string(400, 'z') + "\r\n");
  int fd = ::open("T.SCO", O_WRONLY);
  ASSERT_EQ(0, ::ftruncate(fd, 1LL << 31));  // 2 GiB, sparse
  ::close(fd);
  long long before = bytes_read();
  ASSERT_TRUE(finish("Carol", 20, 15));
  if (before >= 0) {
    EXPECT_LT(bytes_read() - before, 64 * 1024);
  }
  EXPECT_EQ(entry("Alice", 85) + kEnd + entry("Carol", 75) + kEnd + entry("Bob", 70) + kEnd +
                entry("Dan", 60) + kEnd,
            read_file_bytes("T.SCO"));
  EXPECT_NE(std::string::npos,
            console.output.find("\x1B[23;10H\nLe fichier des scores T.SCO était trop long pour un "
                                "tableau : il est remplacé par celui-ci."_cp));
}

// The rows of the last table a console showed: (name, score) from the bytes
// show_row writes after the title.
std::vector<Newcomer> shown_rows(const std::string& out) {
  std::vector<Newcomer> rows;
  std::size_t at = out.rfind("*** Tableau des 10 meilleurs scores ***");
  if (at == std::string::npos) return rows;
  for (int line = 7; line <= 16; ++line) {
    std::string place = "\x1B[" + std::to_string(line) + ";21H";
    std::size_t row_at = out.find(place, at);
    if (row_at == std::string::npos) break;
    std::string text = out.substr(row_at + place.size(), 33);
    std::string name = text.substr(0, 31);
    name.erase(name.find_last_not_of(' ') + 1);
    int score = std::stoi(text.substr(31, 2));
    std::string hundred = "\x1B[" + std::to_string(line) + ";51H100";
    if (score == 10 && out.compare(row_at + place.size() + 36, hundred.size(), hundred) == 0)
      score = 100;
    rows.push_back({name, score});
  }
  return rows;
}

// A class of 64 finishing in the same instant, each a process of its own
// with the whole update (its journal line first, then the table), on one
// local directory: every entry goes in as one at a time in the journal's
// order would have put it, every candidate is shown a table from after its
// own line, and none is told the table is busy. The number of table writes
// and the slowest wait are printed (bench/ measures them).
TEST_F(GroupCommitTest, SixtyFourCandidatesFinishingTogether) {
  constexpr int kCandidates = 64;
  run_together(kCandidates, [&](int i, int ready, int start) {
    ManualClock clock;
    TypingConsole console(ready, start);
    std::string name = "Cand" + std::to_string(i);
    console.line(name);
    Program p(console, clock, static_cast<uint16_t>(100 + i));
    p.files.score_name = "T.SCO";
    p.files.journal_name = kJournal;
    int good = 1 + i % 40;  // ties among the 64
    p.tally.score_percent = static_cast<float>(good * 10) / 40 * 10.0f;
    auto begun = std::chrono::steady_clock::now();
    int status =
        update_score_table(p, [&] { return add_line(run_line(name, 40, good, true)); }) ? 0 : 2;
    auto waited = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - begun);
    write_file_bytes("out-" + std::to_string(i), console.output);
    write_file_bytes("wait-" + std::to_string(i), std::to_string(waited.count()));
    return status;
  });

  // The journal's order of the candidates, each there once.
  std::string journal = read_file_bytes(kJournal);
  std::vector<std::pair<std::size_t, int>> order;
  for (int i = 0; i < kCandidates; ++i) {
    std::string name = ";Cand" + std::to_string(i) + ";";
    std::size_t at = journal.find(name);
    ASSERT_NE(std::string::npos, at) << name;
    EXPECT_EQ(std::string::npos, journal.find(name, at + 1)) << name;
    order.emplace_back(at, i);
  }
  std::sort(order.begin(), order.end());
  std::vector<Newcomer> newcomers;
  for (auto [at, i] : order)
    newcomers.push_back({"Cand" + std::to_string(i), (1 + i % 40) * 10 * 10 / 40});
  std::vector<std::string> states = tables_one_at_a_time(newcomers);
  EXPECT_EQ(states.back(), read_file_bytes("T.SCO"));

  long long slowest = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    int i = order[k].second;
    std::string out = read_file_bytes("out-" + std::to_string(i));
    EXPECT_EQ(std::string::npos, out.find("Erreur")) << i;
    std::vector<Newcomer> shown = shown_rows(out);
    bool found = false;
    for (std::size_t later = k; later < states.size() && !found; ++later) {
      std::vector<Newcomer> state = table_entries(states[later]);
      found = state.size() == shown.size() &&
              std::equal(state.begin(), state.end(), shown.begin(),
                         [](auto& a, auto& b) { return a.name == b.name && a.score == b.score; });
    }
    EXPECT_TRUE(found) << "Cand" << i;
    slowest = std::max(slowest, std::stoll(read_file_bytes("wait-" + std::to_string(i))));
  }
  int writes = table_writes();
  EXPECT_GE(writes, 1);
  std::printf("64 candidates: the table written %d times, slowest wait %lld us\n", writes, slowest);
  RecordProperty("table_writes", writes);
  RecordProperty("slowest_wait_us", std::to_string(slowest));
}

// Two accounts of the machine, made for the test and removed after it.
struct TwoAccounts {
  std::vector<std::string> names;
  std::vector<uid_t> uids;
  std::vector<gid_t> gids;
  bool made = true;
  TwoAccounts() {
    for (const char* which : {"a", "b"}) {
      std::string name = "kizts-" + std::string(which) + std::to_string(::getpid());
      std::string command = "useradd --system --no-create-home --shell /usr/sbin/nologin " + name +
                            " >/dev/null 2>&1";
      if (std::system(command.c_str()) != 0) made = false;
      names.push_back(name);
      struct passwd* pw = ::getpwnam(name.c_str());
      uids.push_back(pw ? pw->pw_uid : 0);
      gids.push_back(pw ? pw->pw_gid : 0);
      if (!pw) made = false;
    }
  }
  ~TwoAccounts() {
    for (const std::string& name : names) {
      std::string command = "userdel " + name + " >/dev/null 2>&1";
      if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "userdel %s failed\n", name.c_str());
    }
  }
};

// Runs one candidate's update as the given account, with the given umask,
// in a process of its own: its exit status (0 stored, 1 not stored, 2 the
// process ended) and what its screen got, in out.
int as_account(uid_t uid, gid_t gid, mode_t mask, const std::string& name, float score,
               std::string& out) {
  ::unlink("screen.out");
  pid_t pid = ::fork();
  if (pid == 0) {
    int status = 3;
    ::umask(mask);
    if (::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0) {
      ManualClock clock;
      RecordingConsole console(&clock);
      console.line(name).key(kKeyEnter).key(' ');
      Program p(console, clock, static_cast<uint16_t>(uid));
      p.files.score_name = "T.SCO";
      p.files.journal_name = kJournal;
      p.tally.score_percent = score;
      try {
        int good = static_cast<int>(score / 5);
        status =
            update_score_table(p, [&] { return add_line(run_line(name, 20, good, true)); }) ? 0 : 1;
      } catch (const ProgramExit&) {
        status = 2;
      }
      write_file_bytes("screen.out", console.output);
    }
    ::_exit(status);
  }
  int status = -1;
  ::waitpid(pid, &status, 0);
  out = read_file_bytes("screen.out");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A plain shared directory, as the author's /V leaves it, and two candidates
// on accounts of their own, whatever their umask: neither may write the
// table or read the journal, yet both entries go in, and an update the
// author makes after them adds neither twice. A table the candidates cannot
// read is told as a permission refused, never as a table already open.
TEST(ScoresAccountsTest, TwoCandidatesOnTwoAccountsAreBothStored) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make two accounts (kizts-...)";
  TwoAccounts accounts;
  if (!accounts.made) GTEST_SKIP() << "useradd could not make the accounts kizts-...";
  for (mode_t mask : {022, 077}) {
    SCOPED_TRACE(mask);
    ScratchDir dir;
    ASSERT_EQ(0, ::chmod(".", 0777));  // writable by all, not sticky
    mode_t author_mask = ::umask(022);
    ASSERT_TRUE(create_journal(kJournal));
    ASSERT_TRUE(create_score_table("T.SCO", kJournal));
    ::umask(author_mask);
    std::string out;
    EXPECT_EQ(0, as_account(accounts.uids[0], accounts.gids[0], mask, "Alice", 85, out)) << out;
    EXPECT_EQ(0, as_account(accounts.uids[1], accounts.gids[1], mask, "Bob", 70, out)) << out;
    EXPECT_EQ(entry("Alice", 85) + kEnd + entry("Bob", 70), read_file_bytes("T.SCO"));

    // The author, who can read the journal, after them.
    ManualClock clock;
    RecordingConsole console(&clock);
    Program p(console, clock, 7);
    p.files.score_name = "T.SCO";
    p.files.journal_name = kJournal;
    p.tally.score_percent = 90;
    console.line("Carol");
    EXPECT_TRUE(update_score_table(p, [&] { return add_line(run_line("Carol", 20, 18, true)); }));
    EXPECT_EQ(entry("Carol", 90) + kEnd + entry("Alice", 85) + kEnd + entry("Bob", 70),
              read_file_bytes("T.SCO"));

    ASSERT_EQ(0, ::chmod("T.SCO", 0600));
    EXPECT_EQ(2, as_account(accounts.uids[0], accounts.gids[0], mask, "Dan", 60, out));
    EXPECT_NE(std::string::npos,
              out.find("Erreur : Permission refusée pour le fichier des scores T.SCO"_cp))
        << out;
    EXPECT_EQ(std::string::npos, out.find("déjà ouvert"_cp)) << out;
  }
}

}  // namespace
}  // namespace kiz
