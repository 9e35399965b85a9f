// One login's attempt at a test, kept on disk beside the test for as long as
// it runs: NOM-login.en-cours holds its answer file's number, its start, its
// time and where it stands. Its run keeps the file locked, so a second window
// of the same login finds it held and is refused; a run that died (a lost
// terminal, kill -9, a power cut) has left it unlocked, and the login's next
// run takes the attempt up again where it stood, against the same deadline
// by the wall clock. The lock, not a process number, tells a live run from a
// dead one: it works across the machines of a network drive, and the system
// lets it go whenever its holder dies.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bank/index_file.h"
#include "core/program.h"
#include "results/journal.h"

namespace kiz {

inline constexpr int16_t kAttemptOver = 9999;

struct AttemptState {
  std::string test;     // the question file's name, without its folder
  uint16_t number = 0;  // the run's number, which seeds its shuffles
  std::string answers;  // the answer file's name, without its folder
  std::string version;
  std::string started;  // "2026-12-24T09:15:02+01:00"; empty before the first question
  int16_t questions = 0;
  int16_t minutes = 0;
  int16_t pass_percent = 80;
  int16_t resumes = 0;
  // 0 at the welcome screen, 1 to questions for the question on screen in
  // the first pass, questions + 1 in the review, kAttemptOver once its
  // results are shown.
  int16_t question = 0;
  RunIdentity who;
};

// The attempt a new run of login is about to make, at its welcome screen.
AttemptState new_attempt(const Program& p, const RunIdentity& who);

// Past the welcome screen and not yet at the results.
bool in_progress(const AttemptState& state);

// The file's whole content, a fixed size so that an update is one write in
// place; and back. Nullopt for anything else, an empty file included.
std::string attempt_text(const AttemptState& state);
std::optional<AttemptState> parse_attempt(std::string_view text);

// NOM-login.en-cours beside NOM.QST; the login's bytes outside letters,
// digits, ".", "_" and "-" are written %XX.
std::string attempt_file_name(const RunFiles& files, std::string_view login);

// Seconds since 1970 of a local time; a time as the journal writes it, and
// back, with its offset from UTC.
int64_t seconds_of(const std::tm& t);
std::optional<std::tm> parse_local_time(std::string_view text);
std::tm local_time_at(int64_t seconds, long utc_offset);

// The seconds an attempt has left at now (never below 0).
int64_t seconds_left(const AttemptState& state, const std::tm& now);

// Takes the login's attempt file for this run, made when absent: open and
// locked in p.files until the process ends.
enum class Claim { kClaimed, kBusy, kFailed };
Claim claim_attempt(Program& p, const std::string& path);
// What the claimed file holds; nullopt for a fresh or unreadable one.
std::optional<AttemptState> read_claimed_attempt(Program& p);
bool write_attempt(Program& p, const AttemptState& state);
// The attempt is over: its file is removed and let go.
void end_attempt(Program& p);
// Lets the file go as it stands (the end of a process that may be taken up).
void release_attempt(Program& p);

// Locks the open answer file for the run's life: the next runs' clean-up
// tells it from a dead run's by that lock.
bool lock_answer_file(int fd);

// Whether the dead attempt of state can still be taken up by this test:
// started, the same version, time left, and the test allowing it.
bool can_resume(const Program& p, const AttemptState& state, const std::tm& now);

// The journal line of a dead attempt that will not be taken up: "temps"
// when its time has run out, stamped with its deadline, "interrompu"
// otherwise. Its answers come from its answer file when the test is the
// version it ran on.
JournalRecord dead_attempt_record(Program& p, const std::vector<IndexEntry>& entries,
                                  const AttemptState& state, const std::tm& now);

// Under the journal's hold: every dead attempt of this test that can no
// longer be taken up is journaled through the hold and removed with its
// answer file, then every dead run's answer file that no attempt file names.
void clean_dead_attempts(Program& p, const std::vector<IndexEntry>& entries,
                         const SharedHold& journal);

// Removes the answer file of that name in the test's folder when no live
// run holds it.
void remove_dead_answer_file(const Program& p, const std::string& name);

}  // namespace kiz
