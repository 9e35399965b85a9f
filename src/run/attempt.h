// One login's attempt at a test, kept on disk beside the test for as long as
// it runs: NOM-login.en-cours holds its number, its start, its time, where it
// stands, the answers given so far and the seed of its shuffles. Its run
// keeps the file locked, so a second window
// of the same login finds it held and is refused; a run that died (a lost
// terminal, kill -9, a power cut) has left it unlocked, and the login's next
// run takes the attempt up again where it stood, against the same deadline
// by the wall clock. The lock, not a process number, tells a live run from a
// dead one: it works across the machines of a network drive, and the system
// lets it go whenever its holder dies.
//
// The file belongs to the candidate whose run made it, who can rewrite it.
// In a protected directory it is therefore sealed with the test's key
// (files/seal.h): a file whose seal does not hold is refused whole, and its
// seed is hidden by a pad only the key gives. In a plain directory there is
// no key to seal with, and the file is what it says.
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
  uint16_t number = 0;  // the run's number, as the journal names the attempt
  uint32_t seed = 0;    // what its shuffles are drawn from
  std::string token;    // 16 hexadecimal digits drawn for the attempt
  std::string answers;  // the answer file's name, without its folder
  std::string version;
  std::string started;  // "2026-12-24T09:15:02+01:00"; empty before the first question
  int16_t questions = 0;
  int16_t minutes = 0;
  int16_t pass_percent = 80;
  int16_t resumes = 0;
  // The teacher's gifts of five minutes counted in minutes already, so that
  // a run taking the attempt up gives none of them twice.
  int16_t added = 0;
  // 0 at the welcome screen, 1 to questions for the question on screen in
  // the first pass, questions + 1 in the review, kAttemptOver once its
  // results are shown.
  int16_t question = 0;
  // Two characters a question, in index order: the letter as shown or "*",
  // then "M" for a recorded doubt mark, "m" for one the first pass keeps
  // on a blank in memory only, "-" for none. The answer file says the same,
  // but only this file is sealed.
  std::string given;
  // The question file's numbers of its questions in the order it shows them
  // (run/question_order.h); empty for all, in file order. given and the
  // answer file go by that order.
  std::vector<int16_t> order;
  RunIdentity who;
};

// The attempt a new run of login is about to make, at its welcome screen.
AttemptState new_attempt(const Program& p, const RunIdentity& who);

// Past the welcome screen and not yet at the results.
bool in_progress(const AttemptState& state);

// The file's whole content, a fixed size so that an update is one write in
// place, sealed with key unless it is empty; and back. Nullopt for anything
// else: an empty file, a damaged one, and with a key one whose seal does not
// hold.
std::string attempt_text(const AttemptState& state, std::string_view key = {});
std::optional<AttemptState> parse_attempt(std::string_view text, std::string_view key = {});

// What a run finds in its login's attempt file: nothing (a file it just
// made, or one emptied), an attempt, or a file that is not one the program
// wrote for this login and this test, refused whole.
struct FoundAttempt {
  enum class Kind { kNone, kSound, kRefused } kind = Kind::kNone;
  AttemptState state;
};
FoundAttempt check_found_attempt(const Program& p, std::string_view text, std::string_view login);

// The "given" field of an attempt from the answer file's records and the
// blank marks kept in memory; and back to the records the answer file holds
// and those marks.
std::string given_of(const std::vector<std::string>& records, const std::vector<bool>& blank_marks,
                     std::size_t questions);
std::vector<std::string> records_of(std::string_view given);
std::vector<bool> blank_marks_of(std::string_view given);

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
// What the claimed file holds, checked for login.
FoundAttempt read_claimed_attempt(Program& p, std::string_view login);
bool write_attempt(Program& p, const AttemptState& state);
// Tells whoever watches the room that the run still answers: the file's
// time is set to now, nothing of it written. Called every ten seconds.
void touch_attempt(const Program& p);
// The attempt is over: its file is removed and let go.
void end_attempt(Program& p);
// Lets the file go as it stands (the end of a process that may be taken up).
void release_attempt(Program& p);

// Locks the open answer file for the run's life: the next runs' clean-up
// tells it from a dead run's by that lock.
bool lock_answer_file(int fd);

// Whether the dead attempt of state can still be taken up by this test:
// started, the same version, time left, and the test allowing it. Its
// answers are in its own file: an answer file need not be there.
bool can_resume(const Program& p, const AttemptState& state, const std::tm& now);

// The journal line of a dead attempt that will not be taken up: "temps"
// when its time has run out, stamped with its deadline, "interrompu"
// otherwise. Its answers are those its file holds, when the test is the
// version it ran on.
JournalRecord dead_attempt_record(Program& p, const std::vector<IndexEntry>& entries,
                                  const AttemptState& state, const std::tm& now);
// The journal line of an attempt file refused whole: the login's, whose run
// made it, "interrompu", with no answer and nothing else of the file.
JournalRecord refused_attempt_record(const Program& p, const RunIdentity& who, const std::tm& now);

// Under the journal's hold: every dead attempt of this test that can no
// longer be taken up is journaled through the hold and removed with its
// answer file, then every dead run's answer file that no attempt file names.
void clean_dead_attempts(Program& p, const std::vector<IndexEntry>& entries,
                         const SharedHold& journal);

// Removes the answer file of that name in the test's folder when no live
// run holds it.
void remove_dead_answer_file(const Program& p, const std::string& name);

}  // namespace kiz
