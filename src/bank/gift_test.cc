/*
 * Checks the GIFT reader and writer: well-formed multiple-choice questions, the kinds that are
 * skipped, the formats with markup, and a written test read back. Expected items carry the line
 * their question starts on, so adding or removing a line in a sample shifts the numbers after it.
 */
#include "bank/gift.h"

#include <gtest/gtest.h>

namespace kiz {
namespace {

TEST(GiftTest, MultipleChoiceQuestionsAreRead) {
  const std::string gift =
      "// Un commentaire {=pas une question ~non}\n"
      "$CATEGORY: $course$/Astronomie\n"
      "\n"
      "::Titre 1:: Quelle planète est la plus proche du Soleil ? {=Mercure ~Vénus ~Mars}\n"
      "\n"
      "::Échappements::Que vaut 1\\:2 \\= 0,5 \\~ \\#1 \\{x\\} \\\\ ?{\n"
      "  =\\{un\\} \\= demi#bien vu\n"
      "  ~deux\\~ # raté\n"
      "  ~%-50%trois\n"
      "  ####Retour général\n"
      "}\n"
      "\n"
      "[html]Une question\n"
      "sur plusieurs\n"
      "lignes ? {\n"
      "~non\n"
      "// un commentaire au milieu\n"
      "=oui\n"
      "}\n"
      "\n"
      "Le chat {~court =dort ~mange} sur le tapis.\n";
  QuestionBank bank = read_gift(gift);
  std::vector<BankItem> expected = {
      {4, "Quelle planète est la plus proche du Soleil ?", {"Mercure", "Vénus", "Mars"}},
      {6, "Que vaut 1:2 = 0,5 ~ #1 {x} \\ ?", {"{un} = demi", "deux~", "trois"}},
      {13, "Une question sur plusieurs lignes ?", {"oui", "non"}},
      {21, "Le chat _____ sur le tapis.", {"dort", "court", "mange"}},
  };
  EXPECT_EQ(expected, bank.questions);
  EXPECT_TRUE(bank.skipped.empty());
  EXPECT_EQ(0, bank.minutes);
}

TEST(GiftTest, OtherKindsAreSkippedWithTheirLine) {
  const std::string gift =
      "Vrai ? {T}\n\n"
      "Faux ? {FALSE#non}\n\n"
      "Qui ? {=Hugo =Victor Hugo}\n\n"
      "Combien ? {#3:1}\n\n"
      "Associez {=a -> 1 =b -> 2 =c -> 3}\n\n"
      "Racontez. {}\n\n"
      "Une description sans accolades.\n\n"
      "Lesquels ? {~%50%a ~%50%b ~%-100%c}\n\n"
      "Deux bonnes ? {=a =b ~c}\n\n"
      "Bonne ? {~a ~b}\n\n"
      "Rien ? {du texte}\n\n"
      "// Temps : 25 minutes\n"
      "Ouverte ? {=oui ~non\n\n"
      "Enfin ? {=oui ~non}\n";
  QuestionBank bank = read_gift(gift);
  std::vector<BankItem> questions = {
      {1, "Vrai ?", {"Vrai", "Faux"}},
      {3, "Faux ?", {"Faux", "Vrai"}},
      {26, "Enfin ?", {"oui", "non"}},
  };
  EXPECT_EQ(questions, bank.questions);
  std::vector<SkippedItem> expected = {
      {5, "ignorée : question à réponse courte"},
      {7, "ignorée : question numérique"},
      {9, "ignorée : question d'appariement"},
      {11, "ignorée : question ouverte (texte libre)"},
      {13, "ignorée : description, sans réponses"},
      {15, "ignorée : plusieurs bonnes réponses"},
      {17, "ignorée : plusieurs bonnes réponses"},
      {19, "ignorée : aucune bonne réponse (=)"},
      {21, "ignorée : accolades sans réponse = ni ~"},
      {24, "ignorée : accolade { sans }"},
  };
  EXPECT_EQ(expected, bank.skipped);
  EXPECT_EQ(25, bank.minutes);
}

// As Moodle writes what its editor made: a format tag after the title,
// markup with escaped attributes, references, and answers in the question's
// format unless they name their own.
TEST(GiftTest, PlatformFormatsGiveTheTextACandidateReads) {
  struct Case {
    std::string gift;
    BankItem expected;
  };
  // Covers what is easily lost: the '#' of "&#39;" opens no feedback while "#bien" does,
  // "&lt;b&gt;" ends as a visible "<b>", and an unknown reference stays as written. [plain] on one
  // answer overrides the question's [html]. In Markdown, a lone "*" and the underscores inside a
  // word stay, and the text after the braces follows the question's format too.
  const std::vector<Case> cases = {
      {"::Q1::[html]<p dir\\=\"ltr\" style\\=\"text-align\\: left;\">Le th&eacute;saurus "
       "est \\:<br></p>{\n=<p><u>Nux vomica</u></p>\n~l&#39;arnica&nbsp;!#bien\n~&lt;b&gt; "
       "&amp; &#x263A; &unknown;\n}",
       {1, "Le thésaurus est :", {"Nux vomica", "l'arnica !", "<b> & ☺ &unknown;"}}},
      {"[html]<ul><li>un</li><li>deux</li></ul>{=<b>a</b>b ~[plain]<b>x</b>}",
       {1, "un deux", {"ab", "<b>x</b>"}}},
      {"[moodle]Pourquoi&nbsp;? {=parce&nbsp;que ~non}", {1, "Pourquoi ?", {"parce que", "non"}}},
      {"[markdown]Le **gras** et _l'italique_, 2 * 3 et nom_de_code ? {=*oui* ~__non__}",
       {1, "Le gras et l'italique, 2 * 3 et nom_de_code ?", {"oui", "non"}}},
      {"[markdown]Le chat {=dort ~court} *sur* le tapis.",
       {1, "Le chat _____ sur le tapis.", {"dort", "court"}}},
      {"[plain]<b>&amp;</b> ? {=a ~b}", {1, "<b>&amp;</b> ?", {"a", "b"}}},
      {"::V::[html]<p>La Terre tourne.</p>{TRUE#oui#non}",
       {1, "La Terre tourne.", {"Vrai", "Faux"}}},
  };
  for (const Case& c : cases) {
    QuestionBank bank = read_gift(c.gift);
    // Stops the test before questions[0] is touched on an empty bank; the sample in the message
    // tells which case failed.
    ASSERT_EQ(1u, bank.questions.size()) << c.gift;
    EXPECT_EQ(c.expected, bank.questions[0]) << c.gift;
    EXPECT_TRUE(bank.skipped.empty()) << c.gift;
  }
}

TEST(GiftTest, WrittenTextReadsBack) {
  QuestionBank bank;
  // Answers that start with '=' or '~' or hold a '#' would change the structure if written bare:
  // "=oui" has to come out as a mark followed by an escaped '='.
  bank.questions = {{1, "1:2 = {0,5} ~ #x \\ ?", {"=oui", "~non", "a#b"}}, {2, "Q", {"a", "b"}}};
  std::string text = gift_text(bank, "T.QST", 35);
  EXPECT_EQ(
      "// T.QST exporté par kiz --exporter\n// Temps : 35 minutes\n\n"
      "::Q1:: 1\\:2 \\= \\{0,5\\} \\~ \\#x \\\\ ? {\n=\\=oui\n~\\~non\n~a\\#b\n}\n\n"
      "::Q2:: Q {\n=a\n~b\n}\n",
      text);
  QuestionBank back = read_gift(text);
  ASSERT_EQ(2u, back.questions.size());
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(bank.questions[k].question, back.questions[k].question);
    EXPECT_EQ(bank.questions[k].answers, back.questions[k].answers);
  }
  // The time travels in the second comment line; the first, with the source name, is ignored by
  // the reader.
  EXPECT_EQ(35, back.minutes);
}

}  // namespace
}  // namespace kiz
