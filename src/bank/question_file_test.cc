#include "bank/question_file.h"

#include <gtest/gtest.h>

#include "bank/bank_testing.h"

namespace kiz {
namespace {

TEST(QuestionFileTest, ACleanFileGivesItsIndexAndItsQuestionsAsWritten) {
  const std::string file =
      "~25\r\n\r\n;;« Ève » et l’été ?\r\n#Œuvre\r\n#Non\r\n\r\n;;Deux ?\r\n#a\r\n#b\r\n#c\r\n";
  QuestionFileReading r = read_question_file_bytes(file);
  ASSERT_TRUE(r.ok()) << r.hint;
  EXPECT_EQ(TextEncoding::kUtf8, r.encoding);
  EXPECT_EQ(2, r.index.question_count);
  EXPECT_EQ("25\n", r.index.time_text);
  ASSERT_EQ(2u, r.index.entries.size());
  EXPECT_EQ(7, r.index.entries[0].offset);
  EXPECT_EQ(2, r.index.entries[0].answer_count);
  EXPECT_EQ(3, r.index.entries[1].answer_count);
  std::vector<BankItem> questions = {{3, "« Ève » et l’été ?", {"Œuvre", "Non"}},
                                     {7, "Deux ?", {"a", "b", "c"}}};
  EXPECT_EQ(questions, r.questions);
  std::vector<FoldedWord> folds = {{3, "Ève"}, {4, "Œuvre"}};
  EXPECT_EQ(folds, r.folds);
}

TEST(QuestionFileTest, AFaultNamesItsLine) {
  struct Case {
    std::string file;
    QuestionFileFault fault;
    int line;
  } cases[] = {
      {dos_lines({"~25", ";;Q", "#" + std::string(100, 'x'), "#b"}), QuestionFileFault::kTooLong,
       3},
      {dos_lines({"~25", ";;Q", "texte", "#a", "#b"}), QuestionFileFault::kLineBeforeAnswers, 3},
      {dos_lines({"~25", ";;Q", "#a", "#b", "", "~30"}), QuestionFileFault::kSecondTime, 0},
      {dos_lines({"~25", ";;Q", "#a"}), QuestionFileFault::kAnswerCount, 2},
      {"~25\r\n;;Q\r\n#\xC5\x82\r\n#b\r\n", QuestionFileFault::kUnshown, 3},
      {"~25\r\n;;Q\r\n#r\xE9ponse \xE0 l'\xE9t\xE9\r\n#b\r\n", QuestionFileFault::kLatin1, 0},
  };
  for (const Case& c : cases) {
    QuestionFileReading r = read_question_file_bytes(c.file);
    EXPECT_EQ(c.fault, r.fault) << c.file;
    EXPECT_EQ(c.line, r.line) << c.file;
  }
}

}  // namespace
}  // namespace kiz
