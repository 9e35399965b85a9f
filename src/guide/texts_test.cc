/*
 * Pins the bytes that the explanation and the example put on the console, and checks that the
 * example sent to a file is a question file the verifier accepts. Each test calls a show function
 * on the fixture's Program and reads the bytes back from the recording console. The layout tests
 * work on those bytes by line or by offset, so they count bytes of code page 437, one for each
 * letter. The last test goes full circle: example, NOM.QST, index, then the question read back
 * through the index.
 */
#include "guide/texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bank/bank_testing.h"
#include "bank/verifier.h"
#include "core/console_testing.h"
#include "terminal/charset.h"
#include "terminal/cp437.h"

namespace kiz {
namespace {

// The order of the members matters: the console takes the address of the clock and the Program
// takes both, so each must be built before the one that uses it.
struct TextsTest : ::testing::Test {
  ManualClock clock;
  RecordingConsole console{&clock};
  Program p{console, clock, 1};
};

// The text after the clearing sequence, cut at every line feed, CRs dropped.
std::vector<std::string> lines_after_clear(const std::string& bytes) {
  // Attributes reset to white on black, then the whole screen erased.
  const std::string clear = "\x1B[0;40;37m\x1B[2J";
  // EXPECT and not ASSERT, because ASSERT needs a function that returns void. A wrong start is
  // reported and the cutting goes on.
  EXPECT_EQ(0u, bytes.find(clear));
  // Starting with one empty line gives one entry more than there are line feeds, so a text that
  // ends in a line feed yields a last, empty entry.
  std::vector<std::string> lines(1);
  for (char c : bytes.substr(clear.size())) {
    if (c == '\r') continue;
    if (c == '\n')
      lines.emplace_back();
    else
      lines.back() += c;
  }
  return lines;
}

TEST_F(TextsTest, ExplanationScreen) {
  show_explanation(p);
  const std::string expected =
      "\x1B[0;40;37m\x1B[2J"
      "Ce programme simple vous permet de tester vos connaissances. Le test se déroule\r\n"
      "sur votre écran. Le temps pour un test est limité en minutes,et de plus le pour\r\n"
      "centage de bonnes réponses et aussi un facteur de succès.                      \n"
      "Ces paramètres peuvent être modifiés par vous, si vous le jugez nécessaire,avec\r\n"
      "les options disponibles qui sont affichées au lancement du programme  KIZ.EXE. \r\n"
      "Ce programme permet à la fois de lancer un test sur un fichier particulier,ren-\r\n"
      "seigné par vous, mais il vous permet aussi de générer le fichier .INX en lien  \r\n"
      "avec votre fichier de questions (détaillé ci-après) pour un bon fonctionnement.\r\n"
      "Nous vous donnons ci-dessous une description rapide pour fabriquer vous même un\r\n"
      "un fichier de questions.                                                       \n"
      "Votre fichier de questions, qui doit être en ASCII,doit porter l'extension .QST\r\n"
      "Le nombre de minutes que vous accordez pour ce fichier de questions, doit être \r\n"
      "notifié avant la première question, et la syntaxe est :  ~35 (pour 35 Minutes).\r\n"
      "Toutes les questions et réponses ne doivent pas dépasser la LONGUEUR MAXI de 75\r\n"
      "caractères.Chaque question doit OBLIGATOIREMENT commencer par 2 points virgules\r\n"
      "notés ';;'. Chaque question ne peut pas avoir plus de 5 réponses.Chaque réponse\r\n"
      "doit commencer par le caractère dièse noté '#'. Pour faciliter la génération de\r\n"
      "votre fichier de questions, la bonne réponse sera toujours placé en première ré\r\n"
      "ponse (Attention: dans le test les réponses sont mélangées). Il n'est pas possi\r\n"
      "ble de fabriquer un fichier .INX si ces règles ne sont pas respectées.         \r\n"
      "\n\n                            Bon courage à Tous.                            \n"
      ""_cp;
  EXPECT_EQ(expected, console.output);
}

TEST_F(TextsTest, ExplanationIsAJustifiedBlockWithoutBanner) {
  show_explanation(p);
  std::vector<std::string> lines = lines_after_clear(console.output);
  // 23 line feeds make 24 entries: 20 rows of text, two blank ones, the closing wish and the empty
  // rest after the last line feed.
  ASSERT_EQ(24u, lines.size());
  // Sizes are in bytes, so 79 holds only while an accented letter takes one byte; the same rows in
  // UTF-8 would be longer.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(79u, lines[i].size()) << "line " << i + 1;
  EXPECT_EQ(0u, lines[0].find("Ce programme"));
  // The blank and colon are part of the search: the explanation itself names KIZ.EXE, but followed
  // by a full stop.
  EXPECT_EQ(std::string::npos, console.output.find("KIZ.EXE :"));
  EXPECT_EQ("", lines[20]);
  EXPECT_EQ("", lines[21]);
  EXPECT_NE(std::string::npos, lines[22].find("Bon courage"));
}

TEST_F(TextsTest, ExampleScreen) {
  show_example(p);
  const std::string expected =
      "\x1B[0;40;37m\x1B[2J"
      "\n KIZ.EXE :  Questionnaire à Réponses Aléatoires. v2.50"
      "\n Aide des options : kiz /A     Explication : kiz /E     Exemple : kiz /X\n"
      "\n\nExemple de fichier ASCII pour fabriquer un questionnaire personnel\r\n"
      "\r\n~35               -------------> Nombre de minutes accordés pour le test\r\n"
      "\r\n;; Comment tourne la planète Terre ?        ----> Exemple de question\r\n"
      "# Dans le sens des aiguilles d'une montre ---> Ici il s'agit de la bonne réponse"
      "# De facon aléatoire de droite à gauche.  ---> Autre réponse (fausse bien sûr)\r\n"
      "# De haut en bas l'hiver uniquement.      ---> Autre réponse (fausse bien sûr)\r\n"
      "# Dans tous les sens, dépendant du vent.  ---> Autre réponse (fausse bien sûr)\r\n"
      "\r\n"
      "Souvenez-vous que:\r\n"
      "                   - Le nombre de minutes (en première ligne) commence\r\n"
      "                     toujours par ~\r\n"
      "                   - Les questions commencent toujours par ;;\r\n"
      "                   - Les réponses commencent toujours par #\r\n"
      "                   - Le nombre de questions maximum est de 70\r\n"
      "                   - Le nombre de réponses maximum par question est de 5\r\n"
      "\r\n"
      ""_cp;
  EXPECT_EQ(expected, console.output);
}

TEST_F(TextsTest, ExampleAnswersFollowOneAnother) {
  show_example(p);
  std::string out = console.output;
  EXPECT_NE(std::string::npos, out.find("\n KIZ.EXE :  Questionnaire"));
  // The good answer fills the 80 columns without a line end; the three
  // others are 78 characters and end their line.
  std::size_t first = out.find("# Dans le sens");
  ASSERT_NE(std::string::npos, first);
  EXPECT_EQ('\n', out[first - 1]);
  std::size_t second = out.find("# De facon");
  // The distance is the row's 80 characters and nothing else; a CR LF after the good answer would
  // make it 82.
  EXPECT_EQ(80u, second - first);
  for (const char* start : {"# De facon", "# De haut", "# Dans tous"}) {
    std::size_t at = out.find(start);
    EXPECT_EQ("\r\n", out.substr(at + 78, 2)) << start;
  }
}

// kiz /X > NOM.QST: the standard output is a file, which gets a question
// file that passes the verifier, without a byte of screen control: in UTF-8
// where the terminal writes UTF-8, in code page 437 elsewhere.
TEST_F(TextsTest, ExampleOnAFileIsAQuestionFileThatPasses) {
  ScratchDir dir;
  // This flag is what turns show_example from the labelled screen to the question file.
  console.output_is_file = true;
  show_example(p);
  // The encoding depends on the locale of the machine running the test, so the expected file asks
  // the same function. The loop below then covers both encodings whatever the locale is.
  EXPECT_EQ(example_question_file(locale_wants_utf8()), console.output);
  for (bool utf8 : {false, true}) {
    SCOPED_TRACE(utf8 ? "UTF-8" : "code page 437");
    const std::string file = example_question_file(utf8);
    // An ASSERT, because the loop reads the byte after each CR: with a line feed as the last byte,
    // that read stays inside the string.
    ASSERT_TRUE(file.ends_with("\r\n"));
    for (std::size_t k = 0; k < file.size(); ++k) {
      // Bytes above 0x7F are negative where char is signed and would fail the comparison with
      // 0x20.
      auto b = static_cast<unsigned char>(file[k]);
      if (b == '\r') {
        EXPECT_EQ('\n', file[k + 1]) << k;
      } else if (b == '\n') {
        EXPECT_EQ('\r', file[k - 1]) << k;
      } else {
        // Apart from CR and LF no control byte may appear, which also rules out ESC and with it
        // any screen sequence.
        EXPECT_GE(b, 0x20) << k;
      }
    }
    // The letter è is the single byte 0x8A in code page 437 and two bytes in UTF-8, so this tells
    // the two files apart.
    EXPECT_NE(std::string::npos, file.find(utf8 ? "planète" : "plan\x8Ate"));

    write_file_bytes("NOM.QST", file);
    RecordingConsole verifier_console(&clock);
    // A console and a Program of their own keep the example's bytes out of the output compared
    // below.
    Program v(verifier_console, clock, 1);
    EXPECT_EQ("\r\n\r\nNOM.INX : 1 question, 35 minutes.\r\n",
              run_with_options(v, {"NOM", "/V"}, build_index).output);
    std::vector<IndexedQuestion> shown = walk_index("NOM.QST", "NOM.INX");
    ASSERT_EQ(1u, shown.size());
    // The expected bytes are code page 437 in both passes, so a UTF-8 file must come out
    // converted. The leading blank is the one that follows ;; in the file.
    EXPECT_EQ(" Comment tourne la plan\x8Ate Terre ?", shown[0].question);
    ASSERT_EQ(4u, shown[0].answers.size());
    // The index keeps the order of the file, with the good answer first.
    EXPECT_EQ(" Dans le sens des aiguilles d'une montre", shown[0].answers[0]);
  }
}

}  // namespace
}  // namespace kiz
