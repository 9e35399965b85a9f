// The scores tests' common ground: entries and rows as the program writes
// them, another candidate's hold, a test directory with a table and a
// journal, and candidates run as processes of their own let go at once.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/console_testing.h"
#include "core/exit.h"
#include "files/append_file.h"
#include "files/files.h"
#include "files/files_testing.h"
#include "results/journal.h"
#include "results/score_update.h"
#include "results/scores.h"
#include "terminal/cp437.h"

namespace kiz {

// An entry as the program writes it: the name padded to column 31, the score.
inline std::string entry(const std::string& name, int score) {
  std::string e = name;
  e.resize(31, ' ');
  return e + std::to_string(score);
}

// The program's line end, "\r\n" through a text stream.
inline const std::string kEnd = "\r\r\n";

// One row of the table as the screen gets it, on the given line of a frame
// whose left edge is column 1.
inline std::string row(int line, const std::string& name, int score) {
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

// The message of a table out of reach, before the retry.
inline const std::string kCannotOpenScores =
    "\x1B[23;10H\nErreur : Impossible d'ouvrir le fichier des scores."
    "\x1B[24;10H\nEssayer une nouvelle fois en appuyant sur Entrée"_cp;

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
    pretend_smb_shares(false);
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
inline int in_child_within(int deadline_ms, const std::function<int()>& fn) {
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
inline std::vector<std::string> other_names(std::set<std::string> known) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(".");
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != ".." && !known.count(name)) names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

// Group commit. Each candidate's line goes to the journal first; whoever
// takes the table's update next merges every passing line since the table's
// last version, in the journal's order.

const char* const kJournal = "T-resultats.csv";

// A journal line of a finished run: questions and good answers give the
// score as the question screen computes it.
inline std::string run_line(const std::string& name, int questions, int good, bool passed,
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

inline off_t add_line(const std::string& line) {
  off_t at = -1;
  EXPECT_TRUE(append_journal_line(kJournal, line, &at));
  return at;
}

// The version the table's record has reached: how many times it was written.
inline int table_writes() {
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
inline void run_together(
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

// Bytes this process has read from files so far, or -1 where the system does
// not tell.
inline long long bytes_read() {
  std::string io = read_file_bytes("/proc/self/io");
  std::size_t at = io.find("rchar: ");
  return at == std::string::npos ? -1 : std::stoll(io.substr(at + 7));
}

}  // namespace kiz
