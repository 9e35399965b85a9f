// The results journal as whole runs of the real program leave it: each run
// that went past the welcome screen adds exactly one line, whether it ends by
// Ctrl+Enter, by the time running out or by a hang-up, with the answers taken
// back to the question file's order; candidates finishing together each get
// their whole line; a link in the journal's place is refused and the run goes
// on. Then the teacher's report on what they left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/console_testing.h"
#include "e2e/pty_harness.h"
#include "e2e/quiz_fixture.h"

namespace kiz::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kQuiz = three_question_quiz(5);

const std::string kHeaderLine =
    "debut;fin;utilisateur;machine;terminal;numero;issue;questions;bonnes;score;seuil;verdict;"
    "nom;reponses;minutes;version;reprises;mode\r\n";
constexpr std::string_view kSummaryEnd = "choisissez le numéro de la question à revoir :";

struct Quiz {
  ScratchDir dir;
  Quiz() {
    write_file_bytes("QUIZ.QST", kQuiz);
    std::FILE* f = ::popen(KIZ_BINARY " QUIZ /V", "r");
    EXPECT_NE(nullptr, f);
    if (f != nullptr) {
      while (std::fgetc(f) != EOF) {
      }
      EXPECT_EQ(0, ::pclose(f));
    }
  }
  std::string journal() const { return read_file_bytes(dir.path() + "/QUIZ-resultats.csv"); }
};

PtyOptions options(const Quiz& quiz, std::vector<std::string> args) {
  PtyOptions o;
  o.args = std::move(args);
  o.cwd = quiz.dir.path();
  // The terminal asked for Ctrl+Enter is xterm with modifyOtherKeys.
  o.extra_answer = "\x1B[>4;1m";
  return o;
}

// The journal's lines after its header, each split at its ";".
std::vector<std::vector<std::string>> lines_of(const std::string& journal) {
  std::vector<std::vector<std::string>> lines;
  if (!journal.starts_with(kHeaderLine)) return lines;
  for (std::size_t at = kHeaderLine.size(); at < journal.size();) {
    std::size_t end = journal.find("\r\n", at);
    if (end == std::string::npos) break;
    std::vector<std::string> fields;
    std::string line = journal.substr(at, end - at);
    for (std::size_t from = 0;;) {
      std::size_t semi = line.find(';', from);
      fields.push_back(line.substr(from, semi == std::string::npos ? semi : semi - from));
      if (semi == std::string::npos) break;
      from = semi + 1;
    }
    lines.push_back(fields);
    at = end + 2;
  }
  return lines;
}

// "2026-12-24T09:15:02+01:00"
bool is_time(const std::string& t) {
  const std::string shape = "dddd-dd-ddTdd:dd:dd+dd:dd";
  if (t.size() != shape.size()) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    bool digit = t[i] >= '0' && t[i] <= '9';
    if (shape[i] == 'd' ? !digit : shape[i] == '+' ? t[i] != '+' && t[i] != '-' : t[i] != shape[i])
      return false;
  }
  return true;
}

// Three items of a digit from 0 to 5, each maybe followed by "?".
bool is_answers(const std::string& a) {
  std::size_t items = 0;
  for (std::size_t at = 0; at < a.size(); ++items) {
    if (a[at] < '0' || a[at] > '5') return false;
    ++at;
    if (at < a.size() && a[at] == '?') ++at;
    if (at < a.size() && a[at++] != ' ') return false;
  }
  return items == 3 && !a.ends_with(" ");
}

