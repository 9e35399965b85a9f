// The teacher's live view of the room, kiz --suivi NOM: one row per attempt
// of the day, under way or ended, read from what the runs leave beside the
// test (the logins' attempt files, the answer files, the journal) once a
// second. It writes none of them: what it shows is what those files say,
// and a sealed record whose seal does not hold is shown as such, never
// believed. What the teacher does from it goes to the teacher's own file.
//
// A live run holds its attempt file locked and touches it at least every ten
// seconds (run/countdown.cc); a file held whose touch stops coming belongs to
// a run that no longer answers (a stopped process, a frozen machine). Both
// the lock and the file's times go through a network drive, so the view
// tells the same there as on a local disk.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/program.h"

namespace kiz {

// In the order the rows come: the ones that need the teacher first.
enum class LiveState {
  kForged,       // a sealed record whose seal does not hold
  kDamaged,      // a plain record that cannot be read
  kStopped,      // held, but its run no longer answers
  kToResume,     // its run is gone, the login may take it up again
  kRunning,      // under way
  kTimedOut,     // the time ran out
  kInterrupted,  // ended without its results
  kFinished,     // ended by the candidate
};
const char* live_state_word(LiveState state);  // code page 437

struct LiveRow {
  std::string login;
  std::string full_name;  // from the accounts database, may be empty
  std::string host;
  LiveState state = LiveState::kRunning;
  int question = 0;  // reached; questions + 1 in the review; 0 unknown
  int questions = 0;
  int answered = 0;
  int doubts = 0;
  std::optional<int64_t> seconds_left;
  std::optional<int> score;  // percent, once ended with its results
  bool passed = false;
  // Of an attempt begun that its own file speaks for: its login as the
  // system has it, and "numero;debut" as the journal names it. The
  // teacher's actions go to it alone.
  std::string user;
  std::string attempt;
};

// Whether the teacher can give the row's candidate more time or end it: an
// attempt begun and not yet ended.
bool takes_actions(const LiveRow& row);

// What the view needs of the test, found once by the command.
struct LiveTest {
  RunFiles files;   // of the test; directory and names
  std::string key;  // NOM.CLE's bytes in a protected directory, else empty
  bool resume_allowed = true;
  // Each login's attempt has its file (run/attempt.h): the answer files are
  // then no rows of their own.
  bool keeps_attempts = false;
};

// When each held file was last seen to change, by the view's own clock, so
// that a clock of another machine never counts; and the full names found.
struct LiveWatch {
  struct Seen {
    timespec mtime{};
    int64_t at = 0;
  };
  std::map<std::string, Seen> files;
  std::map<std::string, std::string> full_names;  // by login
};

// A held file unchanged this long, by the view's clock, is a run that no
// longer answers: a run touches its file every ten seconds.
inline constexpr int64_t kStoppedAfterSeconds = 12;

struct LiveRows {
  std::vector<LiveRow> rows;  // sorted
  bool journal_unreadable = false;
};

// Every attempt of the day at now, sorted: the teacher's first, then by
// time left.
LiveRows read_live_rows(const LiveTest& test, const std::tm& now, LiveWatch& watch);

// The 80x25 picture of the rows at now, one code page 437 line of 80 bytes a
// row of the screen.
// told: what the last key did, on the line under the rows.
std::vector<std::string> live_picture(const std::string& test_name, const LiveRows& rows,
                                      const std::tm& now, const std::string& told = {});

// The screen: shown again each second where it changed, until Q or ESC.
// The arrows choose a row, shown in reverse video; "+" gives its candidate
// five more minutes, "F" and then "O" ends the attempt, each written to the
// teacher's file (run/teacher_file.h).
int run_live_view(Program& p, const LiveTest& test, const std::string& test_name);

// kiz --suivi NOM: the owner of a protected directory alone; anyone may
// watch a plain one, whose files every account reads anyway.
int live_view_command(Program& p, int argc, char** argv);

}  // namespace kiz
