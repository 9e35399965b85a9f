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
      // The CRs before a CR LF are characters of the line, as the run reads
      // it: 72 and two of them make 74.
      {"~25\r\n;;" + std::string(70, 'q') + "\r\r\r\n#a\r\n#b\r\n", QuestionFileFault::kTooLong, 2},
  };
  for (const Case& c : cases) {
    QuestionFileReading r = read_question_file_bytes(c.file);
    EXPECT_EQ(c.fault, r.fault) << c.file;
    EXPECT_EQ(c.line, r.line) << c.file;
  }
}

// With long questions a question takes up to three rows of 70 characters and
// an answer two of 71, all of them within the frame.
TEST(QuestionFileTest, LongQuestionsFitTheirRowsAndTheFrame) {
  const QuestionLayout long_questions{true, 5, 19};
  const std::string words = "mot ";  // 4 characters: 17 words fill a row of 70
  auto text = [&](int n) {
    std::string t;
    for (int k = 0; k < n; ++k) t += words;
    t.pop_back();
    return t;
  };
  struct Case {
    std::string file;
    QuestionFileFault fault;
    int line;
  } cases[] = {
      {dos_lines({"~25", ";;" + text(50), "#" + text(34), "#b", "#c"}), QuestionFileFault::kNone,
       0},
      {dos_lines({"~25", ";;" + text(54), "#a", "#b"}), QuestionFileFault::kTooLong, 2},
      {dos_lines({"~25", ";;Q", "#" + text(37), "#b"}), QuestionFileFault::kTooLong, 3},
      {dos_lines({"~25", "titre " + text(20), ";;Q", "#a", "#b"}), QuestionFileFault::kTooLong, 2},
      // 3 + 2 + 5 × 2 rows: 15, where the frame has 11.
      {dos_lines({"~25", ";;" + text(50), "#" + text(30), "#" + text(30), "#" + text(30),
                  "#" + text(30), "#" + text(30)}),
       QuestionFileFault::kDoesNotFit, 2},
  };
  for (const Case& c : cases) {
    QuestionFileReading r = read_question_file_bytes(c.file, long_questions);
    EXPECT_EQ(c.fault, r.fault) << c.file << r.hint;
    EXPECT_EQ(c.line, r.line) << c.file;
  }
  // Without the setting the first file is refused at its question.
  EXPECT_EQ(QuestionFileFault::kTooLong, read_question_file_bytes(cases[0].file).fault);
  EXPECT_EQ(std::vector<std::string>({"un deux", "trois"}), wrapped_rows("un deux trois", 7));
  EXPECT_EQ(std::vector<std::string>({"abcdefg", "hij k"}), wrapped_rows("abcdefghij k", 7));
}

}  // namespace
}  // namespace kiz