// A line as the program writes it: both times, who and where, the answer
// file's number, the counts and the answers.
::testing::AssertionResult well_formed(const std::vector<std::string>& f) {
  if (f.size() != 18 || f[17] != "ecran")
    return ::testing::AssertionFailure() << f.size() << " fields";
  if (!is_time(f[0]) || !is_time(f[1]) || f[1] < f[0])
    return ::testing::AssertionFailure() << "times " << f[0] << " " << f[1];
  if (f[2].empty() || f[3].empty() || f[4].empty() || f[4].starts_with("/dev/"))
    return ::testing::AssertionFailure() << "who " << f[2] << " " << f[3] << " " << f[4];
  if (f[5].empty() || f[5].find_first_not_of("012345678") != std::string::npos)
    return ::testing::AssertionFailure() << "number " << f[5];
  if (f[7] != "3" || f[10] != "80" || !is_answers(f[13]))
    return ::testing::AssertionFailure() << f[7] << " " << f[10] << " " << f[13];
  if (f[15].size() != 12 || f[15].find_first_not_of("0123456789abcdef") != std::string::npos)
    return ::testing::AssertionFailure() << "version " << f[15];
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult wait_question(PtySession& s, int n) {
  std::string title = " Question No : " + std::to_string(n) + "/3 ";
  if (!s.wait_for_text(title) || !s.wait_for_text("Touche ESC pour pointer"))
    return ::testing::AssertionFailure() << "no question " << n << "\n" << s.screen();
  return ::testing::AssertionSuccess();
}

// The letter under which an answer stands on the question screen.
char letter_of(const PtySession& s, const std::string& text) {
  for (int line = 11; line <= 15; ++line) {
    std::string r = s.row(line);
    std::size_t at = r.find(" )  " + text);
    if (at != std::string::npos && at > 0) return r[at - 1];
  }
  return '?';
}

// Picks the answer with that text on question n, marks it doubtful when
// asked, and confirms it with Enter unless told not to.
void choose(PtySession& s, int n, const std::string& text, bool doubtful = false,
            bool confirm = true) {
  ASSERT_TRUE(wait_question(s, n));
  char letter = letter_of(s, text);
  ASSERT_NE('?', letter) << text << "\n" << s.screen();
  s.send(std::string(1, letter));
  ASSERT_TRUE(s.wait_for_text(std::string("►") + letter + "◄")) << s.screen();
  if (doubtful) {
    s.send(kEscapeKey);
    ASSERT_TRUE(s.wait_for_text("►►►")) << s.screen();
  }
  if (confirm) s.send(kEnterKey);
}

void start(PtySession& s) {
  ASSERT_TRUE(s.wait_for_text("Appuyer sur Entrée pour commencer")) << s.screen();
  s.send(kEnterKey);
}

void confirm_end(PtySession& s) {
  ASSERT_TRUE(s.wait_for_text(kSummaryEnd)) << s.screen();
  s.send(kEnterKey);
  ASSERT_TRUE(s.wait_for_text("Tapez CTRL + ENTREE pour afficher les résultats")) << s.screen();
  s.send(kCtrlEnterKey);
  ASSERT_TRUE(s.wait_for_text("Votre Score est de")) << s.screen();
}

// Lyon (answer 2), Quatre (answer 1) marked doubtful, Noir (answer 4).
TEST(JournalE2eTest, CtrlEnterLeavesOneLineInTheFilesOrder) {
  Quiz quiz;
  EXPECT_EQ(kHeaderLine, quiz.journal());  // made by /V
  PtySession s(KIZ_BINARY, options(quiz, {"QUIZ", "/S", "/N"}));
  start(s);
  choose(s, 1, "Lyon");
  choose(s, 2, "Quatre", /*doubtful=*/true);
  choose(s, 3, "Noir");
  confirm_end(s);
  EXPECT_EQ(0, s.wait_exit());
  std::vector<std::vector<std::string>> lines = lines_of(quiz.journal());
  ASSERT_EQ(1u, lines.size()) << quiz.journal();
  EXPECT_TRUE(well_formed(lines[0]));
  EXPECT_EQ("confirme;3;1;33;80;echoue;;2 1? 4",
            lines[0][6] + ";" + lines[0][7] + ";" + lines[0][8] + ";" + lines[0][9] + ";" +
                lines[0][10] + ";" + lines[0][11] + ";" + lines[0][12] + ";" + lines[0][13]);
  EXPECT_TRUE(lines[0][4].starts_with("pts/")) << lines[0][4];
}

// The program on a faster clock (libfaketime), as the time-out run of
// run_e2e_test.cc has it: the time runs out on the second question with Cinq
// (answer 2) selected and never confirmed.
TEST(JournalE2eTest, TheTimeRunningOutLeavesOneLineWithTheSelectionOnScreen) {
  constexpr const char* kFastClock = "/usr/bin/faketime";
  ASSERT_EQ(0, ::access(kFastClock, X_OK)) << "no faketime: run scripts/setup.sh";
  Quiz quiz;
  PtyOptions o = options(quiz, {"-f", "+0 x20", KIZ_BINARY, "QUIZ", "/M2", "/S", "/N"});
  // The clock library comes before the sanitizer runtime of that build.
  o.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  PtySession s(kFastClock, o);
  start(s);
  choose(s, 1, "Paris");
  choose(s, 2, "Cinq", /*doubtful=*/false, /*confirm=*/false);
  // Two minutes of the program's clock, however fast the machine lets it run.
  ASSERT_TRUE(s.wait_for_text("Votre Temps est écoulé. Fin du Test", 130000)) << s.screen();
  s.send("x");
  EXPECT_EQ(0, s.wait_exit());
  std::vector<std::vector<std::string>> lines = lines_of(quiz.journal());
  ASSERT_EQ(1u, lines.size()) << quiz.journal();
  EXPECT_TRUE(well_formed(lines[0]));
  EXPECT_EQ("temps;1;33;echoue;1 2 0", lines[0][6] + ";" + lines[0][8] + ";" + lines[0][9] + ";" +
                                           lines[0][11] + ";" + lines[0][13]);
}

// A hang-up on the third question, after Paris and Quatre marked doubtful:
// the prepared line goes in, the terminal is given back as always, and the
// answer file goes; the attempt's file, which holds what a resume needs,
// stays for the login's next run only when the teacher asked for attempts to
// be taken up ("reprise oui").
struct HangUpCase {
  const char* options;  // QUIZ.OPT, none when empty
  int attempts;         // attempt files left
};

class HangUpE2eTest : public ::testing::TestWithParam<HangUpCase> {};

TEST_P(HangUpE2eTest, AHangUpLeavesOneInterruptedLine) {
  Quiz quiz;
  if (*GetParam().options != '\0')
    write_file_bytes(quiz.dir.path() + "/QUIZ.OPT", GetParam().options);
  PtySession s(KIZ_BINARY, options(quiz, {"QUIZ", "/S", "/N"}));
  start(s);
  choose(s, 1, "Paris");
  choose(s, 2, "Quatre", /*doubtful=*/true);
  ASSERT_TRUE(wait_question(s, 3));
  s.kill(SIGHUP);
  int status = s.wait_exit();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP) << status;
  std::vector<std::vector<std::string>> lines = lines_of(quiz.journal());
  ASSERT_EQ(1u, lines.size()) << quiz.journal();
  EXPECT_TRUE(well_formed(lines[0]));
  EXPECT_EQ("interrompu;2;67;;;1 1? 0", lines[0][6] + ";" + lines[0][8] + ";" + lines[0][9] + ";" +
                                            lines[0][11] + ";" + lines[0][12] + ";" + lines[0][13]);
  int answers = 0, attempts = 0;
  for (const auto& e : fs::directory_iterator(quiz.dir.path())) {
    answers += e.path().extension() == ".ASW";
    attempts += e.path().extension() == ".en-cours";
  }
  EXPECT_EQ(0, answers);
  EXPECT_EQ(GetParam().attempts, attempts);
}

