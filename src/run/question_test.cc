/*
 * Checks the question screen and the shuffle with scripted keys, files on disk and a fixed seed.
 * The fixture's load writes and opens the question and answer files and seeds the generator, and
 * review adds the state of a return visit; a test then queues keys, runs show_question and
 * compares the terminal bytes, the answer file and the tally. The shuffle tests compare
 * shuffle_order with a second working of the draw rule, down to the generator's final state.
 */
#include "run/question.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/console_testing.h"
#include "core/exit.h"
#include "terminal/cp437.h"

namespace kiz {
namespace {

// The draw rule worked from the generator's definition alone: the file
// numbers in display order, and the generator's state once they are drawn.
struct Reference {
  std::vector<int16_t> order;
  uint32_t x;
};
Reference reference_shuffle(uint32_t seed, int n) {
  Reference r{{}, seed};
  while (static_cast<int>(r.order.size()) < n) {
    r.x = r.x * 214013u + 2531011u;
    // Bits 16 to 30 make a value of 0 to 32767, and its last decimal digit is the draw: 18467
    // gives 7.
    int d = static_cast<int>((r.x >> 16) & 0x7FFF) % 10;
    bool taken = false;
    for (int16_t e : r.order) taken = taken || e == d;
    // A 0, a number above n or a repeat is refused, yet it has used up a step of the generator.
    // The digit never exceeds 9, so an n above 9 would loop for ever.
    if (d != 0 && d <= n && !taken) r.order.push_back(static_cast<int16_t>(d));
  }
  return r;
}

const char* const kThreeAnswers = ";;Quelle ville ?\r\n#Paris\r\n#Lyon\r\n#Nice\r\n";
const char* const kFiveAnswers =
    ";;Quelle ville ?\r\n#Paris\r\n#Lyon\r\n#Nice\r\n#Lille\r\n#Brest\r\n";
// With this seed three answers come out as 3, 2, 1: the good one under C.
constexpr uint32_t kSeedGoodUnderC = 5;

// The order of the members matters: console takes the address of clock and p refers to both, so
// they are built before p and outlive it. dir comes first and so goes last, after p and its
// streams.
struct QuestionTest : ::testing::Test {
  ScratchDir dir;
  ManualClock clock;
  RecordingConsole console{&clock};
  Program p{console, clock, 7};

  // The question file as the driver leaves it: question line read, stream at
  // the first answer. The answer file holds `records` and is read-write.
  void load(const char* question_file, int16_t answer_count, const std::string& records = "") {
    write_file_bytes("Q.QST", question_file);
    write_file_bytes("A.ASW", records);
    p.files.question_stream = TextStream::open("Q.QST", TextStream::Mode::kRead);
    p.files.answer_stream = TextStream::open("A.ASW", TextStream::Mode::kReadWrite);
    ASSERT_TRUE(p.files.question_stream && p.files.answer_stream);
    p.files.answer_stream->seek(static_cast<int32_t>(records.size()));
    p.run.line_buffer = p.files.question_stream->read_line(74).value();
    p.run.answer_count = answer_count;
    p.run.question_count = 3;
    // Each shuffle moves the generator on, so seeding here gives each case with three answers the
    // order 3, 2, 1 again. The first value, 54, gives 4 and is refused for three answers; the
    // next, 28693, gives 3, the answer shown under A.
    p.random.seed(kSeedGoodUnderC);
  }

