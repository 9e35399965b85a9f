#include "run/question_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

namespace kiz {
namespace {

std::vector<int16_t> file_order(int16_t count) {
  std::vector<int16_t> order(static_cast<std::size_t>(count));
  std::iota(order.begin(), order.end(), int16_t{1});
  return order;
}

TEST(QuestionOrderTest, WithoutTheSettingEveryQuestionInFileOrder) {
  Settings s;
  EXPECT_TRUE(draw_question_order(s, 1234, 20).empty());
  IndexEntry a{10, 2}, b{20, 3};
  std::vector<IndexEntry> entries = entries_in_order({a, b}, {});
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ(10, entries[0].offset);
}

// Each seed its own order of every question, the same again from the same
// seed (a resume draws nothing: it reads the order its file keeps).
TEST(QuestionOrderTest, EachSeedItsOwnOrderOfEveryQuestion) {
  Settings s;
  s.random_question_order = true;
  std::vector<int16_t> first = draw_question_order(s, 100, 20);
  std::vector<int16_t> second = draw_question_order(s, 101, 20);
  EXPECT_EQ(first, draw_question_order(s, 100, 20));
  EXPECT_NE(first, second);
  for (const std::vector<int16_t>& order : {first, second}) {
    EXPECT_NE(file_order(20), order);
    std::vector<int16_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(file_order(20), sorted);
    EXPECT_TRUE(sound_question_order(order, 20, 20));
  }
  // Over many seeds every question comes first now and then.
  std::vector<int> firsts(21, 0);
  for (uint32_t seed = 0; seed < 2000; ++seed) ++firsts[draw_question_order(s, seed, 20)[0]];
  for (int n = 1; n <= 20; ++n) EXPECT_GT(firsts[n], 40) << n;
}

TEST(QuestionOrderTest, AnOrderIsKeptAsTextAndCheckedBack) {
  std::vector<int16_t> order{3, 1, 2};
  EXPECT_EQ("3,1,2", order_text(order));
  EXPECT_EQ(order, parse_order("3,1,2"));
  for (const char* bad : {"3,,1", "3,1,", ",3", "a,1", "-1,2", "100,1"})
    EXPECT_FALSE(parse_order(bad)) << bad;
  struct {
    std::vector<int16_t> order;
    int16_t questions, count;
    bool sound;
  } cases[] = {
      {{}, 4, 4, true},         {{3, 1, 2}, 3, 3, true},  {{3, 1, 3}, 3, 3, false},
      {{3, 1, 0}, 3, 3, false}, {{4, 1, 2}, 3, 3, false}, {{2, 1}, 3, 3, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.sound, sound_question_order(c.order, c.questions, c.count)) << order_text(c.order);
}

TEST(QuestionOrderTest, AnswersGoBackToTheFileOrder) {
  std::vector<JournalAnswer> shown{{1, false}, {2, true}, {0, false}};
  std::vector<JournalAnswer> in_file = answers_by_file_order(shown, {3, 1, 2}, 3);
  ASSERT_EQ(3u, in_file.size());
  EXPECT_EQ(2, in_file[0].choice);
  EXPECT_TRUE(in_file[0].doubtful);
  EXPECT_EQ(0, in_file[1].choice);
  EXPECT_EQ(1, in_file[2].choice);
  // Two questions drawn of five: the journal marks the three others.
  EXPECT_EQ("- 1 - 2? -", answers_field(answers_by_file_order({{2, true}, {1, false}}, {4, 2}, 5)));
}

// A draw of N: N questions of the file, each once, in file order unless the
// attempt has its own order too; all of them is no draw.
TEST(QuestionOrderTest, ADrawOfNQuestions) {
  Settings s;
  s.drawn_questions = 5;
  std::vector<int16_t> drawn = draw_question_order(s, 100, 20);
  ASSERT_EQ(5u, drawn.size());
  EXPECT_TRUE(std::is_sorted(drawn.begin(), drawn.end()));
  EXPECT_TRUE(sound_question_order(drawn, 5, 20));
  EXPECT_NE(drawn, draw_question_order(s, 101, 20));
  s.random_question_order = true;
  std::vector<int16_t> shuffled = draw_question_order(s, 100, 20);
  std::vector<int16_t> sorted = shuffled;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(drawn, sorted);  // the same questions, in another order
  EXPECT_NE(drawn, shuffled);
  s.random_question_order = false;
  s.drawn_questions = 20;
  EXPECT_TRUE(draw_question_order(s, 100, 20).empty());
}

}  // namespace
}  // namespace kiz
