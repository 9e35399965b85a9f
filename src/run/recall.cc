/*
 * Puts the run back to where question n was about to be shuffled, by seeding again and consuming
 * the earlier questions' draws in order.
 */
#include "run/recall.h"

#include "bank/question_file.h"
#include "run/question.h"

namespace kiz {

void recall_question(Program& p, const std::vector<IndexEntry>& entries, int16_t n) {
  p.tally.question_number = static_cast<int16_t>(n - 1);
  p.random.seed(p.shuffle_seed);

  for (int j = 1; j <= n; ++j) {
    const IndexEntry& e = entries[static_cast<std::size_t>(j - 1)];
    p.run.answer_count = e.answer_count;
    if (j == n) {
      p.run.question_offset = e.offset;
      p.run.line_buffer = read_question_at(*p.files.question_stream, e.offset,
                                           p.files.question_utf8, longest_shown_line(p.settings))
                              .value_or("");
      return;
    }
    // Question j's shuffle, shown nowhere: only the draws it consumed matter.
    shuffle_order(p, p.run.answer_count);
    // shuffle_order expects clear flags: one left set would change the draws question j + 1
    // consumes, and the generator would end elsewhere.
    for (AnswerSlot& slot : p.answer_slots) slot.drawn = false;
  }
}

}  // namespace kiz
