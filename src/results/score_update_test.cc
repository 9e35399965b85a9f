#include "results/score_update.h"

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
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/console_testing.h"
#include "core/exit.h"
#include "core/screen.h"
#include "files/append_file.h"
#include "files/files.h"
#include "files/system_sandbox_testing.h"
#include "results/journal.h"
#include "results/scores_fixture_testing.h"
#include "results/scores_testing.h"
#include "terminal/cp437.h"

namespace kiz {
namespace {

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
      EXPECT_NE(std::string::npos, console.output.find(kCannotOpenScores));
      EXPECT_NE(std::string::npos, console.output.find("probablement"));
      EXPECT_EQ(entry("Alice", 85), read_file_bytes("T.SCO"));
    }
    OtherHolder other(c.held);
    console.take_output();
    console.on_key = [&](int) { other.release(); };
    console.line("Bob").key(kKeyEnter);
    EXPECT_TRUE(update(90));
    console.on_key = nullptr;
    EXPECT_NE(std::string::npos, console.output.find(kCannotOpenScores));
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
    EXPECT_NE(std::string::npos, out.find(kCannotOpenScores)) << out;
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

// An SMB client may still open, at the table's name, a table another
// machine has renamed over since: its record then speaks of a later one.
// The update looks again until the two agree rather than build on the old
// table, which would drop every entry of the versions between.
TEST_F(GroupCommitTest, ATableItsRecordDoesNotSpeakForIsLookedUpAgain) {
  ASSERT_TRUE(finish("Alice", 20, 17));
  ASSERT_TRUE(finish("Bob", 20, 18));
  std::string current = read_file_bytes("T.SCO");
  write_file_bytes("T.SCO.later", current);
  write_file_bytes("T.SCO", "");  // what the name showed before Alice's update
  std::thread server([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::rename("T.SCO.later", "T.SCO");
  });
  bool stored = finish("Carol", 20, 16);
  server.join();
  ASSERT_TRUE(stored);
  EXPECT_EQ(entry("Bob", 90) + kEnd + entry("Alice", 85) + kEnd + entry("Carol", 80),
            read_file_bytes("T.SCO"));
}

// On an SMB share a table can go from the server just after an update put
// it in place: its record holds it whole, and it is put back from there,
// also by a candidate whose line it already holds. Elsewhere a table gone
// beside its record was removed by the teacher, and a new one begins.
TEST_F(GroupCommitTest, ATableGoneBesideItsRecordIsPutBackOnAnSmbShareOnly) {
  struct Case {
    bool smb;
    std::string after_carol;
  };
  const std::string alice_bob = entry("Bob", 90) + kEnd + entry("Alice", 85);
  for (const Case& c :
       {Case{true, alice_bob + kEnd + entry("Carol", 80)}, Case{false, entry("Carol", 80)}}) {
    SCOPED_TRACE(c.smb);
    ::unlink("T.SCO");
    ::unlink("T.SCO.pos");
    ::unlink(kJournal);
    ASSERT_TRUE(create_journal(kJournal));
    ASSERT_TRUE(create_score_table("T.SCO", kJournal));
    pretend_smb_shares(c.smb);
    off_t bob = -1;
    ASSERT_TRUE(finish("Alice", 20, 17));
    ASSERT_TRUE(finish("Bob", 20, 18, &bob));
    ASSERT_EQ(0, ::unlink("T.SCO"));
    ASSERT_TRUE(finish("Carol", 20, 16));
    EXPECT_EQ(c.after_carol, read_file_bytes("T.SCO"));
    if (!c.smb) continue;
    // Bob's own update again, his line given as the one already in.
    ASSERT_EQ(0, ::unlink("T.SCO"));
    int writes = table_writes();
    p.tally.score_percent = 90;
    console.line("Bob");
    ASSERT_TRUE(update_score_table(p, [&] { return bob; }));
    EXPECT_EQ(c.after_carol, read_file_bytes("T.SCO"));
    EXPECT_EQ(writes, table_writes());
  }
}

// A network client may read, through its cache, zero bytes where the
// server holds the lines just added: the update reads them again around the
// cache and merges them, rather than take them for a damaged piece and hold
// their window with none of their entries in the table.
TEST_F(GroupCommitTest, LinesReadAsZeroBytesThroughTheCacheAreReadAgainAroundIt) {
  if (!direct_reads_here()) GTEST_SKIP() << "this file system refuses O_DIRECT reads";
  add_line(run_line("Alice", 20, 17, true));
  off_t bob = add_line(run_line("Bob", 20, 18, true));
  inject_file_fault({FileFault::Step::kStaleCache, kJournal, 0, static_cast<std::size_t>(bob)});
  bool stored = finish("Carol", 20, 16);
  clear_file_faults();
  ASSERT_TRUE(stored);
  EXPECT_EQ(entry("Bob", 90) + kEnd + entry("Alice", 85) + kEnd + entry("Carol", 80),
            read_file_bytes("T.SCO"));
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
        std::string(kWaitLine) + kWaitErased + kCannotOpenScores + kWaitLine + kWaitErased +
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

// A holder that keeps writing the table is waited for past the patience:
// the class ahead is getting through. One that writes nothing is given up
// on (above).
TEST_F(GroupCommitTest, AnUpdateThatKeepsWritingIsWaitedForPastThePatience) {
  score_lock_patience_ms = 100;
  std::optional<TableRecord> record = parse_record(read_file_bytes("T.SCO.pos"));
  ASSERT_TRUE(record);
  auto other = std::make_unique<UpdateHolder>();
  std::thread holder([&] {
    for (int i = 0; i < 6; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ++record->version;
      write_file_bytes("T.SCO.pos", record_bytes(*record));
    }
    other.reset();
  });
  struct Joined {
    std::thread& t;
    ~Joined() { t.join(); }  // also when the update ends the run
  } joined{holder};
  p.tally.score_percent = 85;
  console.line("Alice").key(' ');
  auto start = std::chrono::steady_clock::now();
  bool ok = update_score_table(p, [&] { return add_line(run_line("Alice", 20, 17, true)); });
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(ok);
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  EXPECT_EQ(entry("Alice", 85), read_file_bytes("T.SCO"));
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
  // The accounts go to a throwaway copy of the system, never the machine's.
  if (std::string why = enter_system_sandbox(); !why.empty())
    GTEST_SKIP() << "no throwaway system for the accounts: " << why;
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

// A protected directory: the candidate whose run replaced the table last
// owns the file and rewrites it (first place to themselves, a classmate
// erased). The next update builds on none of it: the table is made again
// from the journal, and the forgery goes nowhere. /V does the same, and
// says so.
TEST_F(GroupCommitTest, AForgedTableIsNeverBuiltOnWhereTheKeyIsKnown) {
  p.run.seal_key = std::string(32, 'k');
  ASSERT_TRUE(prepare_score_table("T.SCO", kJournal, p.run.seal_key).ok);
  ASSERT_TRUE(finish("Alice", 10, 9));
  ASSERT_TRUE(finish("Bruno", 10, 8));
  EXPECT_NE(std::string::npos, read_file_bytes("T.SCO.pos").find("\nsceau "));
  write_file_bytes("T.SCO", entry("Bruno", 100));
  ASSERT_TRUE(finish("Chloe", 10, 10));
  std::string table = read_file_bytes("T.SCO");
  EXPECT_EQ(tables_one_at_a_time({{"Alice", 90}, {"Bruno", 80}, {"Chloe", 100}}).back(), table);
  EXPECT_EQ(std::string::npos, table.find("Bruno                         100"));

  // A record rewritten to speak for the forged table does not hold either.
  // The file is the candidate's own, as a run makes it: another account.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the forged table must be another account's";
  write_file_bytes("T.SCO", entry("Bruno", 100));
  ASSERT_EQ(0, ::chown("T.SCO", 54321, 54321));
  std::string record = read_file_bytes("T.SCO.pos");
  write_file_bytes("T.SCO.pos", record.substr(0, record.find("\nsceau ") + 1));
  TablePrepared v = prepare_score_table("T.SCO", kJournal, p.run.seal_key);
  EXPECT_TRUE(v.ok);
  EXPECT_TRUE(v.rebuilt);
  EXPECT_EQ(3u, v.entries);
  EXPECT_EQ(table, read_file_bytes("T.SCO"));
  // Vouched for now: a second look changes nothing.
  TablePrepared again = prepare_score_table("T.SCO", kJournal, p.run.seal_key);
  EXPECT_FALSE(again.rebuilt);
}

// Without a key (a plain directory) /V makes again from the journal a table
// its record does not speak for, rather than keeping or emptying it.
TEST_F(GroupCommitTest, VerifyingRebuildsATableItsRecordDoesNotSpeakFor) {
  ASSERT_TRUE(finish("Alice", 10, 9));
  const std::string table = read_file_bytes("T.SCO");
  write_file_bytes("T.SCO", std::string(500, 'x'));
  TablePrepared v = prepare_score_table("T.SCO", kJournal);
  EXPECT_TRUE(v.rebuilt);
  EXPECT_EQ(1u, v.entries);
  EXPECT_EQ(table, read_file_bytes("T.SCO"));
}

}  // namespace
}  // namespace kiz
