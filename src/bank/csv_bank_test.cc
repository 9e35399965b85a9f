/*
 * Runs the CSV reader over a table of small texts, each compared with the exact questions, answers
 * and starting lines it must give.
 */
#include "bank/csv_bank.h"

#include <gtest/gtest.h>

namespace kiz {
namespace {

TEST(CsvBankTest, RowsBecomeQuestions) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<BankItem> questions;
  } cases[] = {
      {"semicolons, a header, CR LF",
       "Question;Bonne;Fausse1;Fausse2\r\nO\xC3\xB9 ?;Ici;L\xC3\xA0;\r\n2+2 ?;4;5;6\r\n",
       {{2, "Où ?", {"Ici", "Là"}}, {3, "2+2 ?", {"4", "5", "6"}}}},
      {"commas, no header", "Capitale ?,Paris,Lyon\n", {{1, "Capitale ?", {"Paris", "Lyon"}}}},
      {"commas outnumber a semicolon",
       "a;b ?,oui,non,peut-être\n",
       {{1, "a;b ?", {"oui", "non", "peut-être"}}}},
      {"quoted separator, quote and line breaks",
       "\"Qui a dit \"\"non; jamais\"\" ?\";\"Lui\";\"Elle\r\net lui\"\r\nSuite ?;a;b\r\n",
       {{1, "Qui a dit \"non; jamais\" ?", {"Lui", "Elle et lui"}}, {3, "Suite ?", {"a", "b"}}}},
      {"padding and empty rows", ";;;;\r\nQ ?;a;;b;;\r\n;;;\r\n", {{2, "Q ?", {"a", "b"}}}},
      {"an empty good answer stays, to be told", "Q ?;;b\n", {{1, "Q ?", {"", "b"}}}},
      {"a question named Question is no header past the first row",
       "A ?;a;b\nquestion;a;b\n",
       {{1, "A ?", {"a", "b"}}, {2, "question", {"a", "b"}}}},
  };
  for (const Case& c : cases) {
    QuestionBank bank = read_csv_bank(c.text);
    EXPECT_EQ(c.questions, bank.questions) << c.name;
    EXPECT_TRUE(bank.skipped.empty()) << c.name;
  }
}

}  // namespace
}  // namespace kiz