INSTANTIATE_TEST_SUITE_P(KeptOrNot, HangUpE2eTest,
                         ::testing::Values(HangUpCase{"", 0}, HangUpCase{"reprise non\r\n", 0},
                                           HangUpCase{"reprise oui\r\n", 1}),
                         [](const ::testing::TestParamInfo<HangUpCase>& info) {
                           return std::string(info.index == 0   ? "NoSettings"
                                              : info.index == 1 ? "ResumeNo"
                                                                : "ResumeYes");
                         });

// Sixteen candidates in one directory press Ctrl+Enter at the same moment.
TEST(JournalE2eTest, SixteenCandidatesFinishingAtOnceLeaveSixteenWholeLines) {
  Quiz quiz;
  // All under the one login this test runs as, as a class on a shared account.
  write_file_bytes(quiz.dir.path() + "/QUIZ.OPT", "compte-partage oui\r\n");
  std::vector<std::unique_ptr<PtySession>> runs;
  for (int i = 0; i < 16; ++i) {
    runs.push_back(std::make_unique<PtySession>(KIZ_BINARY, options(quiz, {"QUIZ", "/S", "/N"})));
    start(*runs.back());
  }
  for (auto& s : runs) {
    choose(*s, 1, "Paris");
    choose(*s, 2, "Cinq");
    choose(*s, 3, "Bleu");
    ASSERT_TRUE(s->wait_for_text(kSummaryEnd)) << s->screen();
    s->send(kEnterKey);
    ASSERT_TRUE(s->wait_for_text("Tapez CTRL + ENTREE")) << s->screen();
  }
  for (auto& s : runs) s->send(kCtrlEnterKey);
  std::vector<std::string> numbers;
  for (auto& s : runs) EXPECT_EQ(0, s->wait_exit(10000));
  std::vector<std::vector<std::string>> lines = lines_of(quiz.journal());
  ASSERT_EQ(16u, lines.size()) << quiz.journal();
  for (const auto& f : lines) {
    EXPECT_TRUE(well_formed(f));
    EXPECT_EQ("confirme;2;67;1 2 1", f[6] + ";" + f[8] + ";" + f[9] + ";" + f[13]);
    numbers.push_back(f[5]);
  }
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(numbers.end(), std::adjacent_find(numbers.begin(), numbers.end()));
}

