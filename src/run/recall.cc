#include "run/recall.h"

#include <string_view>

#include "bank/index_file.h"
#include "run/driver.h"
#include "run/question.h"
#include "shell/decimal.h"

namespace kiz {

void recall_question(Program& p) {
  int16_t n = p.run.chosen_question;
  p.tally.question_number = static_cast<int16_t>(n - 1);
  p.random.seed(p.process_number);

  TextStream& index = *p.files.index_stream;
  index.seek(0);
  for (int header = 0; header < 3; ++header) index.read_line(74);

  for (int j = 1; j <= n; ++j) {
    p.run.line_buffer = index.read_line(74).value_or("");
    std::string_view line = p.run.line_buffer;
    int second = parse_index_line(line);
    p.run.answer_count =
        second < 0 ? 0 : parse_decimal16(line.substr(static_cast<std::size_t>(second) + 1));
    if (j == n) {
      p.run.question_offset = line.empty() ? 0 : parse_decimal32(line.substr(1));
      p.run.line_buffer =
          read_question_at(*p.files.question_stream, p.run.question_offset, p.files.question_utf8)
              .value_or("");
      return;
    }
    // Question j's shuffle, shown nowhere: only the draws it consumed matter.
    shuffle_order(p, p.run.answer_count);
    for (AnswerSlot& slot : p.answer_slots) slot.drawn = 0;
  }
}

}  // namespace kiz
