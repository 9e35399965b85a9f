/*
 * Checks the Aiken reader and writer on small French texts, comparing the questions, the skipped
 * items with their lines, and the written form, which is then read again.
 */
#include "bank/aiken.h"

#include <gtest/gtest.h>

namespace kiz {
namespace {

TEST(AikenTest, QuestionsWithTheGoodAnswerFirst) {
  const std::string aiken =
      "Quelle est la capitale de l'Australie ?\r\n"
      "A. Sydney\r\n"
      "B) Canberra\r\n"
      "C. Melbourne\r\n"
      "ANSWER: B\r\n"
      "\r\n"
      "Une question\n"
      "sur deux lignes ?\n"
      "A. oui\n"
      "B. non\n"
      "ANSWER: A\n"
      "Sans réponse ?\n"
      "A. a\n"
      "B. b\n"
      "\n"
      "Mauvaise lettre ?\n"
      "A. a\n"
      "B. b\n"
      "ANSWER: D\n"
      "Dernière ?\n"
      "A. x\n"
      "B. y\n"
      "ANSWER: B";
  QuestionBank bank = read_aiken(aiken);
  std::vector<BankItem> expected = {
      {1, "Quelle est la capitale de l'Australie ?", {"Canberra", "Sydney", "Melbourne"}},
      {7, "Une question sur deux lignes ?", {"oui", "non"}},
      {20, "Dernière ?", {"y", "x"}},
  };
  EXPECT_EQ(expected, bank.questions);
  std::vector<SkippedItem> skipped = {{12, "ignorée : pas de ligne ANSWER"},
                                      {16, "ignorée : ANSWER ne nomme aucun choix"}};
  EXPECT_EQ(skipped, bank.skipped);

  EXPECT_EQ(
      "Quelle est la capitale de l'Australie ?\nA. Canberra\nB. Sydney\nC. Melbourne\nANSWER: "
      "A\n\nDernière ?\nA. y\nB. x\nANSWER: A\n\n",
      aiken_text({{expected[0], expected[2]}, {}, 0}));
  QuestionBank back = read_aiken(aiken_text(bank));
  // A differing count must stop the test here, as the loop indexes both banks.
  ASSERT_EQ(bank.questions.size(), back.questions.size());
  for (std::size_t k = 0; k < back.questions.size(); ++k) {
    EXPECT_EQ(bank.questions[k].question, back.questions[k].question);
    EXPECT_EQ(bank.questions[k].answers, back.questions[k].answers);
  }
}

TEST(AikenTest, ChoicesWithoutABlankAfterTheirMark) {
  QuestionBank bank = read_aiken("Moodle ?\nA)Faux\nB)Correct\nC.Autre\nANSWER: B\n");
  std::vector<BankItem> expected = {{1, "Moodle ?", {"Correct", "Faux", "Autre"}}};
  EXPECT_EQ(expected, bank.questions);
}

}  // namespace
}  // namespace kiz