// A link put where the journal goes (to a file the candidate may write):
// not followed, the run goes to its end, says it in one line, ends with 1.
TEST(JournalE2eTest, ALinkAtTheJournalIsRefusedAndTheRunGoesOn) {
  Quiz quiz;
  fs::remove(quiz.dir.path() + "/QUIZ-resultats.csv");
  write_file_bytes(quiz.dir.path() + "/notes.txt", "mes notes\n");
  fs::create_symlink("notes.txt", quiz.dir.path() + "/QUIZ-resultats.csv");
  PtySession s(KIZ_BINARY, options(quiz, {"QUIZ", "/S", "/N"}));
  start(s);
  choose(s, 1, "Paris");
  choose(s, 2, "Quatre");
  choose(s, 3, "Bleu");
  confirm_end(s);
  ASSERT_TRUE(s.wait_for_text("Erreur : Votre résultat n'a pas pu être inscrit au journal"))
      << s.screen();
  EXPECT_NE(std::string::npos, s.screen().find("Vous avez réussi ce test"));
  int status = s.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ("mes notes\n", read_file_bytes(quiz.dir.path() + "/notes.txt"));
}

// Under a file-size limit just above the journal's size (prlimit --fsize),
// a candidate's line would have been cut by SIGXFSZ and the next one glued
// to the piece: the run is not killed, its line is not begun, it is told,
// and the journal stays whole lines only.
TEST(JournalE2eTest, AFileSizeLimitLeavesNoPieceOfALine) {
  constexpr const char* kPrlimit = "/usr/bin/prlimit";
  if (::access(kPrlimit, X_OK) != 0) GTEST_SKIP() << "no prlimit (util-linux)";
  Quiz quiz;
  const std::string earlier =
      "2026-12-24T09:00:00+01:00;2026-12-24T09:05:00+01:00;eleve;salle;pts/1;17;confirme;3;3;"
      "100;80;reussi;;1 1 1;5;;0\r\n";
  write_file_bytes(quiz.dir.path() + "/QUIZ-resultats.csv", kHeaderLine + earlier);
  const std::size_t size = kHeaderLine.size() + earlier.size();
  PtyOptions o =
      options(quiz, {"--fsize=" + std::to_string(size + 60), KIZ_BINARY, "QUIZ", "/S", "/N"});
  o.check_grid = false;  // the grid log is a file the limit applies to
  PtySession s(kPrlimit, o);
  start(s);
  choose(s, 1, "Lyon");
  choose(s, 2, "Cinq");
  choose(s, 3, "Noir");
  confirm_end(s);
  ASSERT_TRUE(s.wait_for_text("Erreur : Votre résultat n'a pas pu être inscrit au journal"))
      << s.screen();
  int status = s.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(kHeaderLine + earlier, quiz.journal());
  for (const auto& e : fs::directory_iterator(quiz.dir.path()))
    EXPECT_NE(".ASW", e.path().extension()) << e.path();
}