  // The screen shows question_number plus one, so question 2 is set up with 1 and appears as 2/3.
  void review(int16_t question) {
    p.tally.review_mode = 1;
    p.run.chosen_question = question;
    p.tally.question_number = static_cast<int16_t>(question - 1);
  }
};

TEST_F(QuestionTest, ScreenAnsweredChangedMarkedAndUnmarked) {
  load(kThreeAnswers, 3);
  console.keys("ac\x1B\x1B\x1B\r");
  EXPECT_EQ(QuestionEnd::kAnswered, show_question(p));
  const std::string& out = console.output;
  EXPECT_EQ(0u, out.find("\x1B[5;6H Question No : 1/3 "
                         "\x1B[8;4HQuelle ville ?\n"
                         "\x1B[11;5HA )\x1B[11;10HNice\n"
                         "\x1B[12;5HB )\x1B[12;10HLyon\n"
                         "\x1B[13;5HC )\x1B[13;10HParis\n"
                         "\x1B[24;15HTouche ESC pour pointer une question difficile     "
                         "\x1B[20;1H\xDA"));
  for (const char* letter : {"\x1B[21;2H A ", "\x1B[21;9H B ", "\x1B[21;16H C "})
    EXPECT_NE(std::string::npos, out.find(letter)) << letter;
  EXPECT_EQ(std::string::npos, out.find("\x1B[21;23H"));  // no fourth box

  // The marks of A, then the boxes drawn afresh and the marks of C.
  std::string mark_a = "\x1B[21;2H\x10\x1B[21;4H\x11";
  // The boxes start 7 columns apart, at 2, 9 and 16. The two marks overwrite the blanks on either
  // side of the letter, at columns 16 and 18 for C.
  std::string mark_c = "\x1B[21;16H\x10\x1B[21;18H\x11";
  ASSERT_NE(std::string::npos, out.find(mark_a));
  EXPECT_LT(out.find(mark_a), out.find(mark_c));
  std::string marked = "\x1B[5;3H\x10\x10\x10";
  std::string unmarked = std::string("\x1B[5;3H") + "───"_cp;
  std::size_t first_mark = out.find(marked, out.find(mark_c));
  ASSERT_NE(std::string::npos, first_mark);
  // The 8 bytes between are those of ESC [24;78H, the cursor move made before waiting for a key.
  EXPECT_EQ(first_mark + marked.size() + 8, out.find(unmarked)) << "one key wait between";
  EXPECT_NE(std::string::npos, out.find(marked, out.find(unmarked)));
  EXPECT_EQ(out.size() - 14, out.rfind("\x1B[0;40;37m\x1B[2J"));

  // The stream is still open here, so the record must have reached the file before show_question
  // returned.
  EXPECT_EQ("CM\r\n", read_file_bytes("A.ASW"));
  EXPECT_EQ(1, p.tally.good_count);
  EXPECT_EQ(1, p.tally.question_number);
  for (const AnswerSlot& slot : p.answer_slots) {
    EXPECT_EQ(0, slot.drawn);
    EXPECT_TRUE(slot.text.empty());
  }
}

struct KeysCase {
  const char* keys;
  const char* record;
  int16_t good_count;
};

// Choosing C adds one to the count at once and leaving it takes that one back, so cac and CC count
// one and aCa none.
TEST_F(QuestionTest, LettersCountTheGoodAnswerOnce) {
  // Three answers, the good one under C.
  const KeysCase cases[] = {
      {"cac\r", "C \r\n", 1},        {"ab\r", "B \r\n", 0},
      {"CC\r", "C \r\n", 1},         {"aCa\r", "A \r\n", 0},
      {"\r", "* \r\n", 0},           {"\x1B\r", "* \r\n", 0},  // a mark alone is not kept
      {"a\x1B\x1B\r", "A \r\n", 0},  {"b\x1B\r", "BM\r\n", 0},
      {"dDzZ@`\x0A\r", "* \r\n", 0},
  };
  for (const KeysCase& c : cases) {
    SCOPED_TRACE(c.keys);
    load(kThreeAnswers, 3);
    p.tally.good_count = 2;  // two earlier questions answered well
    console.keys(c.keys);
    EXPECT_EQ(QuestionEnd::kAnswered, show_question(p));
    EXPECT_EQ(c.record, read_file_bytes("A.ASW"));
    EXPECT_EQ(2 + c.good_count, p.tally.good_count);
    EXPECT_TRUE(console.script_done());
  }
}

TEST_F(QuestionTest, DiagnosticLinesAndSinglePrecisionScore) {
  load(kThreeAnswers, 3);
  p.settings.diagnostic_mode = 1;
  console.keys("c\r");
  EXPECT_EQ(QuestionEnd::kAnswered, show_question(p));
  const std::string& out = console.output;
  EXPECT_NE(std::string::npos, out.find("\x1B[1;1H*** Tot Rep. 3"));
  EXPECT_NE(std::string::npos, out.find("\x1B[1;17H*** B. Rep. C)"));
  EXPECT_NE(std::string::npos, out.find("\x1B[1;32H*** Choix C\x1B[1;45H*** B. Rep 1 : (33 %)"));
  char shown[16];
  std::snprintf(shown, sizeof shown, "%.7g", p.tally.score_percent);
  EXPECT_STREQ("33.33333", shown);
  EXPECT_FLOAT_EQ(33.33333f, p.tally.score_percent);
}

// A score shown without decimals rounds its halves up, as the results
// screen shows it: 1 and 5 good answers of 8 are 12.5 and 62.5.
TEST_F(QuestionTest, DiagnosticScoreRoundsHalvesUp) {
  // Both scores have an even whole part, so rounding halves to even, as printf commonly does,
  // would show 12 and 62 and fail the test.
  const struct {
    int16_t good_before;
    const char* shown;
  } cases[] = {{0, "*** B. Rep 1 : (13 %)"}, {4, "*** B. Rep 5 : (63 %)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    load(kThreeAnswers, 3);
    p.run.question_count = 8;
    p.settings.diagnostic_mode = 1;
    p.tally.good_count = c.good_before;
    console.take_output();
    console.keys("c\r");
    EXPECT_EQ(QuestionEnd::kAnswered, show_question(p));
    EXPECT_NE(std::string::npos, console.output.find(std::string("\x1B[1;45H") + c.shown));
    p.files.question_stream.reset();
    p.files.answer_stream.reset();
  }
}

// With n answers only the first n letters, in either case, are taken: F is refused for five, B for
// one, and even A when there is none.
TEST_F(QuestionTest, OnlyTheLettersOfTheAnswersAreTaken) {
  struct Case {
    const char* file;
    int16_t answers;
    const char* keys;
    const char* record;
  };
  const Case cases[] = {
      {kFiveAnswers, 5, "Ff1 \x09\x0A\x7F\x82\r", "* \r\n"},
      {kFiveAnswers, 5, "d\r", "D \r\n"},
      {kFiveAnswers, 5, "e\r", "E \r\n"},
      {";;Seule ?\r\n#Oui\r\n", 1, "Bb\r", "* \r\n"},
      {";;Seule ?\r\n#Oui\r\n", 1, "Bba\r", "A \r\n"},
      {";;Aucune ?\r\n", 0, "aA\x1B\r", "* \r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    load(c.file, c.answers);
    console.take_output();
    console.keys(c.keys);
    p.tally.good_count = 0;
    EXPECT_EQ(QuestionEnd::kAnswered, show_question(p));
    EXPECT_EQ(c.record, read_file_bytes("A.ASW"));
    EXPECT_TRUE(console.script_done());
    p.files.question_stream.reset();
    p.files.answer_stream.reset();
  }
}

// F7 to F10 send 0 then 65 to 68, the codes of A to D: the scan code of a
// key without a character must not pick an answer.
TEST_F(QuestionTest, FunctionAndCursorKeysPickNoAnswer) {
  load(kFiveAnswers, 5);
  // B is chosen first, so a scan code taken for a letter would show in the record as A or D. Five
  // answers are loaded to make D a valid letter.
  console.key('b').key(kKeyExtended).key(65).key(kKeyExtended).key(68);  // b, F7, F10
  console.key(kKeyExtended).key(72).key(kKeyEnter);                      // up arrow
  EXPECT_EQ(QuestionEnd::kAnswered, show_question(p));
  EXPECT_EQ("B \r\n", read_file_bytes("A.ASW"));
  EXPECT_TRUE(console.script_done());
}

TEST_F(QuestionTest, OneAnswerStandsUnderAAndIsTheGoodOne) {
  load(";;Seule ?\r\n#Oui\r\n", 1);
  console.keys("a\r");
  EXPECT_EQ(QuestionEnd::kAnswered, show_question(p));
  EXPECT_NE(std::string::npos, console.output.find("\x1B[11;5HA )\x1B[11;10HOui\n"));
  EXPECT_EQ(std::string::npos, console.output.find("\x1B[21;9H"));
  EXPECT_EQ(1, p.tally.good_count);
}

TEST_F(QuestionTest, AnswerLineMissingAtTheEndOfTheFileShowsEmpty) {
  // The file has two answers for a count of three, and Lyon has no line end. With the order 3, 2,
  // 1 the row of A stays empty, and Lyon is printed without the line feed that Paris keeps.
  load(";;Quelle ville ?\r\n#Paris\r\n#Lyon", 3);
  console.keys("\r");
  EXPECT_EQ(QuestionEnd::kAnswered, show_question(p));
  // Answer 3 comes first with this seed; the file has none.
  EXPECT_NE(std::string::npos, console.output.find("\x1B[11;5HA )\x1B[11;10H\x1B[12;5HB )"
                                                   "\x1B[12;10HLyon\x1B[13;5HC )"
                                                   "\x1B[13;10HParis\n"));
}

TEST_F(QuestionTest, FileTextCannotActOnTheTerminal) {
  load(";;Qui\x1B[2J ?\r\n#A\x1B]0;x\x07\r\n#B\r\n#C\r\n", 3);
  console.keys("\r");
  EXPECT_EQ(QuestionEnd::kAnswered, show_question(p));
  EXPECT_NE(std::string::npos, console.output.find("\x1B[8;4HQui?[2J ?\n"));
  EXPECT_NE(std::string::npos, console.output.find("A?]0;x?\n"));
  EXPECT_EQ(std::string::npos, console.output.find("\x1B]"));
}

struct ReviewCase {
  const char* record;  // question 2's record before the visit
  const char* keys;
  const char* rewritten;
  int16_t good_change;
};

// A review applies differences to the count: C changed to A takes one off, B to C adds one, and an
// untouched C adds nothing. Unlike a first pass, it keeps the mark of a blank, as the case ending
// in *M shows.
TEST_F(QuestionTest, ReviewRestoresAndRewritesTheRecordInPlace) {
  // Three answers, the good one under C.
  const ReviewCase cases[] = {
      {"BM", "\r", "BM", 0},  {"BM", "\x1B\r", "B ", 0}, {"* ", "\x1B\r", "*M", 0},
      {"* ", "\r", "* ", 0},  {"C ", "a\r", "A ", -1},   {"C ", "ac\r", "C ", 0},
      {"B ", "c\r", "C ", 1}, {"CM", "\r", "CM", 0},
  };
  for (const ReviewCase& c : cases) {
    SCOPED_TRACE(std::string(c.record) + " " + c.keys);
    // Records take 4 bytes, so question 2's starts at byte 4 of 12. load leaves the stream at byte
    // 12, so the review has to move to its place itself.
    std::string before = std::string("A \r\n") + c.record + "\r\n* \r\n";
    load(kThreeAnswers, 3, before);
    review(2);
    int16_t counted_before = c.record[0] == 'C' ? 1 : 0;
    p.tally.good_count = static_cast<int16_t>(1 + counted_before);
    console.take_output();
    console.keys(c.keys);
    EXPECT_EQ(QuestionEnd::kAnswered, show_question(p));
    EXPECT_EQ(std::string("A \r\n") + c.rewritten + "\r\n* \r\n", read_file_bytes("A.ASW"));
    EXPECT_EQ(1 + counted_before + c.good_change, p.tally.good_count);
    EXPECT_EQ(0, p.tally.review_mode);
    EXPECT_NE(std::string::npos, console.output.find(" Question No : 2/3 "));
    p.files.question_stream.reset();
    p.files.answer_stream.reset();
  }
}

TEST_F(QuestionTest, ReviewShowsTheRecordedLetterAndMark) {
  load(kThreeAnswers, 3, "A \r\nBM\r\n* \r\n");
  review(2);
  console.keys("\r");
  EXPECT_EQ(QuestionEnd::kAnswered, show_question(p));
  const std::string& out = console.output;
  std::size_t boxes_end = out.rfind(" C ");
  // Only Enter is pressed, so these marks come from the record: B chosen, then the doubt mark,
  // straight after the 3 characters of the last box.
  EXPECT_EQ(boxes_end + 3,
            out.find("\x1B[21;9H\x10\x1B[21;11H\x11\x1B[5;3H\x10\x10\x10\x1B[24;78H"));
}

TEST_F(QuestionTest, TimeOutKeepsTheScoreAndWritesNoRecord) {
  load(kThreeAnswers, 3);
  p.settings.confirm_at_end = 0;
  p.settings.use_score_table = 0;
  p.run.minutes_left = 0;
  p.countdown.seconds_left = 1;
  // C is counted when its key arrives, not at Enter; the pause of 3 then outlasts the one second
  // left, hence a score of 1 and an empty answer file.
  console.keys("c").pause(3);
  EXPECT_EQ(QuestionEnd::kTimeUp, show_question(p));
  EXPECT_EQ(1, p.tally.good_count);
  EXPECT_EQ("", read_file_bytes("A.ASW"));
}

TEST(ShuffleTest, GeneratorStartsAsTheKnownSequence) {
  Random r;
  r.seed(1);
  EXPECT_EQ(41, r.next());
  EXPECT_EQ(18467, r.next());
  EXPECT_EQ(6334, r.next());
}

TEST(ShuffleTest, OrderAndValuesConsumedFollowTheDrawRule) {
  ManualClock clock;
  RecordingConsole console{&clock};
  Program p{console, clock, 1};
  p.random.seed(1);
  std::array<int16_t, 5> order = shuffle_order(p, 5);
  // The values 41, 18467 and 6334 give 1, 7 and 4; the 7 is above 5 and refused, so 1 and 4 lead
  // the order.
  EXPECT_EQ((std::array<int16_t, 5>{1, 4, 2, 5, 3}), order);

  for (uint32_t seed : {0u, 1u, 2u, 3u, 5u, 1234u, 65535u}) {
    for (int16_t n = 0; n <= 5; ++n) {
      SCOPED_TRACE(std::to_string(seed) + " " + std::to_string(n));
      // A number still flagged counts as taken. With all five flagged by the shuffle before, a
      // shuffle of one or more answers could never finish.
      for (AnswerSlot& slot : p.answer_slots) slot.drawn = 0;
      p.random.seed(seed);
      Reference want = reference_shuffle(seed, n);
      std::array<int16_t, 5> got = shuffle_order(p, n);
      EXPECT_EQ(want.order, std::vector<int16_t>(got.begin(), got.begin() + n));
      // recall_question depends on this: the right order reached with another number of draws
      // would change the orders of the questions that follow.
      EXPECT_EQ(want.x, p.random.x);
      for (int k = 0; k < 5; ++k) EXPECT_EQ(k < n ? 1 : 0, p.answer_slots[k].drawn);
    }
  }
}

TEST(ShuffleTest, MoreAnswersThanSlotsStopsAtFive) {
  ManualClock clock;
  RecordingConsole console{&clock};
  Program p{console, clock, 1};
  p.random.seed(3);
  std::array<int16_t, 5> got = shuffle_order(p, 9);
  std::array<int16_t, 5> sorted = got;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ((std::array<int16_t, 5>{1, 2, 3, 4, 5}), sorted);
}

}  // namespace
}  // namespace kiz
