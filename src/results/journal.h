// The results journal, NOM-resultats.csv beside the question file: one line
// for every run that went past the welcome screen, so that a teacher sees
// every attempt, failed and abandoned ones included, and can weigh each
// question (the report of report.h reads it).
//
// The file is CSV for a French spreadsheet: UTF-8, CR LF, ";" between the
// fields, a field in double quotes when it holds ";", a quote or a line end.
// It is made with mode 0622, so that every candidate can add a line and only
// its owner, the author, can read what the others did. Lines are only ever
// appended, each with one write under a lock, so that candidates finishing at
// the same moment never mix their lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/append_file.h"

namespace kiz {

// The last four columns came later: a journal begun with the first fourteen,
// or with seventeen, keeps its header, and its new lines their eighteen
// fields.
inline constexpr const char* kJournalHeader =
    "debut;fin;utilisateur;machine;terminal;numero;issue;questions;bonnes;score;seuil;verdict;"
    "nom;reponses;minutes;version;reprises;mode";
inline constexpr int kJournalFields = 18;
inline constexpr const char* kJournalHeaderBeforeMode =
    "debut;fin;utilisateur;machine;terminal;numero;issue;questions;bonnes;score;seuil;verdict;"
    "nom;reponses;minutes;version;reprises";
inline constexpr const char* kOldJournalHeader =
    "debut;fin;utilisateur;machine;terminal;numero;issue;questions;bonnes;score;seuil;verdict;"
    "nom;reponses";
inline constexpr int kOldJournalFields = 14;

enum class RunOutcome {
  kConfirmed,    // "confirme": the candidate ended the test
  kTimedOut,     // "temps": the time ran out
  kInterrupted,  // "interrompu": a signal or the loss of the terminal
};
const char* outcome_word(RunOutcome outcome);

// One question as the candidate left it: the chosen answer's number in the
// question file's order (1 is the good answer), 0 for none.
struct JournalAnswer {
  int16_t choice = 0;
  bool doubtful = false;
  // False for a question the attempt's draw left out ("-" in the journal).
  bool drawn = true;
};

// Who ran the test and where, asked of the system once.
struct RunIdentity {
  std::string user;      // login name, or the user number when it has none
  std::string host;      // host name
  std::string terminal;  // standard input's terminal without "/dev/", or "-"
};
RunIdentity current_identity();

struct JournalRecord {
  std::tm started{};  // local time of the first question
  std::tm ended{};    // local time of the end
  RunIdentity who;
  std::string number;  // the answer file's number: its name without ".ASW"
  RunOutcome outcome = RunOutcome::kConfirmed;
  int16_t questions = 0;
  int16_t good = 0;
  float score_percent = 0.0f;
  int16_t pass_percent = 80;
  std::string name;  // as typed for the scores table, code page 437; may be empty
  std::vector<JournalAnswer> answers;
  int16_t minutes = 0;  // the time the attempt had
  std::string version;  // of the question file (files/fingerprint.h)
  int16_t resumes = 0;  // how many times it was taken up again
  // How the candidate took it: "ecran" (the full screen) or "lineaire"
  // (lines for a screen reader); empty when no run of this one tells it.
  std::string mode;
};

// "2026-12-24T09:15:02+01:00": the local time with its offset from UTC.
std::string iso_local_time(const std::tm& t);

// The whole-number score the results screen shows: halves go up.
int shown_score(float score_percent);

// One field as CSV: in double quotes, inner quotes doubled, when it holds
// ";", a quote or a line end; as it is otherwise.
std::string csv_field(std::string_view text);
// A field of free text (a name typed at the prompt, a login, a question) as
// CSV that a spreadsheet never takes for a formula: one that starts with
// "=", "+", "-" or "@" gets an apostrophe first. Nor does it act on the
// terminal of whoever reads the journal with cat or less: a tab is a blank,
// every other control character (C0, DEL, and C1 as UTF-8) a "?".
std::string text_field(std::string_view text);

// Code page 437 text as UTF-8.
std::string cp437_to_utf8(std::string_view text);

// "1 3? 0 1? -": one item per question, a blank between, "-" for one the
// attempt did not draw.
std::string answers_field(const std::vector<JournalAnswer>& answers);

// The record's line, CR LF included.
std::string journal_line(const JournalRecord& record);

// How many attempts user made at the test by its journal: the distinct
// "numero" and "debut" of the lines of that "utilisateur", under either
// header.
// Nullopt when the text does not open with a journal header.
std::optional<std::size_t> attempts_of(std::string_view journal, std::string_view user,
                                       std::string_view except = {});

// Whether the journal holds the line of an attempt of user that ended (any
// "issue" but "interrompu"), the attempt named by its "numero" and "debut"
// as "numero;debut": an earlier copy of its record put back is no attempt
// to take up again.
bool attempt_ended(std::string_view journal, std::string_view user, std::string_view attempt);

// How long adding a line waits for another candidate's hold on the file.
// Tests shorten it.
extern int journal_lock_patience_ms;

// Creates the journal with its header when it is absent (the author's /V
// does). False when it cannot be made or what stands there is refused.
bool create_journal(const std::string& path);

// The journal held by this candidate alone (shell/append_file.h), made when
// absent: the lock of the whole test directory, which the scores update holds
// while it puts a new table in place. Waits up to patience_ms.
// lock_byte is the byte of the journal whose lock is taken: the scores
// update holds its own, apart from the one lines are added under.
SharedHold hold_journal(const std::string& path, int patience_ms,
                        off_t lock_byte = kAppendLockByte);

// Adds one line at the end of the journal, creating it with its header when
// absent, in place of the prepared signal line, which is dropped. False when
// the line could not be added: the file cannot be made, is a symbolic link or
// not a regular file, stays held by another candidate beyond the patience, or
// takes the line only in part. at, when given, gets the offset in the file
// where the line begins.
bool append_journal_line(const std::string& path, std::string_view line, off_t* at = nullptr);

// The journal as the best-scores table merges it: the header's columns, and
// for one line the name and the exact score of a run that passed and gave a
// name for the table (code page 437, as typed), nullopt for any other line.
struct JournalColumns {
  int questions = -1, good = -1, outcome = -1, verdict = -1, name = -1;
  int count = 0;  // of the header's columns
  bool known() const {
    return questions >= 0 && good >= 0 && outcome >= 0 && verdict >= 0 && name >= 0;
  }
};
JournalColumns journal_columns(std::string_view header_line);
struct TableCandidate {
  std::string name;
  float score_percent = 0.0f;
};
std::optional<TableCandidate> table_candidate(const JournalColumns& columns, std::string_view line);
// Where the last line added begins within one line of the journal as read
// back (without its line end): 0 for a line as runs write it, npos when no
// line begins in it. A candidate killed in the middle of the write of its
// line (a write is cut short at a page boundary by SIGKILL, and by a full
// disk) leaves a piece of it without a line end, and the next line goes
// right after the piece: the two read as one line that no column fits. The
// next line is the whole one at its end, from a time followed by every
// column; the piece before it stands for no run.
std::size_t last_whole_line(const JournalColumns& columns, std::string_view line);
// The fields of one CSV line of the journal (without its line end), quotes
// undone; nullopt when a quote is left open.
std::optional<std::vector<std::string>> csv_fields(std::string_view line);
// UTF-8 back to code page 437, the way cp437_to_utf8 wrote it; nullopt for a
// character it never writes.
std::optional<std::string> utf8_to_cp437(std::string_view text);

// Adds line through a hold of the journal (hold_journal), its header first
// into an empty file; the hold is kept.
bool add_journal_line_held(const SharedHold& hold, const std::string& path, std::string_view line);

// The line of the run so far for the signal path (shell/append_file.h),
// which stamps its end with the moment it is written: "interrompu" while the
// test goes on, the test's own outcome once it is over and only the name
// entry is left. Prepared again whenever the run changes, dropped once the
// run has added its own line.
void prepare_signal_line(const std::string& path, JournalRecord record);
void drop_signal_line();

}  // namespace kiz
