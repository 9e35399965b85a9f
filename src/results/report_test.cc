#include "results/report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bank/verifier.h"
#include "core/console_testing.h"
#include "core/settings.h"
#include "files/fingerprint.h"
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
// A title, when given, is the line before the time line.
void write_test(const std::string& base, const std::vector<Question>& questions,
                const std::string& title = "") {
  std::string text = (title.empty() ? "" : title + "\r\n") + "~10\r\n";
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

// A line as runs write it, with the columns that came after the first
// fourteen: minutes, version, reprises.
struct Line {
  std::string user;
  std::string outcome = "confirme";
  int questions = 5;
  int good = 0;
  int score = 0;
  std::string verdict = "echoue";
  std::string answers;
  std::string name;
  std::string version;  // the test's current one when empty
  std::string number = "1234";
  std::string started = "2026-12-24T09:00:00+01:00";
  std::string ended = "2026-12-24T09:10:00+01:00";
  int pass_mark = 80;
  std::string resumed = "0";
};

std::string current_version() { return test_version(read_file_bytes("ASTRO.QST")); }

std::string line(const Line& l) {
  return l.started + ";" + l.ended + ";" + l.user + ";salle-b;pts/1;" + l.number + ";" + l.outcome +
         ";" + std::to_string(l.questions) + ";" + std::to_string(l.good) + ";" +
         std::to_string(l.score) + ";" + std::to_string(l.pass_mark) + ";" + l.verdict + ";" +
         l.name + ";" + l.answers + ";10;" + (l.version.empty() ? current_version() : l.version) +
         ";" + l.resumed + "\r\n";
}

// A line of the first journals, without the last three columns.
std::string old_line(const Line& l) {
  std::string full = line(l);
  for (int i = 0; i < 3; ++i) full.erase(full.rfind(';'));
  return full + "\r\n";
}

std::string attempt(const std::string& user, const std::string& outcome, int good, int score,
                    const std::string& verdict, const std::string& name,
                    const std::string& answers) {
  Line l;
  l.user = user;
  l.outcome = outcome;
  l.good = good;
  l.score = score;
  l.verdict = verdict;
  l.name = name;
  l.answers = answers;
  return line(l);
}

// The header of the first journals, and the one with the columns added since.
const std::string kFirstHeader =
    "debut;fin;utilisateur;machine;terminal;numero;issue;questions;bonnes;score;seuil;verdict;"
    "nom;reponses\r\n";
const std::string kHeader =
    kFirstHeader.substr(0, kFirstHeader.size() - 2) + ";minutes;version;reprises\r\n";

// Ten attempts that count, worked out by hand (pass mark 80):
//   good answers 1 1 2 | 3 3 3 3 | 4 4 4 (scores 20 20 40 | 60 ... | 80 ...):
//   the lower 27 % are the three first, the upper 27 % the three last
//   (round(2.7) = 3 in each group, no tie across either edge);
//   mean 56, median 60, 3 passed (30 %); bins 20-29: 2, 40-49: 1,
//   60-69: 4, 80-89: 3, bars 25, 13 (12.5 up), 50 and 38 (37.5 up).
//   r is Pearson's between the question (1 right) and the rest R = T - x:
//   Q1 chosen 3/5/1, 1 blank (doubted: "0?"), 2 doubtful: facility 30 %,
//      D (3 - 0) / 3 = 1,00; R = 1 1 2 3 3 3 3 | 3 3 3, x right in the last
//      three: cov 1.5, sums of squares 2.1 and 6.5, r = 0,41; answer 2
//      beats the good one.
//   Q2 chosen 7/3: facility 70 %, D 1,00; R = 1 1 2 2 2 2 2 3 3 3, cov 2.3,
//      2.1 and 4.9: r = 0,72.
//   Q3 chosen 1/4/2/2, 1 blank, 4 doubtful: facility 10 %, D (0 - 1) / 3 =
//      -0,33; right only in the third, R = 1 1 1 3 3 3 3 4 4 4, cov -1.7, 0.9
//      and 14.1: r = -0,48; three rivals, negative D, too hard, doubtful
//      for 40 %.
//   Q4 chosen 10/0: facility 100 %, D 0,00 (weak), no r (no spread), too
//      easy.
//   Q5 chosen 7/0/1/1/0, 1 blank, 1 doubtful: as Q2, D 1,00 and r 0,72.
// Besides: one interrupted run, two lines of another version (four
// questions of version 0123456789ab; a line of the first journals with an
// answer 3 to a question of two), one line whose score says 100 over five
// blank answers, two damaged lines, and the header, which is not a line of
// its own.
std::string fixture_journal() {
  Line other;
  other.user = "ali";
  other.questions = 4;
  other.good = 4;
  other.score = 100;
  other.verdict = "reussi";
  other.name = "Ali";
  other.answers = "1 1 1 1";
  other.version = "0123456789ab";
  Line old;
  old.user = "ivan";
  old.good = 4;
  old.score = 80;
  old.verdict = "reussi";
  old.answers = "1 3 1 1 1";
  Line forged;
  forged.user = "mallory";
  forged.number = "4321";
  forged.good = 5;
  forged.score = 100;
  forged.verdict = "reussi";
  forged.answers = "0 0 0 0 0";
  return kHeader + attempt("ali", "temps", 1, 20, "echoue", "", "2 2 3 1 0") +
         attempt("bea", "confirme", 1, 20, "echoue", "", "3 2 2? 1 4") +
         attempt("ali", "confirme", 2, 40, "echoue", "", "0? 2 1? 1 3") +
         attempt("hugo", "interrompu", 1, 20, "", "", "1 0 0 0 0") +
         attempt("chloe", "confirme", 3, 60, "echoue", "", "2 1 2? 1 1") +
         attempt("dan", "temps", 3, 60, "echoue", "", "2 1 4 1 1") +
         "ceci n'est pas une ligne du journal\r\n" +
         attempt("eve", "confirme", 3, 60, "echoue", "", "2? 1 2 1 1") +
         attempt("bea", "confirme", 3, 60, "echoue", "", "2 1 0 1 1") + line(other) +
         attempt("fred", "confirme", 4, 80, "reussi", "Frédéric", "1 1 2? 1 1") +
         attempt("gus", "confirme", 4, 80, "reussi", "\"Gus; le grand\"", "1 1 3 1 1") +
         old_line(old) + attempt("zoe", "confirme", 9, 80, "reussi", "", "1 1 1 1 1") +
         line(forged) + attempt("chloe", "confirme", 4, 80, "reussi", "", "1 1 4 1 1?");
}

// The machine's time zone for the test's life: the sheet shows the starts in
// local time.
class LocalZone {
 public:
  explicit LocalZone(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~LocalZone() {
    if (had_) {
      ::setenv("TZ", old_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

struct ReportTest : ::testing::Test {
  LocalZone zone{"Europe/Paris"};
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
  Printed print(const std::string& base, ReportForm form, const Charset& charset = Charset(),
                const SheetOptions& options = {}) {
    std::FILE* out = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    int status = print_report(base, form, ReportOutput{out, errors, charset}, options);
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
  Printed p = print("ASTRO", ReportForm::kText);
  EXPECT_EQ(0, p.status);
  EXPECT_EQ("", p.errors);
  std::string expected = "Rapport du test ASTRO : 5 questions, version " + current_version() +
                         "\n"
                         "Journal ASTRO-resultats.csv : 16 lignes\n"
                         "\n"
                         "Tentatives analysées : 10 (8 confirmées par le candidat, 2 arrêtées "
                         "par le temps)\n"
                         "1 tentative arrêtée par le temps avant la fin (dernières questions "
                         "sans réponse)\n"
                         "1 tentative interrompue\n"
                         "2 lignes d'une autre version du test\n"
                         "  sans version : 1 ligne\n"
                         "  version 0123456789ab : 1 ligne\n"
                         "1 ligne incohérente ignorée (score ou verdict contraire aux "
                         "réponses) :\n"
                         "  mallory, numéro 4321\n"
                         "2 lignes illisibles ignorées\n"
                         "Utilisateurs distincts : 10\n"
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
                         "Questions (facilité : part des bonnes réponses ; D : discrimination "
                         "entre\n"
                         "les 27 % de tentatives aux meilleurs scores et les 27 % aux plus bas ;\n"
                         "r : corrélation avec le score des autres questions ; D et r sur 10 "
                         "tentatives)\n"
                         "N°  Question                            Facilité     D     r Douteuse "
                         "Sans rép.\n"
                         " 1  Quelle est la capitale de l'Austral     30 %  1,00  0,41     20 %  "
                         "    10 %\n"
                         "    choix :  1) 3  2) 5  3) 1\n"
                         "    à revoir : la réponse 2 est plus choisie que la bonne\n"
                         " 2  Combien font 2 + 2 ?                    70 %  1,00  0,72      0 %  "
                         "     0 %\n"
                         "    choix :  1) 7  2) 3\n"
                         " 3  Quel astronome a le premier mesuré      10 % -0,33 -0,48     40 %  "
                         "    10 %\n"
                         "    choix :  1) 1  2) 4  3) 2  4) 2\n"
                         "    à revoir : les réponses 2, 3 et 4 sont plus choisies que la bonne\n"
                         "               discrimination négative\n"
                         "               trop difficile : moins de 20 % de bonnes réponses\n"
                         "               marquée douteuse par plus de 30 % des candidats\n"
                         " 4  La Terre tourne-t-elle autour du So    100 %  0,00     -      0 %  "
                         "     0 %\n"
                         "    choix :  1) 10  2) 0\n"
                         "    à revoir : discrimination faible (D sous 0,20)\n"
                         "               trop facile : plus de 95 % de bonnes réponses\n"
                         " 5  Combien de planètes compte le systè     70 %  1,00  0,72     10 %  "
                         "    10 %\n"
                         "    choix :  1) 7  2) 0  3) 1  4) 1  5) 0\n";
  EXPECT_EQ(expected, p.out);
}

// A spreadsheet saved the journal with a byte-order mark: the header is still
// the header.
TEST_F(ReportTest, AByteOrderMarkBeforeTheHeaderIsNoLine) {
  std::string without = print("ASTRO", ReportForm::kText).out;
  write_file_bytes("ASTRO-resultats.csv", "\xEF\xBB\xBF" + fixture_journal());
  EXPECT_EQ(without, print("ASTRO", ReportForm::kText).out);
}

// A candidate killed while writing its line leaves a piece of it without a
// line end, and the next line goes right after it: that line is read as if
// the piece stood on a line of its own, unreadable, before it.
TEST_F(ReportTest, APieceOfALineHidesNoLineAfterIt) {
  std::string journal = fixture_journal();
  std::size_t last = journal.rfind("\r\n", journal.size() - 3) + 2;
  std::size_t before = journal.rfind("\r\n", last - 3) + 2;
  std::string cut_from = journal.substr(before, last - 2 - before);
  // Among the cuts, a piece of four fields, which glued to a line of
  // fourteen makes as many fields as the header's seventeen.
  std::size_t four_fields = 0;
  for (int k = 0; k < 3; ++k) four_fields = cut_from.find(';', four_fields) + 1;
  for (std::size_t cut :
       {std::size_t{1}, std::size_t{26}, std::size_t{40}, four_fields + 1, cut_from.size() / 2}) {
    SCOPED_TRACE(cut);
    std::string piece = cut_from.substr(0, cut);
    write_file_bytes("ASTRO-resultats.csv",
                     journal.substr(0, last) + piece + "\r\n" + journal.substr(last));
    std::string apart = print("ASTRO", ReportForm::kText).out;
    ASSERT_NE(apart.find("3 lignes illisibles"), std::string::npos) << apart;
    write_file_bytes("ASTRO-resultats.csv", journal.substr(0, last) + piece + journal.substr(last));
    EXPECT_EQ(apart, print("ASTRO", ReportForm::kText).out);
  }
}

// A journal begun with the fourteen columns of the first runs, continued by
// runs that write seventeen: both kinds of line are read.
TEST_F(ReportTest, AnOldHeaderFollowedByNewLines) {
  std::string with_new_header = print("ASTRO", ReportForm::kText).out;
  write_file_bytes("ASTRO-resultats.csv", kFirstHeader + fixture_journal().substr(kHeader.size()));
  EXPECT_EQ(with_new_header, print("ASTRO", ReportForm::kText).out);
}

TEST_F(ReportTest, TheQuestionTableAsCsv) {
  Printed p = print("ASTRO", ReportForm::kCsv);
  EXPECT_EQ(0, p.status);
  EXPECT_EQ(
      "\xEF\xBB\xBF"
      "question;texte;facilite;discrimination;correlation;douteuses;sans_reponse;choix1;choix2;"
      "choix3;choix4;choix5\r\n"
      "1;Quelle est la capitale de l'Australie ?;30;1,00;0,41;20;10;3;5;1;;\r\n"
      "2;Combien font 2 + 2 ?;70;1,00;0,72;0;0;7;3;;;\r\n"
      "3;Quel astronome a le premier mesuré la vitesse de la lumière ?;10;-0,33;-0,48;40;10;1;4;"
      "2;2;\r\n"
      "4;La Terre tourne-t-elle autour du Soleil ?;100;0,00;;0;0;10;0;;;\r\n"
      "5;Combien de planètes compte le système solaire ?;70;1,00;0,72;10;10;7;0;1;1;0\r\n",
      p.out);
}

// Twenty attempts with two good answers each, the first question right in
// half of them: everyone is tied, so both groups of 27 % (5 attempts) are
// everyone at a quarter each and D is 0 for every question, whichever half
// the journal lists first. The rest of an attempt is 1 where the first
// question is right and 2 where it is wrong: r = -1 for it and for the
// third, which is right exactly where the first is not.
TEST_F(ReportTest, TiesGiveTheSameFiguresInEitherOrder) {
  std::string right, wrong;
  for (int i = 0; i < 10; ++i) {
    right += attempt("r" + std::to_string(i), "confirme", 2, 40, "echoue", "", "1 1 2 2 2");
    wrong += attempt("w" + std::to_string(i), "confirme", 2, 40, "echoue", "", "2 1 1 2 2");
  }
  const char* table =
      "1;Quelle est la capitale de l'Australie ?;50;0,00;-1,00;0;0;10;10;0;;\r\n"
      "2;Combien font 2 + 2 ?;100;0,00;;0;0;20;0;;;\r\n"
      "3;Quel astronome a le premier mesuré la vitesse de la lumière ?;50;0,00;-1,00;0;0;10;10;0;"
      "0;\r\n"
      "4;La Terre tourne-t-elle autour du Soleil ?;0;0,00;;0;0;0;20;;;\r\n";
  write_file_bytes("ASTRO-resultats.csv", kHeader + right + wrong);
  std::string first = print("ASTRO", ReportForm::kCsv).out;
  EXPECT_NE(std::string::npos, first.find(table)) << first;
  write_file_bytes("ASTRO-resultats.csv", kHeader + wrong + right);
  EXPECT_EQ(first, print("ASTRO", ReportForm::kCsv).out);
}

// Ten attempts, the lower group of three crossing a tie: one attempt with
// one good answer, then four with two, of which the first question is right
// in two. The lower group is the first attempt whole and two of the four, as
// a half of each: 0 + (2 x 0.5) = 1 good answer in 3. The upper group is the
// three attempts with five good answers: 3 in 3. D = (3 - 1) / 3 = 0,67.
TEST_F(ReportTest, AnEdgeOfAGroupThatCutsATieSharesItsPlaces) {
  std::string journal = kHeader + attempt("a", "confirme", 1, 20, "echoue", "", "2 1 2 2 2") +
                        attempt("b", "confirme", 2, 40, "echoue", "", "1 1 2 2 2") +
                        attempt("c", "confirme", 2, 40, "echoue", "", "2 1 1 2 2") +
                        attempt("d", "confirme", 2, 40, "echoue", "", "1 1 2 2 2") +
                        attempt("e", "confirme", 2, 40, "echoue", "", "2 1 1 2 2");
  for (int i = 0; i < 2; ++i)
    journal += attempt("m" + std::to_string(i), "confirme", 3, 60, "echoue", "", "2 1 1 1 2");
  for (int i = 0; i < 3; ++i)
    journal += attempt("t" + std::to_string(i), "confirme", 5, 100, "reussi", "", "1 1 1 1 1");
  write_file_bytes("ASTRO-resultats.csv", journal);
  Printed p = print("ASTRO", ReportForm::kCsv);
  EXPECT_NE(std::string::npos, p.out.find("\r\n1;Quelle est la capitale de l'Australie ?;50;0,67;"))
      << p.out;
}

// Attempts taken with two pass marks: the rate of each is given besides.
TEST_F(ReportTest, APassRatePerPassMark) {
  Line low;
  low.user = "ali";
  low.good = 3;
  low.score = 60;
  low.verdict = "reussi";
  low.answers = "1 1 1 2 2";
  low.pass_mark = 50;
  write_file_bytes("ASTRO-resultats.csv",
                   kHeader + line(low) +
                       attempt("bea", "confirme", 3, 60, "echoue", "", "1 1 1 2 2") +
                       attempt("eve", "confirme", 4, 80, "reussi", "", "1 1 1 1 2"));
  Printed p = print("ASTRO", ReportForm::kText);
  EXPECT_NE(std::string::npos, p.out.find("Réussite : 2 sur 3, soit 67 %\n"
                                          "  au seuil de 80 % : 1 sur 2, soit 50 %\n"
                                          "  au seuil de 50 % : 1 sur 1, soit 100 %\n"))
      << p.out;
}

// The key changed and /V ran again: the attempts of the old file are another
// version, named by it, and only the new one's are weighed.
TEST_F(ReportTest, AChangedKeyIsAnotherVersion) {
  std::string before = current_version();
  std::vector<Question> swapped = kQuestions;
  std::swap(swapped[1].answers[0], swapped[1].answers[1]);
  write_test("ASTRO", swapped);
  ASSERT_NE(before, current_version());
  Line old;
  old.user = "ali";
  old.good = 5;
  old.score = 100;
  old.verdict = "reussi";
  old.answers = "1 1 1 1 1";
  old.version = before;
  write_file_bytes("ASTRO-resultats.csv",
                   kHeader + line(old) + line(old) +
                       attempt("bea", "confirme", 4, 80, "reussi", "", "1 2 1 1 1"));
  Printed p = print("ASTRO", ReportForm::kText);
  EXPECT_NE(std::string::npos,
            p.out.find("Tentatives analysées : 1 (1 confirmée par le candidat, 0 arrêtée par le "
                       "temps)\n"
                       "2 lignes d'une autre version du test\n"
                       "  version " +
                       before + " : 2 lignes\n"))
      << p.out;
  EXPECT_NE(std::string::npos, p.out.find("    choix :  1) 0  2) 1\n")) << p.out;
}

// The same test written by an editor in UTF-8 reads as the same questions.
TEST_F(ReportTest, AUtf8QuestionFileGivesTheSameTable) {
  std::string cp437 = print("ASTRO", ReportForm::kCsv).out;
  std::vector<Question> utf8 = kQuestions;
  for (Question& q : utf8) {
    q.text = cp437_to_utf8(q.text);
    for (std::string& a : q.answers) a = cp437_to_utf8(a);
  }
  write_test("ASTRO", utf8);
  ASSERT_NE(read_file_bytes("ASTRO.QST").find("mesur\xC3\xA9"), std::string::npos);
  // Other bytes, another version: the journal of attempts taken on this one.
  write_file_bytes("ASTRO-resultats.csv", fixture_journal());
  Printed p = print("ASTRO", ReportForm::kCsv);
  EXPECT_EQ(0, p.status);
  EXPECT_EQ(cp437, p.out);
}

// The sheet: one row per attempt, by login then start. Bob's attempt was
// interrupted and resumed: its last line stands for it. Mallory's line says
// 100 over blank answers: its row shows what the answers give.
std::string sheet_journal() {
  Line elodie;
  elodie.user = "emuller";
  elodie.name = "Élodie Müller";
  elodie.good = 4;
  elodie.score = 80;
  elodie.verdict = "reussi";
  elodie.answers = "1 1 1 1 2";
  Line cut = elodie;
  cut.user = "bob";
  cut.name = "";
  cut.number = "77";
  cut.outcome = "interrompu";
  cut.verdict = "";
  cut.good = 1;
  cut.score = 20;
  cut.answers = "1 0 0 0 0";
  cut.started = "2026-12-25T08:00:00+01:00";
  cut.ended = "2026-12-25T08:10:00+01:00";
  Line resumed = cut;
  resumed.outcome = "temps";
  resumed.verdict = "echoue";
  resumed.resumed = "1";
  Line earlier = cut;
  earlier.number = "12";
  earlier.outcome = "confirme";
  earlier.verdict = "echoue";
  earlier.started = "2026-12-23T09:00:00+01:00";
  earlier.ended = "2026-12-23T09:10:00+01:00";
  Line forged = elodie;
  forged.user = "mallory";
  forged.name = "'=1+1";  // as the journal guards it
  forged.good = 5;
  forged.score = 100;
  forged.answers = "0 0 0 0 0";
  Line other = elodie;
  other.user = "ali";
  other.name = "";
  other.version = "0123456789ab";
  return kHeader + line(elodie) + line(cut) + line(forged) + line(resumed) + line(earlier) +
         line(other) + old_line(earlier);
}

TEST_F(ReportTest, TheSheetOfTheCandidates) {
  write_file_bytes("ASTRO-resultats.csv", sheet_journal());
  Printed p = print("ASTRO", ReportForm::kCandidates);
  EXPECT_EQ(0, p.status);
  EXPECT_EQ(
      "Candidats du test ASTRO : 6 tentatives\n"
      "\n"
      "Compte : nom complet\n"
      "  Début           Durée Min. Bonnes Note/20 Score Verdict Issue     Rep.\n"
      "ali\n"
      "  24/12/26 09:00  10:00   10    4/5      16  80 % réussi  confirmé     0\n"
      "    autre version du test (version 0123456789ab)\n"
      "bob\n"
      "  23/12/26 09:00  10:00   10    1/5       4  20 % échoué  confirmé     0\n"
      "  23/12/26 09:00  10:00    -    1/5       4  20 % échoué  confirmé     -\n"
      "  25/12/26 08:00  10:00   10    1/5       4  20 % échoué  temps        1\n"
      "    arrêtée par le temps, les 4 dernières questions sans réponse\n"
      "emuller\n"
      "  24/12/26 09:00  10:00   10    4/5      16  80 % réussi  confirmé     0\n"
      "    nom tapé : Élodie Müller\n"
      "mallory\n"
      "  24/12/26 09:00  10:00   10    0/5       0   0 % échoué  confirmé     0\n"
      "    nom tapé : =1+1\n"
      "    ligne incohérente : score et verdict refaits d'après les réponses\n",
      p.out);
  Printed csv = print("ASTRO", ReportForm::kCandidatesCsv);
  EXPECT_EQ(
      "\xEF\xBB\xBF"
      "utilisateur;nom_complet;nom;debut;duree;minutes;bonnes;note_sur_20;score;verdict;issue;"
      "reprises;numero;remarque\r\n"
      "ali;;;2026-12-24 09:00:00;0:10:00;10;4;16;80;réussi;confirmé;0;1234;autre version du "
      "test (version 0123456789ab)\r\n"
      "bob;;;2026-12-23 09:00:00;0:10:00;10;1;4;20;échoué;confirmé;0;12;\r\n"
      "bob;;;2026-12-23 09:00:00;0:10:00;;1;4;20;échoué;confirmé;;12;\r\n"
      "bob;;;2026-12-25 08:00:00;0:10:00;10;1;4;20;échoué;temps;1;77;arrêtée par le temps, les "
      "4 dernières questions sans réponse\r\n"
      "emuller;;Élodie Müller;2026-12-24 09:00:00;0:10:00;10;4;16;80;réussi;confirmé;0;1234;\r\n"
      "mallory;;'=1+1;2026-12-24 09:00:00;0:10:00;10;0;0;0;échoué;confirmé;0;1234;ligne "
      "incohérente : score et verdict refaits d'après les réponses\r\n",
      csv.out);
  // The resumed attempt's interrupted line is no attempt of its own.
  EXPECT_EQ(std::string::npos, print("ASTRO", ReportForm::kText).out.find("interrompue"));
}

// Text a candidate could put in the journal reaches a terminal as text only.
TEST_F(ReportTest, TheJournalsTextNeverActsOnTheTerminal) {
  Line evil;
  evil.user = "eve\x1B]0;x\x07\x9B";
  evil.name = "\x1B[2J";
  evil.good = 5;
  evil.score = 90;
  evil.verdict = "reussi";
  evil.answers = "1 1 1 1 1";
  write_file_bytes("ASTRO-resultats.csv", kHeader + line(evil));
  for (ReportForm form : {ReportForm::kText, ReportForm::kCandidates, ReportForm::kHtml}) {
    std::string out = print("ASTRO", form, Charset("ISO-8859-1", LineDrawing{})).out;
    EXPECT_EQ(std::string::npos, out.find_first_of("\x1B\x07\x9B")) << static_cast<int>(form);
  }
  // A right-to-left override would turn the rest of its line round.
  evil.user = "eve";
  evil.name = "Eve \u202Enilam\u2066";
  write_file_bytes("ASTRO-resultats.csv", kHeader + line(evil));
  for (ReportForm form : {ReportForm::kCandidates, ReportForm::kCandidatesCsv, ReportForm::kHtml}) {
    std::string out = print("ASTRO", form).out;
    EXPECT_NE(std::string::npos, out.find("Eve ?nilam?")) << static_cast<int>(form);
  }
}

// The line of text before the time line is the test's title, which a
// control byte cannot turn into a command of the terminal.
TEST_F(ReportTest, TheTitleIsTheTextBeforeTheTimeLine) {
  write_test("ASTRO", kQuestions, "  \x1B[2JContrôle d'astronomie  "_cp);
  write_file_bytes("ASTRO-resultats.csv", kHeader);
  std::string text = print("ASTRO", ReportForm::kText).out;
  EXPECT_NE(std::string::npos, text.find("\n?[2JContrôle d'astronomie\nJournal ")) << text;
  EXPECT_NE(std::string::npos,
            print("ASTRO", ReportForm::kHtml).out.find("<b>?[2JContrôle d&#39;astronomie</b>"));
}

// The cell of a CSV sheet in the row that starts with first, column at.
std::string csv_cell(const std::string& csv, const std::string& first, std::size_t at) {
  std::size_t row = csv.find("\n" + first + ";");
  if (row == std::string::npos) return "(no row " + first + ")";
  std::string line = csv.substr(row + 1, csv.find('\r', row) - row - 1);
  std::vector<std::string> cells;
  for (std::size_t from = 0;;) {
    std::size_t end = line.find(';', from);
    cells.push_back(line.substr(from, end - from));
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return at < cells.size() ? cells[at] : "(no column)";
}

TEST_F(ReportTest, MarksOutOfAnyScale) {
  write_file_bytes("ASTRO-resultats.csv", sheet_journal());
  struct {
    int scale;
    const char* four_of_five;
    const char* one_of_five;
  } cases[] = {{20, "16", "4"}, {10, "8", "2"}, {7, "5,6", "1,4"}};
  for (const auto& c : cases) {
    SheetOptions options;
    options.scale = c.scale;
    std::string csv = print("ASTRO", ReportForm::kCandidatesCsv, Charset(), options).out;
    EXPECT_NE(std::string::npos, csv.find(";bonnes;note_sur_" + std::to_string(c.scale) + ";"));
    EXPECT_EQ("4", csv_cell(csv, "emuller", 6));
    EXPECT_EQ(c.four_of_five, csv_cell(csv, "emuller", 7)) << c.scale;
    EXPECT_EQ(c.one_of_five, csv_cell(csv, "bob", 7)) << c.scale;
    std::string text = print("ASTRO", ReportForm::kCandidates, Charset(), options).out;
    EXPECT_NE(std::string::npos, text.find(" Note/" + std::to_string(c.scale) + " ")) << text;
  }
}

// Everyone tied on two good answers and the first question right in half
// of the attempts: D is 0, r is -1; the question goes the wrong way.
TEST_F(ReportTest, ANegativeCorrelationIsFlaggedLikeANegativeD) {
  std::string journal = kHeader;
  for (int i = 0; i < 10; ++i) {
    journal += attempt("r" + std::to_string(i), "confirme", 2, 40, "echoue", "", "1 1 2 2 2");
    journal += attempt("w" + std::to_string(i), "confirme", 2, 40, "echoue", "", "2 1 1 2 2");
  }
  write_file_bytes("ASTRO-resultats.csv", journal);
  std::string text = print("ASTRO", ReportForm::kText).out;
  EXPECT_NE(std::string::npos, text.find("    choix :  1) 10  2) 10  3) 0\n"
                                         "    à revoir : discrimination négative\n"
                                         " 2  "))
      << text;
}

// The first attempt of the fixture ran out of time with its last question
// blank: told apart always, left out of the figures when asked. Without
// it question 1 is chosen 3/4/1 with one blank and two doubts in nine.
TEST_F(ReportTest, AnAttemptTheTimeCutIsToldApartAndLeftOutWhenAsked) {
  SheetOptions options;
  options.without_cut = true;
  std::string text = print("ASTRO", ReportForm::kText, Charset(), options).out;
  EXPECT_NE(std::string::npos,
            text.find("Tentatives analysées : 9 (8 confirmées par le candidat, 1 arrêtée par le "
                      "temps)\n1 tentative arrêtée par le temps avant la fin (dernières "
                      "questions sans réponse), laissée hors des figures\n"))
      << text;
  EXPECT_NE(std::string::npos,
            print("ASTRO", ReportForm::kCsv, Charset(), options)
                .out.find("\r\n1;Quelle est la capitale de l'Australie ?;33;;;22;11;3;4;1;;\r\n"));
  std::string sheet = print("ASTRO", ReportForm::kCandidatesCsv, Charset(), options).out;
  EXPECT_NE(std::string::npos,
            sheet.find(";temps;0;1234;arrêtée par le temps, la dernière question sans réponse : "
                       "hors des figures\r\n"))
      << sheet;
}

// The journal's lines in the opposite order: a resumed attempt's line now
// comes before the interrupted one it took up, and still supersedes it.
TEST_F(ReportTest, TheOrderOfTheLinesChangesNoFigure) {
  for (const std::string& journal : {fixture_journal(), sheet_journal()}) {
    std::vector<std::string> lines;
    for (std::size_t at = kHeader.size(); at < journal.size();) {
      std::size_t end = journal.find("\r\n", at) + 2;
      lines.push_back(journal.substr(at, end - at));
      at = end;
    }
    std::string reversed = kHeader;
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) reversed += *it;
    write_file_bytes("ASTRO-resultats.csv", journal);
    std::string forward = print("ASTRO", ReportForm::kText).out;
    std::size_t rows = print("ASTRO", ReportForm::kCandidatesCsv).out.size();
    write_file_bytes("ASTRO-resultats.csv", reversed);
    EXPECT_EQ(forward, print("ASTRO", ReportForm::kText).out);
    EXPECT_EQ(rows, print("ASTRO", ReportForm::kCandidatesCsv).out.size());
  }
}

// A sheet sorted in runs of one or two attempts on scratch files reads as
// the one sorted in memory.
TEST_F(ReportTest, ASheetSortedInRunsIsTheSameSheet) {
  write_file_bytes("ASTRO-resultats.csv",
                   fixture_journal() + sheet_journal().substr(kHeader.size()));
  std::string text = print("ASTRO", ReportForm::kCandidates).out;
  std::string csv = print("ASTRO", ReportForm::kCandidatesCsv).out;
  std::size_t held = AttemptSheet::run_size;
  for (std::size_t run : {1, 2}) {
    AttemptSheet::run_size = run;
    EXPECT_EQ(text, print("ASTRO", ReportForm::kCandidates).out) << run;
    EXPECT_EQ(csv, print("ASTRO", ReportForm::kCandidatesCsv).out) << run;
  }
  AttemptSheet::run_size = held;
}

// Starts in the machine's time: one written on a machine in UTC shows as
// the hour here, and a summer start beside a winter one says its offset.
TEST_F(ReportTest, StartsInLocalTimeWithTheirOffsetsWhereTheyDiffer) {
  Line summer;
  summer.user = "ali";
  summer.answers = "2 2 2 2 2";
  summer.started = "2026-07-01T10:00:00+02:00";
  summer.ended = "2026-07-01T10:05:00+02:00";
  Line utc = summer;
  utc.user = "bea";
  utc.started = "2026-12-24T08:00:00+00:00";
  utc.ended = "2026-12-24T08:05:00+00:00";
  write_file_bytes("ASTRO-resultats.csv", kHeader + line(summer) + line(utc));
  std::string text = print("ASTRO", ReportForm::kCandidates).out;
  EXPECT_NE(std::string::npos, text.find("\n  01/07/26 10:00+02:00   5:00 ")) << text;
  EXPECT_NE(std::string::npos, text.find("\n  24/12/26 09:00+01:00   5:00 ")) << text;
  // The widest row, offsets and a mark out of 1000, still fits 80 columns.
  SheetOptions wide;
  wide.scale = 1000;
  std::string widest = print("ASTRO", ReportForm::kCandidates, Charset(), wide).out;
  std::size_t columns = 0;
  for (unsigned char c : widest) {
    if (c == '\n') {
      EXPECT_LE(columns, 80u) << widest;
      columns = 0;
    } else if ((c & 0xC0) != 0x80) {
      ++columns;
    }
  }
  write_file_bytes("ASTRO-resultats.csv", kHeader + line(utc));
  EXPECT_NE(std::string::npos,
            print("ASTRO", ReportForm::kCandidatesCsv).out.find(";2026-12-24 09:00:00;"));
}

// Three accounts made for the test, with their full names, and a group
// kizrpcl that holds the first as a supplementary member and is the second's
// primary group; gone with the object. The system tests that make accounts
// take the same lock.
class Accounts {
 public:
  Accounts() {
    lock_ = ::open("/tmp/kiz-system-tests.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock_ >= 0) ::flock(lock_, LOCK_EX);
    remove();
    made_ = run("groupadd kizrpcl") &&
            run("useradd -M -N -g users -G kizrpcl -d /nonexistent -c 'Élodie Müller,Salle 4' "
                "kizrp1") &&
            run("useradd -M -N -g kizrpcl -d /nonexistent -c 'Bruno Premier-de-la-Classe' "
                "kizrp2") &&
            run("useradd -M -N -g users -d /nonexistent -c 'Zoé Autre' kizrp3");
  }
  ~Accounts() {
    remove();
    if (lock_ >= 0) ::close(lock_);
  }
  bool made() const { return made_; }

 private:
  static bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
  }
  static void remove() {
    for (const char* name : {"kizrp1", "kizrp2", "kizrp3"}) run(std::string("userdel ") + name);
    run("groupdel kizrpcl");
  }
  int lock_ = -1;
  bool made_ = false;
};

TEST_F(ReportTest, FullNamesAndOneClassFromTheAccountsDatabase) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root: the test makes the accounts kizrp1, kizrp2, kizrp3 and the "
                    "group kizrpcl";
  Accounts accounts;
  ASSERT_TRUE(accounts.made());
  std::string journal = kHeader;
  for (const char* login : {"kizrp1", "kizrp2", "kizrp3"})
    journal += attempt(login, "confirme", 4, 80, "reussi", "", "1 1 1 1 2");
  write_file_bytes("ASTRO-resultats.csv", journal);
  std::string all = print("ASTRO", ReportForm::kCandidates).out;
  for (const char* heading : {"\nkizrp1 : Élodie Müller\n",
                              "\nkizrp2 : Bruno Premier-de-la-Classe\n", "\nkizrp3 : Zoé Autre\n"})
    EXPECT_NE(std::string::npos, all.find(heading)) << heading << all;
  EXPECT_EQ("Élodie Müller", csv_cell(print("ASTRO", ReportForm::kCandidatesCsv).out, "kizrp1", 1));

  SheetOptions options;
  options.group = "kizrpcl";
  std::string group = print("ASTRO", ReportForm::kCandidates, Charset(), options).out;
  EXPECT_TRUE(group.starts_with("Candidats du test ASTRO, groupe kizrpcl : 2 tentatives\n"))
      << group;
  EXPECT_NE(std::string::npos, group.find("\nkizrp1 : "));
  EXPECT_NE(std::string::npos, group.find("\nkizrp2 : "));
  EXPECT_EQ(std::string::npos, group.find("kizrp3"));
  std::string text = print("ASTRO", ReportForm::kText, Charset(), options).out;
  EXPECT_TRUE(text.starts_with("Rapport du test ASTRO, groupe kizrpcl : 5 questions")) << text;
  EXPECT_NE(std::string::npos, text.find("Tentatives analysées : 2 ("));
  EXPECT_NE(std::string::npos, text.find("\n1 ligne d'un compte hors du groupe\n"));
  EXPECT_NE(std::string::npos, print("ASTRO", ReportForm::kHtml, Charset(), options)
                                   .out.find("<h1>Rapport du test ASTRO, groupe kizrpcl</h1>"));
}

TEST_F(ReportTest, AnUnknownGroupIsSaidWithStatusOne) {
  SheetOptions options;
  options.group = "kiz-pas-de-tel-groupe";
  Printed p = print("ASTRO", ReportForm::kCandidates, Charset(), options);
  EXPECT_EQ(1, p.status);
  EXPECT_EQ("", p.out);
  EXPECT_EQ("Erreur : Groupe inconnu : kiz-pas-de-tel-groupe\n", p.errors);
}

// A program on the PATH, or "" when there is none.
std::string on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= dirs.size();) {
    std::size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(at, end - at) + "/" + name;
    if (end > at && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "";
}

// What a command writes on its standard output.
std::string output_of(const std::string& command) {
  std::string text;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  for (int c; (c = std::getc(pipe)) != EOF;) text.push_back(static_cast<char>(c));
  ::pclose(pipe);
  return text;
}

std::string current_directory() {
  char path[4096];
  return ::getcwd(path, sizeof path) != nullptr ? path : ".";
}

TEST_F(ReportTest, TheHtmlPageNeedsNothingFromOutside) {
  write_file_bytes("ASTRO-resultats.csv", fixture_journal());
  std::string html = print("ASTRO", ReportForm::kHtml).out;
  ASSERT_TRUE(html.starts_with("<!DOCTYPE html>")) << html.substr(0, 100);
  for (const char* outside : {"<script", "http:", "https:", "src=", "url(", "@import", "<link"})
    EXPECT_EQ(std::string::npos, html.find(outside)) << outside;
  EXPECT_NE(std::string::npos, html.find("@page { size: A4;"));
  EXPECT_NE(std::string::npos, html.find("<svg viewBox="));
  EXPECT_NE(std::string::npos, html.find("<td>Gus; le grand</td>"));
  // What a candidate typed is text in the page, never markup.
  Line tag;
  tag.user = "eve";
  tag.name = csv_field("<b>\"x\"</b>");
  tag.answers = "2 2 2 2 2";
  write_file_bytes("ASTRO-resultats.csv", kHeader + line(tag));
  EXPECT_NE(
      std::string::npos,
      print("ASTRO", ReportForm::kHtml).out.find("<td>&lt;b&gt;&quot;x&quot;&lt;/b&gt;</td>"));
}

// The teacher's title from NOM.OPT heads the report and the page, as text
// in the page; without a title neither has the line.
// The teacher's title in NOM.OPT heads the report in place of the question
// file's own title line.
TEST_F(ReportTest, TheTestsTitleHeadsTheReportAndThePage) {
  std::string plain = print("ASTRO", ReportForm::kText).out;
  write_file_bytes("ASTRO.OPT", "titre Contr\xC3\xB4le <mars> & 3e B\r\n");
  std::string text = print("ASTRO", ReportForm::kText).out;
  EXPECT_EQ(std::string::npos, plain.find("Contrôle <mars>"));
  EXPECT_NE(std::string::npos,
            text.find("version " + current_version() + "\nContrôle <mars> & 3e B\nJournal"))
      << text.substr(0, 200);
  std::string html = print("ASTRO", ReportForm::kHtml).out;
  EXPECT_NE(std::string::npos,
            html.find("<title>Rapport du test ASTRO : Contrôle &lt;mars&gt; &amp; 3e B</title>"));
  EXPECT_NE(std::string::npos,
            html.find("</h1>\n<p class=\"titre\"><b>Contrôle &lt;mars&gt; &amp; 3e B</b></p>"));
}

// The page as a browser shows it: Debian's chromium prints it to PDF, and
// pdftotext reads the printed text back.
TEST_F(ReportTest, TheHtmlPagePrintsOnA4InARealBrowser) {
  std::string chromium = on_path("chromium");
  if (chromium.empty()) chromium = on_path("chromium-browser");
  if (chromium.empty()) GTEST_SKIP() << "no chromium on the PATH: the page is not rendered";
  if (on_path("pdftotext").empty() || on_path("pdfinfo").empty())
    GTEST_SKIP() << "no pdftotext or pdfinfo (poppler-utils): the printed page cannot be read";
  write_test("ASTRO", kQuestions, "Contrôle d'astronomie, 4e B"_cp);
  write_file_bytes("ASTRO-resultats.csv", fixture_journal());
  write_file_bytes("rapport.html", print("ASTRO", ReportForm::kHtml).out);
  std::string here = current_directory();
  // Without the network switches chromium tries to reach its servers; as
  // root it starts only without its sandbox.
  std::string command = "timeout 120 " + chromium +
                        " --headless --disable-gpu --disable-quic --no-first-run"
                        " --disable-background-networking --disable-component-update"
                        " --disable-sync --enable-logging=stderr --user-data-dir='" +
                        here + "/profile'" + (::geteuid() == 0 ? " --no-sandbox" : "") +
                        " --no-pdf-header-footer --print-to-pdf='" + here +
                        "/rapport.pdf' 'file://" + here + "/rapport.html' 2>&1";
  std::string log = output_of(command);
  ASSERT_EQ(0, ::access("rapport.pdf", R_OK)) << log;
  // A refused fetch or script would be said on the page's console.
  EXPECT_EQ(std::string::npos, log.find(":CONSOLE")) << log;
  EXPECT_NE(std::string::npos, output_of("pdfinfo rapport.pdf").find("(A4)"));
  std::string text = output_of("pdftotext -layout rapport.pdf -");
  for (std::size_t at; (at = text.find("\xC2\xA0")) != std::string::npos;) text.replace(at, 2, " ");
  for (const char* shown :
       {"Rapport du test ASTRO", "Contrôle d'astronomie, 4e B", "Tentatives analysées : 10",
        "mallory, numéro 4321", "version 0123456789ab : 1", "discrimination négative",
        "Répartition des scores", "Frédéric", "Gus; le", "Candidats : 14 tentatives",
        // the good answer marked, each count beside its answer
        "1) 3 ✓ 2) 5", "1) 10 ✓ 2) 0",
        // every printed page's footer
        "Rapport du test ASTRO, le ", "page 1 / ", "page 2 / "})
    EXPECT_NE(std::string::npos, text.find(shown)) << shown << "\n" << text;
  // No line ends with an answer's number whose count went to the next, and
  // every start of the sheet stands on one line.
  auto digits = [](const std::string& t, std::size_t at, std::size_t n) {
    if (at + n > t.size()) return false;
    for (std::size_t i = at; i < at + n; ++i)
      if (t[i] < '0' || t[i] > '9') return false;
    return true;
  };
  std::size_t starts = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string one = text.substr(at, end - at);
    while (!one.empty() && std::isspace(static_cast<unsigned char>(one.back()))) one.pop_back();
    std::size_t n = one.size();
    bool cut_choice = n >= 2 && one[n - 1] == ')' && one[n - 2] >= '1' && one[n - 2] <= '5' &&
                      (n == 2 || one[n - 3] == ' ');
    EXPECT_FALSE(cut_choice) << one;
    std::size_t day = one.find("/12/26 ");
    if (day != std::string::npos && day >= 2 && digits(one, day - 2, 2) &&
        digits(one, day + 7, 2) && day + 9 < one.size() && one[day + 9] == ':' &&
        digits(one, day + 10, 2))
      ++starts;
    at = end + 1;
  }
  EXPECT_EQ(14u, starts) << text;
}

// The page's counts agree with their nouns, one or many.
TEST_F(ReportTest, TheHtmlPageAgreesWithItsCounts) {
  write_file_bytes("ASTRO-resultats.csv",
                   kHeader + attempt("ali", "confirme", 5, 100, "reussi", "", "1 1 1 1 1") +
                       attempt("bea", "temps", 4, 80, "reussi", "", "1 1 1 1 2"));
  EXPECT_NE(std::string::npos,
            print("ASTRO", ReportForm::kHtml)
                .out.find("Tentatives analysées : 2 (1 confirmée par le candidat, 1 arrêtée par "
                          "le temps)"));
}

// One cell of the first sheet of an .xlsx file as its XML holds it: the
// shared string of a text cell, the value of a number with an "n" before it.
std::string xlsx_cell(const std::string& file, const std::string& cell) {
  std::string sheet = output_of("unzip -p '" + file + "' xl/worksheets/sheet1.xml");
  std::size_t at = sheet.find("<c r=\"" + cell + "\"");
  if (at == std::string::npos) return "(no cell " + cell + ")";
  std::size_t end = sheet.find("</c>", at);
  std::string c = sheet.substr(at, end == std::string::npos ? std::string::npos : end - at);
  std::size_t v = c.find("<v>");
  if (v == std::string::npos) return "(empty)";
  std::string value = c.substr(v + 3, c.find("</v>") - v - 3);
  if (c.find("t=\"s\"") == std::string::npos) return "n" + value;
  std::string strings = output_of("unzip -p '" + file + "' xl/sharedStrings.xml");
  std::size_t item = 0;
  for (int i = std::stoi(value); i >= 0; --i) item = strings.find("<si>", item + 1);
  std::size_t text = strings.find('>', strings.find("<t", item)) + 1;
  return strings.substr(text, strings.find("</t>", text) - text);
}

// LibreOffice converts the CSV outputs to .xlsx as its import dialog reads
// them with ";" and UTF-8 ticked, French numbers: one field per cell, the
// accents right, dates and numbers as such.
TEST_F(ReportTest, TheCsvOutputsOpenInASpreadsheet) {
  std::string soffice = on_path("soffice");
  if (soffice.empty()) GTEST_SKIP() << "no soffice (LibreOffice) on the PATH: nothing to convert";
  if (on_path("unzip").empty()) GTEST_SKIP() << "no unzip: the converted cells cannot be read";
  write_file_bytes("questions.csv", print("ASTRO", ReportForm::kCsv).out);
  write_file_bytes("ASTRO-resultats.csv", sheet_journal());
  write_file_bytes("candidats.csv", print("ASTRO", ReportForm::kCandidatesCsv).out);
  std::string here = current_directory();
  std::string log = output_of("timeout 180 " + soffice + " -env:UserInstallation='file://" + here +
                              "/office' --headless --convert-to xlsx"
                              " --infilter=CSV:59,34,76,1,,1036 --outdir '" +
                              here + "/xlsx' questions.csv candidats.csv 2>&1");
  ASSERT_EQ(0, ::access("xlsx/candidats.xlsx", R_OK)) << log;
  ASSERT_EQ(0, ::access("xlsx/questions.xlsx", R_OK)) << log;
  EXPECT_EQ("utilisateur", xlsx_cell("xlsx/candidats.xlsx", "A1"));
  EXPECT_EQ("emuller", xlsx_cell("xlsx/candidats.xlsx", "A6"));
  EXPECT_EQ("Élodie Müller", xlsx_cell("xlsx/candidats.xlsx", "C6"));
  EXPECT_EQ("réussi", xlsx_cell("xlsx/candidats.xlsx", "J6"));
  EXPECT_EQ("n80", xlsx_cell("xlsx/candidats.xlsx", "I6"));
  EXPECT_EQ("n4", xlsx_cell("xlsx/candidats.xlsx", "G6"));
  EXPECT_EQ("n16", xlsx_cell("xlsx/candidats.xlsx", "H6"));
  EXPECT_EQ('n', xlsx_cell("xlsx/candidats.xlsx", "D6").at(0));     // a date
  EXPECT_EQ("&apos;=1+1", xlsx_cell("xlsx/candidats.xlsx", "C7"));  // text, not a formula
  EXPECT_EQ("Quel astronome a le premier mesuré la vitesse de la lumière ?",
            xlsx_cell("xlsx/questions.xlsx", "B4"));
  EXPECT_EQ("n-0.33", xlsx_cell("xlsx/questions.xlsx", "D4"));
  EXPECT_EQ("n-0.48", xlsx_cell("xlsx/questions.xlsx", "E4"));
}

TEST_F(ReportTest, FewAttemptsHaveNoDiscrimination) {
  write_file_bytes("ASTRO-resultats.csv",
                   attempt("ali", "confirme", 5, 100, "reussi", "", "1 1 1 1 1") +
                       attempt("bea", "temps", 0, 0, "echoue", "", "2 2 2 2 0"));
  Printed p = print("ASTRO", ReportForm::kCsv);
  EXPECT_NE(std::string::npos,
            p.out.find("\r\n1;Quelle est la capitale de l'Australie ?;50;;;0;0;1;1;0;;\r\n"));
  Printed text = print("ASTRO", ReportForm::kText);
  EXPECT_NE(std::string::npos, text.out.find("Journal ASTRO-resultats.csv : 2 lignes\n"));
  EXPECT_NE(std::string::npos,
            text.out.find("Scores : moyenne 50 ; médiane 50 ; minimum 0 ; maximum 100\n"));
  EXPECT_NE(std::string::npos,
            text.out.find("r : corrélation avec le score des autres questions ;\n"
                          "D et r à partir de 10 tentatives, il y en a 2)\n"));
  EXPECT_NE(std::string::npos, text.out.find("      50 %     -     -      0 %       0 %\n"));
}

// Attempts that drew two questions of the five: each question is weighed on
// the attempts that had it ("-" the others), and neither D nor r is worked
// out. A line whose answers do not match its count of questions is damaged.
TEST_F(ReportTest, DrawnQuestionsAreWeighedOnTheAttemptsThatHadThem) {
  std::string journal = kHeader;
  struct {
    const char* user;
    const char* answers;
    int good;
  } drawn[] = {{"ali", "1 - 1 - -", 2},
               {"bea", "- 2 1 - -", 1},
               {"cid", "2 - - 1 -", 1},
               {"dan", "1 - 1 1 1", 4}};
  for (const auto& d : drawn) {
    Line l;
    l.user = d.user;
    l.questions = 2;
    l.good = d.good;
    l.score = d.good * 50;
    l.verdict = d.good == 2 ? "reussi" : "echoue";
    l.answers = d.answers;
    journal += line(l);
  }
  write_file_bytes("ASTRO-resultats.csv", journal);
  std::string csv = print("ASTRO", ReportForm::kCsv).out;
  EXPECT_NE(std::string::npos,
            csv.find("\r\n1;Quelle est la capitale de l'Australie ?;50;;;0;0;1;1;0;;\r\n"))
      << csv;
  EXPECT_NE(std::string::npos, csv.find("\r\n2;Combien font 2 + 2 ?;0;;;0;0;0;1;;;\r\n"));
  EXPECT_NE(std::string::npos,
            csv.find("\r\n3;" + cp437_to_utf8(kQuestions[2].text) + ";100;;;0;0;2;0;0;0;\r\n"));
  EXPECT_NE(std::string::npos,
            csv.find("\r\n4;La Terre tourne-t-elle autour du Soleil ?;100;;;0;0;1;0;;;\r\n"));
  std::string text = print("ASTRO", ReportForm::kText).out;
  EXPECT_NE(std::string::npos, text.find("Tentatives analysées : 3 ")) << text;
  EXPECT_NE(std::string::npos, text.find("1 ligne illisible ignorée"));
  EXPECT_NE(std::string::npos,
            text.find("questions tirées : chacune sur les tentatives qui l'ont eue, sans D ni r)"));
}

TEST_F(ReportTest, NothingToWeigh) {
  Line hugo;
  hugo.user = "hugo";
  hugo.outcome = "interrompu";
  hugo.verdict = "";
  hugo.answers = "0 0 0 0 0";
  // A journal of the first kind, fourteen columns.
  write_file_bytes("ASTRO-resultats.csv", kFirstHeader + old_line(hugo));
  Printed p = print("ASTRO", ReportForm::kText);
  EXPECT_EQ(0, p.status);
  EXPECT_EQ("Rapport du test ASTRO : 5 questions, version " + current_version() +
                "\n"
                "Journal ASTRO-resultats.csv : 1 ligne\n"
                "\n"
                "Tentatives analysées : 0 (0 confirmée par le candidat, 0 arrêtée par le temps)\n"
                "1 tentative interrompue\n"
                "Utilisateurs distincts : 1\n"
                "\n"
                "Aucune tentative à analyser.\n",
            p.out);
  Printed csv = print("ASTRO", ReportForm::kCsv);
  EXPECT_NE(std::string::npos, csv.out.find("\r\n2;Combien font 2 + 2 ?;;;;;;0;0;;;\r\n"));
}

// A run stopped by a signal leaves its interrupted line; a resume refused
// then leaves one more of the same attempt (its login, number and start):
// one interrupted attempt, whichever line comes first. Another start under
// the same number (process numbers wrap) is another attempt.
TEST_F(ReportTest, TwoInterruptedLinesOfOneAttemptAreOneAttempt) {
  Line stopped;
  stopped.user = "hugo";
  stopped.number = "77";
  stopped.outcome = "interrompu";
  stopped.verdict = "";
  stopped.answers = "1 0 0 0 0";
  Line refused = stopped;
  refused.answers = "1 2 0 0 0";
  refused.ended = "2026-12-24T09:30:00+01:00";
  Line later = stopped;
  later.started = "2026-12-26T09:00:00+01:00";
  later.ended = "2026-12-26T09:10:00+01:00";
  for (const std::string& journal : {kHeader + line(stopped) + line(refused) + line(later),
                                     kHeader + line(refused) + line(stopped) + line(later)}) {
    write_file_bytes("ASTRO-resultats.csv", journal);
    Printed p = print("ASTRO", ReportForm::kText);
    EXPECT_NE(std::string::npos, p.out.find("2 tentatives interrompues\n")) << p.out;
    Printed sheet = print("ASTRO", ReportForm::kCandidates);
    EXPECT_NE(std::string::npos, sheet.out.find(": 2 tentatives\n")) << sheet.out;
  }
}

// A Latin-1 terminal gets its own letters, and the bars in plain ASCII: a
// pager or a file gets no line-drawing sequences.
TEST_F(ReportTest, ALatin1TerminalGetsItsLettersAndPlainBars) {
  Printed p = print("ASTRO", ReportForm::kText, Charset("ISO-8859-1", LineDrawing{}));
  EXPECT_NE(std::string::npos, p.out.find("Tentatives analys\xE9"
                                          "es : 10"));
  EXPECT_NE(std::string::npos, p.out.find("   60-69  |" + std::string(50, '#') + " 4\n"));
  std::string c1;
  for (int b = 0x80; b <= 0x9F; ++b) c1.push_back(static_cast<char>(b));
  EXPECT_EQ(std::string::npos, p.out.find_first_of(c1));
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
    Printed p = print("ASTRO", ReportForm::kText);
    EXPECT_EQ(1, p.status) << c.remove;
    EXPECT_EQ("", p.out) << c.remove;
    EXPECT_EQ(c.message, p.errors) << c.remove;
  }

  SetUp();
  write_file_bytes("ASTRO.QST", read_file_bytes("ASTRO.QST") + "\r\n");
  EXPECT_EQ("Erreur : Fichier .QST détérioré ou modifié.\n",
            print("ASTRO", ReportForm::kText).errors);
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
    Printed p = print("ASTRO", ReportForm::kText);
    EXPECT_EQ(1, p.status) << c.what;
    EXPECT_EQ("Erreur : Impossible d'ouvrir le fichier ASTRO-resultats.csv\n", p.errors) << c.what;
  }
}

}  // namespace
}  // namespace kiz
