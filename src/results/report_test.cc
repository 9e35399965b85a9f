#include "results/report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bank/verifier.h"
#include "core/console_testing.h"
#include "core/settings.h"
#include "results/journal.h"
#include "terminal/cp437.h"

namespace kiz {
namespace {

// Five questions with 3, 2, 4, 2 and 5 answers, the good one first, in
// code page 437 like every question file.
struct Question {
  std::string text;
  std::vector<std::string> answers;
};
// Made by a function that is not constexpr: clang 14 tries a namespace-scope
// vector of _cp texts as a constant first, and crashes (exit 139) printing
// them in the note that says why it is not one.
std::vector<Question> five_questions() {
  return {
      {"Quelle est la capitale de l'Australie ?", {"Canberra", "Sydney", "Melbourne"}},
      {"Combien font 2 + 2 ?", {"4", "5"}},
      {"Quel astronome a le premier mesuré la vitesse de la lumière ?"_cp,
       {"Roemer", "Galilée"_cp, "Fizeau", "Cassini"}},
      {"La Terre tourne-t-elle autour du Soleil ?", {"Oui", "Non"}},
      {"Combien de planètes compte le système solaire ?"_cp, {"8", "9", "7", "10", "12"}},
  };
}
const std::vector<Question> kQuestions = five_questions();

// The question file as an author writes it, and its index as /V builds it.
void write_test(const std::string& base, const std::vector<Question>& questions) {
  std::string text = "~10\r\n";
  for (const Question& q : questions) {
    text += "\r\n;;" + q.text + "\r\n";
    for (const std::string& a : q.answers) text += "#" + a + "\r\n";
  }
  write_file_bytes(base + ".QST", text);
  ManualClock clock;
  RecordingConsole console(&clock);
  Program p(console, clock, 1);
  name_files(p.files, base, 1);
  ASSERT_EQ(0, build_index(p));
}

std::string attempt(const std::string& user, const std::string& outcome, int questions, int good,
                    int score, const std::string& verdict, const std::string& name,
                    const std::string& answers) {
  return "2026-12-24T09:00:00+01:00;2026-12-24T09:10:00+01:00;" + user + ";salle-b;pts/1;1234;" +
         outcome + ";" + std::to_string(questions) + ";" + std::to_string(good) + ";" +
         std::to_string(score) + ";80;" + verdict + ";" + name + ";" + answers + "\r\n";
}

// Ten attempts that count, worked out by hand (pass mark 80):
//   scores 20 20 40 | 60 60 60 60 | 80 80 80: the lower 27 % are the three
//   first, the upper 27 % the three last (round(2.7) = 3 in each group);
//   mean 56, median 60, 3 passed (30 %); bins 20-29: 2, 40-49: 1,
//   60-69: 4, 80-89: 3, bars 25, 13 (12.5 up), 50 and 38 (37.5 up).
//   Q1 chosen 3/5/1, 1 blank: facility 30 %, D (3 - 0) / 3 = 1,00, answer 2
//      beats the good one.
//   Q2 chosen 7/3: facility 70 %, D 1,00, nothing to say.
//   Q3 chosen 1/4/2/2, 1 blank, 4 doubtful: facility 10 %, D (0 - 1) / 3 =
//      -0,33: three rivals, negative D, too hard, doubtful for 40 %.
//   Q4 chosen 10/0: facility 100 %, D 0,00, too easy.
//   Q5 chosen 7/0/1/1/0, 1 blank, 1 doubtful: facility 70 %, D 1,00.
// Besides: one interrupted run, two lines of another version (four
// questions; an answer 3 to a question of two), two damaged lines, and the
// header, which is not a line of its own.
std::string fixture_journal() {
  return std::string(kJournalHeader) + "\r\n" +
         attempt("ali", "temps", 5, 1, 20, "echoue", "", "2 2 3 1 0") +
         attempt("bea", "confirme", 5, 1, 20, "echoue", "", "3 2 2? 1 4") +
         attempt("ali", "confirme", 5, 2, 40, "echoue", "", "0 2 1? 1 3") +
         attempt("hugo", "interrompu", 5, 1, 20, "", "", "1 0 0 0 0") +
         attempt("chloe", "confirme", 5, 3, 60, "echoue", "", "2 1 2? 1 1") +
         attempt("dan", "temps", 5, 3, 60, "echoue", "", "2 1 4 1 1") +
         "ceci n'est pas une ligne du journal\r\n" +
         attempt("eve", "confirme", 5, 3, 60, "echoue", "", "2? 1 2 1 1") +
         attempt("bea", "confirme", 5, 3, 60, "echoue", "", "2 1 0 1 1") +
         attempt("ali", "confirme", 4, 4, 100, "reussi", "Ali", "1 1 1 1") +
         attempt("fred", "confirme", 5, 4, 80, "reussi", "Frédéric", "1 1 2? 1 1") +
         attempt("gus", "confirme", 5, 4, 80, "reussi", "\"Gus; le grand\"", "1 1 3 1 1") +
         attempt("ivan", "confirme", 5, 4, 80, "reussi", "", "1 3 1 1 1") +
         attempt("zoe", "confirme", 5, 9, 80, "reussi", "", "1 1 1 1 1") +
         attempt("chloe", "confirme", 5, 4, 80, "reussi", "", "1 1 4 1 1?");
}

struct ReportTest : ::testing::Test {
  ScratchDir dir;
  void SetUp() override {
    write_test("ASTRO", kQuestions);
    write_file_bytes("ASTRO-resultats.csv", fixture_journal());
  }

