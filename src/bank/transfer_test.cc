/*
 * Runs imports and exports end to end on real files with short relative names, and checks the exit
 * status, the exact console output and the bytes left on disk. A successful import goes straight
 * on to the verifier, so one run yields both the question file and its index, and reading that
 * index back shows what a candidate would see. Runs within one test share a program, a console and
 * a directory: files left by one run are there for the next, which some tests rely on and others
 * prevent by unlinking.
 */
#include "bank/transfer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bank/bank_testing.h"
#include "bank/verifier.h"
#include "core/console_testing.h"
#include "terminal/cp437.h"

namespace kiz {
namespace {

// Members are built in the order they are declared: the console takes the clock's address and the
// program takes both, so clock, console and p must stay in this order.
struct TransferTest : ::testing::Test {
  ScratchDir dir;
  ManualClock clock;
  RecordingConsole console{&clock};
  Program p{console, clock, 1};

  // import_bank returns 0 without finishing the run, so the verifier follows as it does in the
  // real program. Any other status belongs to a run already finished, and build_index must not be
  // called after it.
  RunResult import(const ImportRequest& r) {
    return run_ending(p, [&] {
      int status = import_bank(p, r);
      return status != 0 ? status : build_index(p);
    });
  }
  // export_bank finishes the run itself on success as well as on refusal, so nothing is chained
  // after it.
  RunResult export_to(const ExportRequest& r) {
    return run_ending(p, [&] { return export_bank(p, r); });
  }
};

// Saved by a French spreadsheet: Windows-1252, ';', CR LF, a header, a
// quoted field with the separator and a line break, and rows that cannot be
// questions of a test.
TEST_F(TransferTest, AWindowsSpreadsheetBecomesAQuestionFileThatPasses) {
  write_file_bytes("banque.csv",
                   "Question;Bonne;Fausse1;Fausse2\r\n"
                   "\xC0 quelle date ?;1789;1792\r\n"
                   "\"Combien co\xFBte; un caf\xE9\r\n\xE0 1,50 \x80 ?\";1,50 \x80;Rien\x85;\r\n"
                   "Seule ?;r\xE9ponse\r\n"
                   "Longue ?;" +
                       std::string(72, 'x') +
                       ";b\r\n"
                       "Wroc\xB3\x61w ?;oui;non\r\n");
  // The teacher's settings, without long questions: a line is one row.
  write_file_bytes("NOM.OPT", "tentatives 0\r\n");
  // The 25 stands for /M and wins over any time of the bank, which is why the closing message has
  // no hint about /Mx.
  RunResult r = import({"banque.csv", "NOM", 25, false});
  EXPECT_EQ(0, r.status);
  // The refused character reaches the console as itself (³ is not in the
  // code page).
  EXPECT_EQ(
      std::string(
          "banque.csv : CSV, Windows-1252\r\n"
          "ligne 5 : refusée : moins de deux réponses\r\n"
          "ligne 6 : refusée : la bonne réponse a 72 caractères, 71 au plus (« "
          "questions-longues oui » dans le .OPT du test la prendrait)\r\n"
          "ligne 7 : refusée : la question a un caractère que l'écran ne montre pas : « "_cp) +
          "³" +
          " » (U+00B3)\r\n"
          "2 questions importées, 3 laissées de côté.\r\n"
          "NOM.QST écrit en UTF-8, 25 minutes.\r\n"
          "\r\n\r\nNOM.INX : 2 questions, 25 minutes.\r\n"
          "ligne 4 : « "_cp +
          "À" + " \xAF sera affich\x82 \xAE A \xAF\r\n",
      r.output);
  EXPECT_EQ(
      "Importé de banque.csv\r\n~25\r\n\r\n"
      ";;À quelle date ?\r\n#1789\r\n#1792\r\n\r\n"
      ";;Combien coûte; un café à 1,50 € ?\r\n#1,50 €\r\n#Rien…\r\n",
      read_file_bytes("NOM.QST"));
  // The index holds what the screen can show: À becomes A, € becomes EUR and … becomes three dots,
  // while û, é and à have code page 437 bytes of their own.
  std::vector<IndexedQuestion> shown = {
      {"A quelle date ?", {"1789", "1792"}},
      {"Combien co\x96te; un caf\x82 \x85 1,50 EUR ?", {"1,50 EUR", "Rien..."}},
  };
  EXPECT_EQ(shown, walk_index("NOM.QST", "NOM.INX"));
}

TEST_F(TransferTest, AnExistingQuestionFileIsReplacedOnlyWhenAsked) {
  // A .txt name says nothing of the format, so the ANSWER: line is what makes this Aiken.
  write_file_bytes("b.txt", "Q ?\nA. oui\nB. non\nANSWER: A\n");
  write_file_bytes("NOM.QST", "le travail de l'auteur");
  RunResult r = import({"b.txt", "NOM", 0, false});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(
      "Erreur : NOM.QST existe déjà : donnez un autre nom, ou ajoutez --remplacer pour "
      "l'écraser.\r\n"_cp,
      r.output);
  EXPECT_EQ("le travail de l'auteur", read_file_bytes("NOM.QST"));

  // Neither the request nor an Aiken bank gives a time here, so the default of 30 minutes applies
  // and the message adds the /Mx hint.
  r = import({"b.txt", "NOM", 0, true});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(
      "b.txt : Aiken, UTF-8\r\n1 question importée.\r\n"
      "NOM.QST écrit en UTF-8, 30 minutes (/Mx pour en donner d'autres).\r\n"
      "\r\n\r\nNOM.INX : 1 question, 30 minutes.\r\n"_cp,
      r.output);
  EXPECT_EQ("Importé de b.txt\r\n~30\r\n\r\n;;Q ?\r\n#oui\r\n#non\r\n", read_file_bytes("NOM.QST"));
}

// Each case stops at a different stage: UTF-16 before the format line is printed, the numeric
// question after its skip message, and the 71 questions at the count check, one above the limit.
// The UTF-16 bytes need their explicit length of 8, or the string would end at the first zero.
TEST_F(TransferTest, BanksThatGiveNoTest) {
  struct Case {
    const char* name;
    std::string bank;
    const char* output;
  } cases[] = {
      {"no question", "Combien ? {#3}\n",
       "b.gift : GIFT, UTF-8\r\nligne 1 : ignorée : question numérique\r\n"
       "Erreur : aucune question à importer de b.gift.\r\n"_cp},
      {"too many",
       [] {
         std::string s;
         for (int k = 0; k < 71; ++k) s += "Q" + std::to_string(k) + " ? {=a ~b}\n\n";
         return s;
       }(),
       "b.gift : GIFT, UTF-8\r\n"
       "Erreur : 71 questions, 70 au plus par test : partagez la banque en plusieurs "
       "fichiers.\r\n"},
      {"UTF-16", std::string("Q\0 \0?\0{\0", 8),
       "Erreur : b.gift est en UTF-16 : enregistrez-le en UTF-8.\r\n"},
  };
  for (const Case& c : cases) {
    write_file_bytes("b.gift", c.bank);
    RunResult r = import({"b.gift", "NOM", 0, false});
    EXPECT_EQ(1, r.status) << c.name;
    EXPECT_EQ(std::string(c.output), r.output) << c.name;
    // Besides proving that a refusal writes nothing, this lets the next case run without replace.
    EXPECT_EQ("<missing>", read_file_bytes("NOM.QST")) << c.name;
  }
}

// Moodle's editor writes [html] for every question; twenty of them, whose
// texts need up to three rows once the markup is gone, come in whole, and
// the importer writes the setting the test then needs.
TEST_F(TransferTest, AMoodleBankOfLongQuestionsImportsWithLongQuestionsOn) {
  std::string gift = "$CATEGORY: $course$/top/Défaut\n\n";
  const std::string filler =
      " que l&#39;on &eacute;tudie en classe de seconde, avec ses d&eacute;finitions";
  for (int k = 1; k <= 20; ++k) {
    std::string n = std::to_string(k);
    gift += "::Q" + n + "::[html]<p dir\\=\"ltr\" style\\=\"text-align\\: left;\">Question " + n +
            " sur la <u>notion</u>" + filler + " et ses exemples\\:<br></p>{\n" +
            "\t=<p>La bonne r&eacute;ponse " + n + filler + "</p>\n" + "\t~<p>Une autre</p>\n" +
            "\t~Une troisi&egrave;me&nbsp;!\n}\n\n";
  }
  // Four rows once read: refused, the others kept.
  gift += "::Long::[html]<p>" + std::string(40, 'x');
  // Once its entities are decoded the filler is 59 characters, so the question comes to 40 + 3 *
  // 59 = 217.
  for (int k = 0; k < 3; ++k) gift += filler;
  gift += "</p>{=a ~b}\n";
  write_file_bytes("moodle.gift", gift);
  // No NOM.OPT exists yet, which is what lets the importer accept long questions and write the
  // setting itself.
  RunResult r = import({"moodle.gift", "NOM", 0, false});
  ASSERT_EQ(0, r.status) << r.output;
  EXPECT_NE(std::string::npos,
            r.output.find("ligne 123 : refusée : la question prend 4 lignes de l'écran, 3 au "
                          "plus\r\n20 questions importées, 1 laissée de côté.\r\n"
                          "NOM.OPT écrit : questions-longues oui, des questions prenant "
                          "plusieurs lignes.\r\n"_cp))
      << r.output;
  EXPECT_EQ(
      "# Écrit par kiz --importer : des questions y prennent plusieurs lignes de "
      "l'écran.\r\nquestions-longues oui\r\n",
      read_file_bytes("NOM.OPT"));
  std::vector<IndexedQuestion> shown = walk_index("NOM.QST", "NOM.INX", kLongShownLine);
  ASSERT_EQ(20u, shown.size());
  // The literal is cut after \x82 because the f that follows is a hex digit and would join the
  // escape.
  EXPECT_EQ(
      "Question 7 sur la notion que l'on \x82tudie en classe de seconde, avec ses "
      "d\x82"
      "finitions et ses exemples:",
      shown[6].question);
  EXPECT_EQ(std::vector<std::string>({"La bonne r\x82ponse 7 que l'on \x82tudie en classe de "
                                      "seconde, avec ses d\x82"
                                      "finitions",
                                      "Une autre", "Une troisi\x8Ame !"}),
            shown[6].answers);
}

// The spreadsheet or document itself, before its text: told by its bytes,
// whatever its name, and never read as text.
TEST_F(TransferTest, OfficeFilesAreRefusedWithHowToSaveThemAsText) {
  const std::string sheet =
      " est un classeur, pas un texte : enregistrez-le en CSV (Fichier > Enregistrer sous, "
      "type CSV, séparateur « ; », encodage UTF-8), puis importez le .csv.\r\n"_cp;
  const std::string document =
      " est un document de traitement de texte, pas un texte : enregistrez-le en texte brut "
      "(Fichier > Enregistrer sous, type Texte .txt, encodage UTF-8), puis importez le .txt.\r\n"_cp;
  // Every byte of a literal, its zeros included.
  auto bytes = []<std::size_t N>(const char(&s)[N]) { return std::string(s, N - 1); };
  // The spreadsheet .ods also contains "opendocument", so only "opendocument.text" may mark a
  // document. Likewise the old .xls holds "Work" in two-byte characters, which shares its first
  // three letters with "WordDoc" and must not match it.
  struct Case {
    const char* name;
    std::string bytes;
    std::string advice;
  } cases[] = {
      {"classeur.ods",
       bytes("PK\x03\x04\x14\0\0\0mimetypeapplication/vnd.oasis.opendocument.spreadsheet"), sheet},
      {"classeur.xlsx", bytes("PK\x03\x04\x14\0\x06\0[Content_Types].xml xl/workbook.xml"), sheet},
      {"banque.txt", bytes("PK\x03\x04\x14\0\x06\0word/document.xml"), document},
      {"vieux.xls", bytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0W\0o\0r\0k\0"), sheet},
  };
  for (const Case& c : cases) {
    write_file_bytes(c.name, c.bytes);
    RunResult r = import({c.name, "NOM", 0, false});
    EXPECT_EQ(1, r.status) << c.name;
    EXPECT_EQ("Erreur : " + std::string(c.name) + c.advice, r.output) << c.name;
    EXPECT_EQ("<missing>", read_file_bytes("NOM.QST")) << c.name;
  }
}

// The exporter reads a question file as /V does: every seed of the
// verifier's fuzzer, and the bundled test, is exported exactly when /V
// passes it.
TEST_F(TransferTest, TheExporterRefusesEveryFileTheVerifierRefuses) {
  std::vector<std::filesystem::path> files = {KIZ_SOURCE_DIR "/examples/ASTRO.QST",
                                              KIZ_SOURCE_DIR "/examples/ASTRO-UTF8.QST"};
  for (const auto& entry :
       std::filesystem::directory_iterator(KIZ_SOURCE_DIR "/fuzz/verifier_seeds"))
    files.push_back(entry.path());
  int passed = 0, refused = 0;
  for (const std::filesystem::path& file : files) {
    // Every file is copied to the same name, so both commands see one base whatever the seed is
    // called.
    write_file_bytes("S.QST", read_file_bytes(file.string()));
    console.output_is_file = true;
    int verified = run_with_options(p, {"S", "/V"}, build_index).status;
    console.output_is_file = false;
    ::unlink("s.gift");
    // The earlier s.gift is unlinked first: without replace, a leftover would make the export fail
    // for a reason unrelated to the verifier.
    RunResult exported = export_to({"S", "s.gift", false});
    EXPECT_EQ(verified == 0, exported.status == 0) << file << "\n" << exported.output;
    EXPECT_EQ(verified == 0, read_file_bytes("s.gift") != "<missing>") << file;
    ++(verified == 0 ? passed : refused);
  }
  // The seeds hold both kinds, or the comparison would prove nothing.
  EXPECT_GE(passed, 2);
  EXPECT_GE(refused, 10);
}

// kiz → GIFT → kiz: the same questions, answers in the same order, the
// same time, for a code page 437 file and a UTF-8 one with GIFT's special
// characters.
TEST_F(TransferTest, RoundTripThroughGiftGivesTheSameTest) {
  // The UTF-8 file must stay last, as the checks after the loop read the a.gift and B.QST of the
  // final pass and expect its 12 minutes.
  const std::string files[] = {
      read_file_bytes(KIZ_SOURCE_DIR "/examples/ASTRO.QST"),
      "Titre\r\n~12\r\n\r\n;;1:2 = {0,5} ~ #x \\ ? l’été…\r\n#=oui\r\n#~non\r\n#a#b\r\n\r\n"
      ";;Où ?\r\n#Là\r\n#Ici\r\n#Ailleurs\r\n#Nulle part\r\n#Partout\r\n",
  };
  for (const std::string& file : files) {
    write_file_bytes("A.QST", file);
    console.output_is_file = true;
    // This run also writes A.INX, which the comparison below needs.
    ASSERT_EQ(0, run_with_options(p, {"A", "/V"}, build_index).status);
    console.output_is_file = false;
    ::unlink("a.gift");
    RunResult out = export_to({"A", "a.gift", false});
    EXPECT_EQ(0, out.status) << out.output;
    ::unlink("B.QST");
    // With 0 minutes requested, the time can only come from the GIFT file, so a lost time would
    // show up as 30.
    RunResult in = import({"a.gift", "B", 0, false});
    EXPECT_EQ(0, in.status) << in.output;
    EXPECT_EQ(walk_index("A.QST", "A.INX"), walk_index("B.QST", "B.INX"));
    EXPECT_EQ(read_file_bytes("A.INX").substr(0, 2), read_file_bytes("B.INX").substr(0, 2));
    // Counting from the source text catches questions dropped alike from both indexes, which
    // comparing them with each other would miss.
    EXPECT_EQ(questions_in(file).size(), walk_index("B.QST", "B.INX").size());
  }
  EXPECT_NE(std::string::npos, read_file_bytes("a.gift").find("// Temps : 12 minutes\n"));
  EXPECT_NE(std::string::npos, read_file_bytes("B.QST").find("~12\r\n"));
}

TEST_F(TransferTest, ExportsNameTheirFormatByTheExtension) {
  // The source is code page 437, where \x82 is é, yet the export must be UTF-8. The first answer
  // is the right one, hence ANSWER: A.
  write_file_bytes("A.QST", dos_lines({"~35", ";;Caf\x82 ?", "#Oui", "#Non"}));
  RunResult r = export_to({"A", "a.txt", false});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("A.QST : 1 question exportée en Aiken dans a.txt.\r\n"_cp, r.output);
  EXPECT_EQ("Café ?\nA. Oui\nB. Non\nANSWER: A\n\n", read_file_bytes("a.txt"));

  r = export_to({"A", "a.txt", false});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(
      "Erreur : a.txt existe déjà : donnez un autre nom, ou ajoutez --remplacer pour "
      "l'écraser.\r\n"_cp,
      r.output);
  // The extension is checked before the question file is opened, so this is refused although A.QST
  // is valid.
  r = export_to({"A", "a.doc", false});
  EXPECT_EQ("Erreur : a.doc : l'extension dit le format, .gift (GIFT) ou .txt (Aiken).\r\n"_cp,
            r.output);
  // A question with a single answer fails verification, and the export sends the user to /V for
  // the reason.
  write_file_bytes("C.QST", dos_lines({"~35", ";;Q", "#seule"}));
  r = export_to({"C", "c.gift", false});
  EXPECT_EQ("Erreur : C.QST ne passe pas la vérification : kiz C /V dit pourquoi.\r\n"_cp,
            r.output);
}

}  // namespace
}  // namespace kiz
