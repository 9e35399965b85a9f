/*
 * Turns the state of a run into its journal record. start_record fills in what is known at the
 * outset, and note_progress later refreshes answers and score and hands the record to
 * prepare_signal_line. Answers pass through two steps: answers_of_records replays the shuffles to
 * turn shown letters into answer numbers, then answers_by_file_order undoes the attempt's question
 * order.
 */
#include "run/run_record.h"

#include <array>
#include <optional>
#include <string_view>

#include "core/exit.h"
#include "run/question.h"
#include "run/question_order.h"

namespace kiz {

namespace {

// The answer file's records from its start, its position kept: the first
// pass writes each record where the one before ended.
std::vector<std::string> read_records(TextStream* answers, std::size_t count) {
  std::vector<std::string> records;
  // Without a stream the list is empty, which answers_of_records reads as nothing recorded yet.
  if (answers == nullptr) return records;
  int32_t at = answers->tell();
  answers->seek(0);
  while (records.size() < count) {
    std::optional<std::string> line = answers->read_line(74);
    if (!line) break;
    records.push_back(std::move(*line));
  }
  answers->seek(at);
  return records;
}

}  // namespace

JournalRecord start_record(Program& p) {
  JournalRecord r;
  r.started = p.clock.local_time();
  r.ended = r.started;
  r.who = current_identity();
  std::string number = answer_file_name(p.process_number);
  // Drops the name's last four characters, the dot and extension: process number 100 gives "121".
  r.number = number.substr(0, number.size() - 4);
  r.questions = p.run.question_count;
  r.pass_percent = p.settings.pass_percent;
  r.minutes = p.run.minutes;
  r.version = p.run.version;
  r.resumes = p.run.resumes;
  r.mode = p.settings.linear ? "lineaire" : p.settings.braille ? "braille" : "ecran";
  r.answers.assign(static_cast<std::size_t>(p.run.question_count > 0 ? p.run.question_count : 0),
                   JournalAnswer{});
  return r;
}

std::vector<JournalAnswer> answers_of_records(Program& p, const std::vector<IndexEntry>& entries,
                                              const std::vector<std::string>& records,
                                              uint32_t seed, bool with_unrecorded) {
  // The draws of the test are replayed on the run's own generator and its
  // drawn flags, which are put back afterwards: the test may still go on.
  Random kept = p.random;
  std::array<bool, 5> drawn;
  for (std::size_t k = 0; k < drawn.size(); ++k) {
    drawn[k] = p.answer_slots[k].drawn;
    p.answer_slots[k].drawn = false;
  }
  p.random.seed(seed);
  std::vector<JournalAnswer> answers(entries.size());
  for (std::size_t q = 0; q < entries.size(); ++q) {
    int16_t count = entries[q].answer_count;
    // Drawn even for a question without a record, since each shuffle starts where the one before
    // left the generator.
    std::array<int16_t, 5> order = shuffle_order(p, count);
    for (AnswerSlot& slot : p.answer_slots) slot.drawn = false;
    // A question not yet reached counts as a blank without a mark.
    const std::string record = q < records.size() ? records[q] : std::string("* ");
    char letter = record.empty() ? '*' : record[0];
    // The doubt marks of questions left blank live in this run's memory only.
    bool marked = (record.size() > 1 && record[1] == 'M') ||
                  (with_unrecorded && letter == '*' && q < p.tally.blank_marks.size() &&
                   p.tally.blank_marks[q]);
    // question_number counts from 1 and q from 0, so number 2 matches q = 1. The selection still
    // on screen then replaces whatever the record gave.
    if (with_unrecorded && static_cast<int>(q) + 1 == p.tally.question_number &&
        p.tally.unrecorded_letter != '\0') {
      letter = p.tally.unrecorded_letter;
      marked = p.tally.unrecorded_mark;
    }
    // With order {3, 1, 2} the letter B gives position 1, so the choice is answer 1 of the file. A
    // '*' lies below 'A', gives a negative position and leaves the choice at its default.
    int position = letter - 'A';
    if (position >= 0 && position < count && position < 5) answers[q].choice = order[position];
    answers[q].doubtful = marked;
  }
  p.random = kept;
  for (std::size_t k = 0; k < drawn.size(); ++k) p.answer_slots[k].drawn = drawn[k];
  return answers;
}

std::vector<JournalAnswer> answers_in_file_order(Program& p,
                                                 const std::vector<IndexEntry>& entries) {
  std::vector<std::string> records = read_records(p.files.answer_stream.get(), entries.size());
  // The entries follow the attempt's order, so the replay must come before the reordering; the
  // other way round, shuffles would be matched to the wrong questions.
  return answers_by_file_order(answers_of_records(p, entries, records, p.shuffle_seed, true),
                               p.run.question_order,
                               static_cast<std::size_t>(p.run.file_question_count));
}

std::vector<std::string> answer_records(TextStream* answers, std::size_t count) {
  return read_records(answers, count);
}

void note_progress(Program& p, const std::vector<IndexEntry>& entries, JournalRecord& record) {
  record.outcome = RunOutcome::kInterrupted;
  record.minutes = p.run.minutes;
  // Reads the answer stream and replays the shuffles, yet leaves stream position, generator and
  // drawn flags as they were, so it can run between two questions.
  record.answers = answers_in_file_order(p, entries);
  record.good = p.tally.good_count;
  record.score_percent = p.tally.score_percent;
  prepare_signal_line(p.files.journal_name, record);
}

}  // namespace kiz
