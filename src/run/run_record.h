// The results journal's line of a test run, kept by the test driver from the
// welcome screen to the results: the line a signal would leave is prepared
// again after every answer, and the run's own line is added once the results
// are known.
#pragma once

#include <string>
#include <vector>

#include "bank/index_file.h"
#include "core/program.h"
#include "results/journal.h"

namespace kiz {

// The record of a run that has just passed the welcome screen: its start,
// who runs it where, the answer file's number, the pass mark, no answer yet.
JournalRecord start_record(Program& p);

// The answers in the question file's order, from the answer file's records
// in the attempt's (entries are the attempt's questions in its order, as
// p.run.question_order gives them). Each record of the answer file holds the
// letter as shown; the order of every question is drawn again from
// the run's seed, the way the recall draws it, and the generator is left as
// it was. The question the time ran out on counts with its selection.
std::vector<JournalAnswer> answers_in_file_order(Program& p,
                                                 const std::vector<IndexEntry>& entries);

// The same for records read from an answer file whose shuffles came from
// seed; with_unrecorded takes in the question the time ran out on.
std::vector<JournalAnswer> answers_of_records(Program& p, const std::vector<IndexEntry>& entries,
                                              const std::vector<std::string>& records,
                                              uint32_t seed, bool with_unrecorded);

// The first count records of an answer file from its start, its position
// kept.
std::vector<std::string> answer_records(TextStream* answers, std::size_t count);

// Brings the record up to the run as it stands (answers, good answers,
// score) and prepares it as the "interrompu" line a signal would leave.
void note_progress(Program& p, const std::vector<IndexEntry>& entries, JournalRecord& record);

}  // namespace kiz