  struct Printed {
    int status;
    std::string out;
    std::string errors;
  };
  Printed print(const std::string& base, bool csv, bool utf8 = true) {
    std::FILE* out = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    int status = print_report(base, csv, ReportOutput{out, errors, utf8});
    Printed p{status, contents(out), contents(errors)};
    std::fclose(out);
    std::fclose(errors);
    return p;
  }
  static std::string contents(std::FILE* f) {
    std::rewind(f);
    std::string s;
    for (int c; (c = std::getc(f)) != EOF;) s.push_back(static_cast<char>(c));
    return s;
  }
};

std::string bar(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "█";
  return s;
}

TEST_F(ReportTest, TheFixtureAsWorkedOutByHand) {
  Printed p = print("ASTRO", false);
  EXPECT_EQ(0, p.status);
  EXPECT_EQ("", p.errors);
  std::string expected =
      "Rapport du test ASTRO : 5 questions\n"
      "Journal ASTRO-resultats.csv : 15 lignes\n"
      "\n"
      "Tentatives analysées : 10 (8 confirmées par le candidat, 2 arrêtées par le temps)\n"
      "1 tentative interrompue\n"
      "2 lignes d'une autre version du test\n"
      "2 lignes illisibles ignorées\n"
      "Utilisateurs distincts : 9\n"
      "Réussite : 3 sur 10, soit 30 %\n"
      "Scores : moyenne 56 ; médiane 60 ; minimum 20 ; maximum 80\n"
      "\n"
      "Répartition des scores\n"
      "    0-9   │ 0\n"
      "   10-19  │ 0\n"
      "   20-29  │" +
      bar(25) +
      " 2\n"
      "   30-39  │ 0\n"
      "   40-49  │" +
      bar(13) +
      " 1\n"
      "   50-59  │ 0\n"
      "   60-69  │" +
      bar(50) +
      " 4\n"
      "   70-79  │ 0\n"
      "   80-89  │" +
      bar(38) +
      " 3\n"
      "   90-100 │ 0\n"
      "\n"
      "Questions (facilité : part des bonnes réponses ; D : discrimination,\n"
      "calculée à partir de 10 tentatives)\n"
      "N°  Question                                 Facilité     D Douteuse Sans rép.\n"
      " 1  Quelle est la capitale de l'Australie ?      30 %  1,00     10 %      10 %\n"
      "    choix :  1) 3  2) 5  3) 1\n"
      "    à revoir : la réponse 2 est plus choisie que la bonne\n"
      " 2  Combien font 2 + 2 ?                         70 %  1,00      0 %       0 %\n"
      "    choix :  1) 7  2) 3\n"
      " 3  Quel astronome a le premier mesuré la vi     10 % -0,33     40 %      10 %\n"
      "    choix :  1) 1  2) 4  3) 2  4) 2\n"
      "    à revoir : les réponses 2, 3 et 4 sont plus choisies que la bonne\n"
      "               discrimination négative\n"
      "               trop difficile : moins de 20 % de bonnes réponses\n"
      "               marquée douteuse par plus de 30 % des candidats\n"
      " 4  La Terre tourne-t-elle autour du Soleil     100 %  0,00      0 %       0 %\n"
      "    choix :  1) 10  2) 0\n"
      "    à revoir : trop facile : plus de 95 % de bonnes réponses\n"
      " 5  Combien de planètes compte le système so     70 %  1,00     10 %      10 %\n"
      "    choix :  1) 7  2) 0  3) 1  4) 1  5) 0\n";
  EXPECT_EQ(expected, p.out);
}

TEST_F(ReportTest, TheQuestionTableAsCsv) {
  Printed p = print("ASTRO", true);
  EXPECT_EQ(0, p.status);
  EXPECT_EQ(
      "question;texte;facilite;discrimination;douteuses;sans_reponse;choix1;choix2;choix3;choix4;"
      "choix5\r\n"
      "1;Quelle est la capitale de l'Australie ?;30;1,00;10;10;3;5;1;;\r\n"
      "2;Combien font 2 + 2 ?;70;1,00;0;0;7;3;;;\r\n"
      "3;Quel astronome a le premier mesuré la vitesse de la lumière ?;10;-0,33;40;10;1;4;2;2;\r\n"
      "4;La Terre tourne-t-elle autour du Soleil ?;100;0,00;0;0;10;0;;;\r\n"
      "5;Combien de planètes compte le système solaire ?;70;1,00;10;10;7;0;1;1;0\r\n",
      p.out);
}

// The same test written by an editor in UTF-8 reads as the same questions.
TEST_F(ReportTest, AUtf8QuestionFileGivesTheSameTable) {
  std::string cp437 = print("ASTRO", true).out;
  std::vector<Question> utf8 = kQuestions;
  for (Question& q : utf8) {
    q.text = cp437_to_utf8(q.text);
    for (std::string& a : q.answers) a = cp437_to_utf8(a);
  }
  write_test("ASTRO", utf8);
  ASSERT_NE(read_file_bytes("ASTRO.QST").find("mesur\xC3\xA9"), std::string::npos);
  Printed p = print("ASTRO", true);
  EXPECT_EQ(0, p.status);
  EXPECT_EQ(cp437, p.out);
}

TEST_F(ReportTest, FewAttemptsHaveNoDiscrimination) {
  write_file_bytes("ASTRO-resultats.csv",
                   attempt("ali", "confirme", 5, 5, 100, "reussi", "", "1 1 1 1 1") +
                       attempt("bea", "temps", 5, 0, 0, "echoue", "", "2 2 2 2 0"));
  Printed p = print("ASTRO", true);
  EXPECT_NE(std::string::npos,
            p.out.find("\r\n1;Quelle est la capitale de l'Australie ?;50;;0;0;1;1;0;;\r\n"));
  Printed text = print("ASTRO", false);
  EXPECT_NE(std::string::npos, text.out.find("Journal ASTRO-resultats.csv : 2 lignes\n"));
  EXPECT_NE(std::string::npos,
            text.out.find("Scores : moyenne 50 ; médiane 50 ; minimum 0 ; maximum 100\n"));
  EXPECT_NE(std::string::npos, text.out.find("      50 %     -      0 %       0 %\n"));
}

TEST_F(ReportTest, NothingToWeigh) {
  write_file_bytes("ASTRO-resultats.csv",
                   std::string(kJournalHeader) + "\r\n" +
                       attempt("hugo", "interrompu", 5, 0, 0, "", "", "0 0 0 0 0"));
  Printed p = print("ASTRO", false);
  EXPECT_EQ(0, p.status);
  EXPECT_EQ(
      "Rapport du test ASTRO : 5 questions\n"
      "Journal ASTRO-resultats.csv : 1 ligne\n"
      "\n"
      "Tentatives analysées : 0 (0 confirmée par le candidat, 0 arrêtée par le temps)\n"
      "1 tentative interrompue\n"
      "Utilisateurs distincts : 1\n"
      "\n"
      "Aucune tentative à analyser.\n",
      p.out);
  Printed csv = print("ASTRO", true);
  EXPECT_NE(std::string::npos, csv.out.find("\r\n2;Combien font 2 + 2 ?;;;;;0;0;;;\r\n"));
}

TEST_F(ReportTest, CodePageBytesForATerminalThatShowsThem) {
  Printed p = print("ASTRO", false, /*utf8=*/false);
  EXPECT_NE(std::string::npos, p.out.find("Tentatives analys\x82"
                                          "es : 10"));
  EXPECT_NE(std::string::npos, p.out.find("   60-69  \xB3" + std::string(50, '\xDB') + " 4\n"));
}

TEST_F(ReportTest, WhatCannotBeReadIsSaidWithStatusOne) {
  struct {
    const char* remove;
    const char* message;
  } cases[] = {
      {"ASTRO-resultats.csv",
       "Erreur : Pas de journal ASTRO-resultats.csv : personne n'a encore passé ce test.\n"},
      {"ASTRO.QST", "Erreur : Impossible d'ouvrir le fichier ASTRO.QST\n"},
      {"ASTRO.INX", "Erreur : Impossible d'ouvrir le fichier ASTRO.INX\n"},
  };
  for (const auto& c : cases) {
    SetUp();
    ASSERT_EQ(0, ::unlink(c.remove));
    Printed p = print("ASTRO", false);
    EXPECT_EQ(1, p.status) << c.remove;
    EXPECT_EQ("", p.out) << c.remove;
    EXPECT_EQ(c.message, p.errors) << c.remove;
  }

  SetUp();
  write_file_bytes("ASTRO.QST", read_file_bytes("ASTRO.QST") + "\r\n");
  EXPECT_EQ("Erreur : Fichier .QST détérioré ou modifié.\n", print("ASTRO", false).errors);
}

// A neighbour's FIFO at the journal's name would hang a blocking open, a link
// to /dev/zero would feed the report without end: both are refused at once.
TEST_F(ReportTest, AJournalThatIsNoFileIsRefusedAtOnce) {
  const char* journal = "ASTRO-resultats.csv";
  struct Case {
    const char* what;
    int (*plant)(const char* path);
  } cases[] = {
      {"fifo", [](const char* path) { return ::mkfifo(path, 0666); }},
      {"link to /dev/zero", [](const char* path) { return ::symlink("/dev/zero", path); }},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(0, ::unlink(journal));
    ASSERT_EQ(0, c.plant(journal)) << c.what;
    Printed p = print("ASTRO", false);
    EXPECT_EQ(1, p.status) << c.what;
    EXPECT_EQ("Erreur : Impossible d'ouvrir le fichier ASTRO-resultats.csv\n", p.errors) << c.what;
  }
}

}  // namespace
}  // namespace kiz
