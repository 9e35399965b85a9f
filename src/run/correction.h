// The correction of a finished attempt, where the teacher's NOM.OPT allows
// it ("correction oui", or "correction apres" a date, so that it cannot
// circulate while others still take the test): each question of the
// attempt in its order, with the candidate's answer, the good one and the
// doubt mark, one page at a time.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bank/index_file.h"
#include "core/program.h"
#include "files/text_stream.h"
#include "results/journal.h"

namespace kiz {

struct CorrectedQuestion {
  std::string text;                  // the question as shown, without ";;"
  std::vector<std::string> answers;  // in the file's order: the good one first
  JournalAnswer given;
};

// Whether the settings open the correction at now (local time).
bool correction_open(const Settings& s, const std::tm& now);

// "15/03/2027 à 18:00" of the settings' date.
std::string correction_date(const Settings& s);

// The attempt's questions in its order (entries as the attempt showed them,
// order as p.run.question_order holds it) with the answers it gave, read
// from the question file's journal order (answers, one per question of the
// file).
std::vector<CorrectedQuestion> corrected_questions(TextStream& questions, bool utf8,
                                                   const std::vector<IndexEntry>& entries,
                                                   const std::vector<int16_t>& order,
                                                   const std::vector<JournalAnswer>& answers);

// What the correction of a login's last finished attempt needs after its
// run, kept in NOM-login.corrige beside the test: the test and its version,
// the order of its questions, its answers in the file's order. In a
// protected directory the program alone writes it, sealed with the test's
// key; in a plain one it is the candidate's own file, and tells only what
// they could rewrite.
struct CorrectionRecord {
  std::string test;  // the question file's name, without its folder
  std::string version;
  std::string user;
  std::string ended;  // as the journal writes times
  std::vector<int16_t> order;
  std::vector<JournalAnswer> answers;
};

std::string correction_file_name(const RunFiles& files, std::string_view login);
std::string correction_text(const CorrectionRecord& record, std::string_view key = {});
std::optional<CorrectionRecord> parse_correction(std::string_view text, std::string_view key = {});

// The record of the attempt that just ended, replacing the login's last;
// false when it could not be written.
bool keep_correction(Program& p, const std::string& user,
                     const std::vector<JournalAnswer>& answers);

// kiz NOM --correction, the settings read: the correction of the login's
// last finished attempt, once the test's settings open it. Returns the exit
// status: 1, after saying why, when there is none to show.
int correction_command(Program& p);

// The pages, in the frame and the test's colours: Enter goes on (and leaves
// after the last), Backspace goes back, ESC leaves. The screen is cleared
// when it returns.
void show_correction(Program& p, const std::vector<CorrectedQuestion>& questions);

}  // namespace kiz
