#include "run/recall.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "run/driver_testing.h"
#include "run/question.h"

namespace kiz {
namespace {

// Seventy questions, more than 1000 bytes of them, so that most offsets of
// the index point at the line feed before their question line.
struct RecallTest : ::testing::Test {
  ScratchDir dir;
  ManualClock clock;
  RecordingConsole console{&clock};
  Program p{console, clock, 4242};
  std::vector<BankQuestion> bank = numbered_questions(70);
  std::vector<std::array<int16_t, 5>> first_pass;
  std::vector<IndexEntry> entries;  // as the test read them at its start

  void SetUp() override {
    write_bank("QUIZ", 10, bank);
    p.files.question_stream = TextStream::open("QUIZ.QST", TextStream::Mode::kRead);
    p.files.index_stream = TextStream::open("QUIZ.INX", TextStream::Mode::kRead);
    p.run.question_count = 70;
    read_run_header(*p.files.index_stream);
    entries = read_index_entries(*p.files.index_stream, 70, 5).value();
    // The draws of the first pass, from the seed of the run.
    p.random.seed(p.process_number);
    for (const BankQuestion& q : bank) {
      first_pass.push_back(shuffle_order(p, static_cast<int16_t>(q.answers.size())));
      for (AnswerSlot& slot : p.answer_slots) slot.drawn = 0;
    }
    p.random.seed(1);  // anything: the recall seeds again
  }
};

TEST_F(RecallTest, PutsTheGeneratorBackWhereTheFirstPassStoodForThatQuestion) {
  ASSERT_GT(read_file_bytes("QUIZ.QST").size(), 1000u);
  // A middle one, the first, the last, and the middle one again.
  for (int n : {35, 1, 70, 35, 2}) {
    SCOPED_TRACE(n);
    const BankQuestion& q = bank[n - 1];
    recall_question(p, entries, static_cast<int16_t>(n));
    EXPECT_EQ(p.tally.question_number, n - 1);
    EXPECT_EQ(p.run.line_buffer, ";;" + q.text + "\n");
    EXPECT_EQ(p.run.answer_count, static_cast<int16_t>(q.answers.size()));
    for (const AnswerSlot& slot : p.answer_slots) EXPECT_EQ(slot.drawn, 0);
    EXPECT_EQ(p.files.question_stream->read_line(74), "#" + q.answers[0] + "\n");
    EXPECT_EQ(shuffle_order(p, p.run.answer_count), first_pass[n - 1]);
    for (AnswerSlot& slot : p.answer_slots) slot.drawn = 0;
  }
}

}  // namespace
}  // namespace kiz
