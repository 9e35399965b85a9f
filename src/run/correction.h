// The correction of a finished attempt, where the teacher's NOM.OPT allows
// it ("correction oui", or "correction apres" a date, so that it cannot
// circulate while others still take the test): each question of the
// attempt in its order, with the candidate's answer, the good one and the
// doubt mark, one page at a time.
#pragma once

#include <ctime>
#include <string>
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

// The pages, in the frame and the test's colours: Enter goes on (and leaves
// after the last), Backspace goes back, ESC leaves. The screen is cleared
// when it returns.
void show_correction(Program& p, const std::vector<CorrectedQuestion>& questions);

}  // namespace kiz