// What the teacher reads after two candidates: the report on a pipe, as
// UTF-8, and the table as CSV.
TEST(JournalE2eTest, TheReportOnWhatTheRunsLeft) {
  Quiz quiz;
  for (const char* second : {"Quatre", "Cinq"}) {
    PtySession s(KIZ_BINARY, options(quiz, {"QUIZ", "/S", "/N"}));
    start(s);
    choose(s, 1, "Paris");
    choose(s, 2, second);
    choose(s, 3, "Bleu", /*doubtful=*/true);
    confirm_end(s);
    EXPECT_EQ(0, s.wait_exit());
  }
  auto run = [&](const std::string& args) {
    std::string out;
    std::string command = "cd '" + quiz.dir.path() + "' && " KIZ_BINARY " " + args;
    std::FILE* f = ::popen(command.c_str(), "r");
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    int status = ::pclose(f);
    return std::make_pair(out, status);
  };
  auto [text, status] = run("--rapport QUIZ");
  EXPECT_EQ(0, status);
  EXPECT_NE(std::string::npos, text.find("Rapport du test QUIZ : 3 questions, version ")) << text;
  EXPECT_NE(std::string::npos,
            text.find("Tentatives analysées : 2 (2 confirmées par le candidat, 0 arrêtée"))
      << text;
  EXPECT_NE(std::string::npos, text.find("Réussite : 1 sur 2, soit 50 %")) << text;
  EXPECT_NE(std::string::npos, text.find("   60-69  │█████████████████████████████████████████"
                                         "█████████ 1\n"))
      << text;
  auto [csv, csv_status] = run("--report QUIZ --csv");
  EXPECT_EQ(0, csv_status);
  EXPECT_EQ(
      "\xEF\xBB\xBF"
      "question;texte;facilite;discrimination;correlation;douteuses;sans_reponse;choix1;choix2;"
      "choix3;choix4;choix5\r\n"
      "1;Quelle est la capitale de la France ?;100;;;0;0;2;0;0;;\r\n"
      "2;Combien font deux et deux ?;50;;;0;0;1;1;;;\r\n"
      "3;De quelle couleur est le ciel d'été ?;100;;;100;0;2;0;0;0;\r\n",
      csv);
  auto [sheet, sheet_status] = run("--rapport QUIZ --candidats");
  EXPECT_EQ(0, sheet_status);
  EXPECT_NE(std::string::npos, sheet.find("Candidats du test QUIZ : 2 tentatives\n")) << sheet;
  // The marks of the sheet out of 10, from the command line.
  auto [marks, marks_status] = run("--rapport QUIZ --candidats --csv --sur 10 --sans-temps");
  EXPECT_EQ(0, marks_status);
  EXPECT_NE(std::string::npos, marks.find(";bonnes;note_sur_10;score;")) << marks;
  EXPECT_NE(std::string::npos, marks.find(";3;10;100;réussi;confirmé;")) << marks;
  EXPECT_NE(std::string::npos, marks.find(";2;6,67;67;échoué;confirmé;")) << marks;
  auto [scale, scale_status] = run("--rapport QUIZ --candidats --sur 0 2>&1");
  EXPECT_EQ(1, WEXITSTATUS(scale_status));
  EXPECT_TRUE(scale.starts_with("Usage : kiz --rapport NOM [--candidats]")) << scale;
  auto [none, none_status] = run("--rapport AUTRE 2>&1");
  EXPECT_EQ(1, WEXITSTATUS(none_status));
  EXPECT_EQ("Erreur : Impossible d'ouvrir le fichier AUTRE.QST\n", none);
}

}  // namespace
}  // namespace kiz::e2e
