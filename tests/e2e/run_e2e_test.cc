// Whole test runs of the real program on a real pty, seen through a terminal
// emulator as a candidate sees them, with the files each run leaves behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/console_testing.h"
#include "e2e/pty_harness.h"
#include "e2e/quiz_fixture.h"

namespace kiz::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kQuiz = three_question_quiz(5);

struct Question {
  const char* title;
  const char* good;
  const char* wrong;
};
constexpr Question kQuestions[] = {
    {"Quelle est la capitale de la France ?", "Paris", "Lyon"},
    {"Combien font deux et deux ?", "Quatre", "Cinq"},
    {"De quelle couleur est le ciel d'été ?", "Bleu", "Rouge"},
};

constexpr std::string_view kFarewell = "A Bientôt ....";
constexpr std::string_view kSummaryEnd = "choisissez le numéro de la question à revoir :";

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A line of the default frame holding text from column 4.
std::string framed(const std::string& text) {
  int width = 0;
  for (unsigned char c : text) width += (c & 0xC0) != 0x80;
  return "│  " + text + std::string(76 - width, ' ') + "│";
}

// The answer files in dir.
std::vector<std::string> answer_files(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".ASW") found.push_back(e.path().string());
  return found;
}

// A scratch directory holding the quiz and the index the author built.
class Quiz {
 public:
  Quiz() {
    write_file_bytes("QUIZ.QST", kQuiz);
    auto [out, status] = run_command(KIZ_BINARY " QUIZ /V");
    if (status != 0 || !fs::exists(dir_.path() + "/QUIZ.INX"))
      ADD_FAILURE() << "verifier failed: " << out;
  }
  const std::string& path() const { return dir_.path(); }
  bool has(const std::string& name) const { return fs::exists(dir_.path() + "/" + name); }

 private:
  ScratchDir dir_;
};

PtyOptions run_options(const Quiz& quiz, std::vector<std::string> args) {
  PtyOptions o;
  o.args = std::move(args);
  o.cwd = quiz.path();
  return o;
}

// The letter under which text stands on the question screen, whose frame
// top is top; '?' when it is not there.
char letter_of(const PtySession& s, const std::string& text, int top = 5) {
  for (int line = top + 6; line <= top + 10; ++line) {
    std::string r = s.row(line);
    std::size_t at = r.find(" )  " + text + " ");
    if (at != std::string::npos && at > 0) return r[at - 1];
  }
  return '?';
}

// Pumps until a row of the screen matches pattern.
::testing::AssertionResult wait_for_row(PtySession& s, int line, const std::string& pattern) {
  std::regex re(pattern);
  for (int waited = 0; waited < 5000; waited += 20) {
    if (std::regex_search(s.row(line), re)) return ::testing::AssertionSuccess();
    s.pump(20);
  }
  return ::testing::AssertionFailure() << "row " << line << ": " << s.row(line);
}

// Waits for question n of the quiz to be on the screen in full.
::testing::AssertionResult wait_question(PtySession& s, int n) {
  std::string title = " Question No : " + std::to_string(n) + "/3 ";
  if (!s.wait_for_text(title) || !s.wait_for_text("Touche ESC pour pointer"))
    return ::testing::AssertionFailure() << "no question " << n << "\n" << s.screen();
  return ::testing::AssertionSuccess();
}

// Answers question n (1-based) with the given answer text and confirms it;
// returns the letter typed.
char answer(PtySession& s, int n, const std::string& text, int top = 5) {
  EXPECT_TRUE(wait_question(s, n));
  char letter = letter_of(s, text, top);
  EXPECT_NE(letter, '?') << text << "\n" << s.screen();
  // A lower-case letter selects as the capital does.
  s.send(std::string(1, static_cast<char>(letter + 32)));
  EXPECT_TRUE(s.wait_for_text(std::string("►") + letter + "◄")) << s.screen();
  s.send(kEnterKey);
  return letter;
}

// From the summary, through the end prompt (which rings), to the verdict;
// bells_before_verdict gets the bells rung up to then.
void confirm_end(PtySession& s, int* bells_before_verdict = nullptr) {
  ASSERT_TRUE(s.wait_for_text(kSummaryEnd)) << s.screen();
  int bells = s.bells();
  s.send(kEnterKey);
  ASSERT_TRUE(s.wait_for_text("Tapez CTRL + J pour afficher les résultats")) << s.screen();
  EXPECT_EQ(s.bells(), bells + 1);
  if (bells_before_verdict != nullptr) *bells_before_verdict = s.bells();
  s.send(kCtrlJKey);
  ASSERT_TRUE(s.wait_for_text("Votre Score est de")) << s.screen();
}

void expect_farewell_and_exit(PtySession& s) {
  EXPECT_TRUE(s.wait_for_text(kFarewell)) << s.screen();
  EXPECT_TRUE(s.wait_for_text("Merçi d'avoir utiliser  KIZ.EXE :")) << s.screen();
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST(RunE2eTest, AuthorVerifiesTheBundledExample) {
  ScratchDir dir;
  std::string qst = read_file_bytes(KIZ_SOURCE_DIR "/examples/ASTRO.QST");
  write_file_bytes("ASTRO.QST", qst);
  auto [out, status] = run_command(KIZ_BINARY " ASTRO /V");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "\r\n\r\n");
  ASSERT_TRUE(fs::exists(dir.path() + "/ASTRO.INX"));
  // The header holds the question count and the question file's length.
  int questions = 0;
  for (std::size_t at = qst.find("\n;;"); at != std::string::npos; at = qst.find("\n;;", at + 1))
    ++questions;
  std::string inx = read_file_bytes("ASTRO.INX");
  std::string header = std::string("\x01") + std::to_string(questions);
  EXPECT_EQ(inx.substr(0, header.size()), header) << inx;
  std::string length = "\r\n\x01" + std::to_string(qst.size()) + "\r\n";
  EXPECT_NE(inx.find(length), std::string::npos) << inx;
  EXPECT_TRUE(answer_files(dir.path()).empty());
}

TEST(RunE2eTest, WholeTestWithARecallEndsInTheScoresTable) {
  Quiz quiz;
  PtySession s(KIZ_BINARY, run_options(quiz, {"QUIZ"}));
  ASSERT_TRUE(s.wait_for_text("Appuyer sur Entrée pour commencer")) << s.screen();
  EXPECT_EQ(s.row(5), "┌" + repeat("─", 54) + " Test limité en Temps ──┐");
  EXPECT_EQ(s.row(6), "│  Bienvenue ..." + std::string(63, ' ') + "│");
  EXPECT_NE(s.row(11).find(" Ce test comprend 3 questions.   Le temps accordé est de 5 Minutes."),
            std::string::npos);
  EXPECT_NE(s.row(13).find(" Vos bonnes réponses doivent être supérieures à 80 %."),
            std::string::npos);
  EXPECT_EQ(s.row(21), "        ... Appuyer sur Entrée pour commencer ...    ou ESC pour Abandon.");
  s.send(kEnterKey);

  // The first pass: the second question answered wrong.
  ASSERT_TRUE(wait_question(s, 1));
  EXPECT_EQ(s.row(5).substr(0, s.row(5).find("1/3") + 3), "┌──── Question No : 1/3");
  EXPECT_EQ(s.row(8), framed(kQuestions[0].title));
  EXPECT_EQ(s.row(19), "└" + repeat("─", 78) + "┘");
  // The countdown under the frame, from the limit minus one second.
  EXPECT_TRUE(wait_for_row(s, 20, "^(┌───┐  ){2}┌───┐ {35}Temps restant :  0[34]:[0-5][0-9]$"));
  // The answer file bears the process number in base 9.
  std::vector<std::string> asw = answer_files(quiz.path());
  ASSERT_EQ(asw.size(), 1u);
  EXPECT_TRUE(std::regex_match(fs::path(asw[0]).filename().string(), std::regex("[0-8]+\\.ASW")))
      << asw[0];
  std::string letters;
  letters += answer(s, 1, kQuestions[0].good);
  ASSERT_TRUE(wait_question(s, 2));
  std::string q2_rows = s.row(11) + "\n" + s.row(12);
  letters += answer(s, 2, kQuestions[1].wrong);
  ASSERT_TRUE(wait_question(s, 3));
  EXPECT_EQ(s.row(8), framed(kQuestions[2].title));
  letters += answer(s, 3, kQuestions[2].good);

  ASSERT_TRUE(s.wait_for_text(kSummaryEnd)) << s.screen();
  EXPECT_EQ(read_file_bytes(asw[0]),
            std::string() + letters[0] + " \r\n" + letters[1] + " \r\n" + letters[2] + " \r\n");
  for (int n = 1; n <= 3; ++n)
    EXPECT_EQ(s.row(5 + n).substr(0, 15),
              "│ " + std::to_string(n) + ")  " + letters[n - 1] + "   │")
        << s.screen();

  // The recall shows the same answers under the same letters, the recorded
  // one selected.
  s.send("2\r");
  ASSERT_TRUE(wait_question(s, 2));
  EXPECT_EQ(s.row(11) + "\n" + s.row(12), q2_rows);
  EXPECT_TRUE(s.wait_for_text(std::string("►") + letters[1] + "◄")) << s.screen();
  char good2 = letter_of(s, kQuestions[1].good);
  s.send(std::string(1, good2));
  ASSERT_TRUE(s.wait_for_text(std::string("►") + good2 + "◄")) << s.screen();
  s.send(kEnterKey);
  ASSERT_TRUE(s.wait_for_text(kSummaryEnd)) << s.screen();
  EXPECT_EQ(s.row(7).substr(0, 15), std::string("│ 2)  ") + good2 + "   │") << s.screen();
  EXPECT_EQ(read_file_bytes(asw[0]).substr(4, 4), std::string(1, good2) + " \r\n");

  int bells = 0;
  ASSERT_NO_FATAL_FAILURE(confirm_end(s, &bells));
  EXPECT_TRUE(s.wait_for_text("*****   FELICITATIONS  *****")) << s.screen();
  EXPECT_TRUE(s.wait_for_text("Vous avez réussi ce test")) << s.screen();
  EXPECT_NE(s.row(15).find("Votre Score est de 100 % de bonnes réponses."), std::string::npos);
  ASSERT_TRUE(s.wait_for_text("Entrez votre Nom (20 c) :  ....................")) << s.screen();
  EXPECT_EQ(s.bells(), bells + 1);
  EXPECT_TRUE(answer_files(quiz.path()).empty());
  s.send("Alice Martin\r");
  ASSERT_TRUE(s.wait_for_text("*** Tableau des 10 meilleurs scores ***")) << s.screen();
  ASSERT_TRUE(s.wait_for_text("Appuyer sur une touche pour Quitter")) << s.screen();
  EXPECT_NE(s.row(7).find("Alice Martin" + std::string(18, ' ') + "100  %"), std::string::npos)
      << s.screen();
  s.pump(100);
  EXPECT_FALSE(s.wait_for_text(kFarewell, 0));
  s.send("x");
  expect_farewell_and_exit(s);
  EXPECT_EQ(read_file_bytes(quiz.path() + "/QUIZ.SCO"),
            "Alice Martin" + std::string(19, ' ') + "100");
  EXPECT_TRUE(answer_files(quiz.path()).empty());
}

TEST(RunE2eTest, GraphicCounterDrawsItsScalesAboveALoweredFrame) {
  Quiz quiz;
  PtySession s(KIZ_BINARY, run_options(quiz, {"QUIZ", "/G"}));
  ASSERT_TRUE(s.wait_for_text("Appuyer sur Entrée pour commencer")) << s.screen();
  EXPECT_NE(s.row(6).find("Test limité en Temps"), std::string::npos) << s.screen();
  s.send(kEnterKey);
  ASSERT_TRUE(wait_question(s, 1));
  // Four whole minutes left: four blocks over the minutes scale.
  EXPECT_TRUE(wait_for_row(s, 1, "^ ▓▓▓▓(────┬){10}────┐    04 Minute\\(s\\)$"));
  EXPECT_EQ(s.row(2), " 1  5    10   15   20   25   30   35   40   45   50   55   60");
  // The seconds bar already shows one block fewer than the seconds text.
  std::regex seconds("^ ((░)+)[─┬].*┐   ([0-5][0-9]) Seconde\\(s\\)$");
  bool one_fewer = false;
  std::smatch m;
  for (int waited = 0; waited < 5000 && !one_fewer; waited += 20) {
    std::string r = s.row(4);
    one_fewer = std::regex_match(r, m, seconds) &&
                static_cast<int>(m[1].length() / 3) == std::stoi(m[3]) - 1;
    if (!one_fewer) s.pump(20);
  }
  EXPECT_TRUE(one_fewer) << s.row(4);
  EXPECT_EQ(s.row(5), " 0   5    10   15   20   25   30   35   40   45   50   55   60");
  EXPECT_EQ(s.screen().find("Temps restant"), std::string::npos);
  EXPECT_EQ(s.row(6).substr(0, s.row(6).find("1/3") + 3), "┌──── Question No : 1/3");
  EXPECT_EQ(s.row(20), "└" + repeat("─", 78) + "┘");
  answer(s, 1, kQuestions[0].good, 6);
  answer(s, 2, kQuestions[1].good, 6);
  answer(s, 3, kQuestions[2].good, 6);
  ASSERT_TRUE(s.wait_for_text(kSummaryEnd)) << s.screen();
  // The title goes on the line above the lowered frame, the seconds scale's:
  // each wait of the summary draws the counter whole at its first tick,
  // over the title, so that line shows the one or the other depending on
  // the moment it is read (a loaded machine read the scale).
  const std::string seconds_scale =
      " 0   5    10   15   20   25   30   35   40   45   50   55   60";
  EXPECT_TRUE(s.row(5).find("Résumé de vos réponses choisies") != std::string::npos ||
              s.row(5) == seconds_scale)
      << s.screen();
  EXPECT_NE(s.output().find("Résumé de vos réponses choisies"), std::string::npos);
  s.kill(SIGTERM);
  EXPECT_TRUE(WIFSIGNALED(s.wait_exit()));
}

// The program on a clock that runs twenty times as fast: libfaketime speeds
// up its clock and its waits alike, so a two-minute limit passes in six
// seconds and every turn of the second is still seen.
constexpr const char* kFastClock = "/usr/bin/faketime";

// In the sanitizer build the preloaded library comes before the sanitizer's
// runtime, which the runtime only accepts when told.
PtyOptions on_fast_clock(PtyOptions o) {
  o.args.insert(o.args.begin(), {"-f", "+0 x20", KIZ_BINARY});
  o.env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  return o;
}

TEST(RunE2eTest, TimeRunsOutInTheMiddleOfAQuestion) {
  ASSERT_EQ(::access(kFastClock, X_OK), 0) << "no faketime: run scripts/setup.sh";
  Quiz quiz;
  PtySession s(kFastClock, on_fast_clock(run_options(quiz, {"QUIZ", "/M2", "/S", "/N"})));
  ASSERT_TRUE(s.wait_for_text("Le temps accordé est de 2 Minutes.")) << s.screen();
  s.send(kEnterKey);
  answer(s, 1, kQuestions[0].good);
  ASSERT_TRUE(wait_question(s, 2));
  // Two minutes of the program's clock, give or take a few seconds of a busy
  // machine: no turn of the clock's second may be missed.
  ASSERT_TRUE(s.wait_for_text("Temps restant :  00:59", 66000)) << s.screen();
  EXPECT_NE(s.row(19).find(" Il vous reste 1 Minute seulement !! "), std::string::npos)
      << s.screen();
  EXPECT_EQ(s.bells(), 1);
  ASSERT_TRUE(s.wait_for_text("Votre Temps est écoulé. Fin du Test", 65000)) << s.screen();
  ASSERT_TRUE(s.wait_for_text("Appuyer une touche pour continuer")) << s.screen();
  EXPECT_EQ(s.screen().find("Votre Score"), std::string::npos);
  s.send("x");
  // The score counts the answer given before the time ran out.
  ASSERT_TRUE(s.wait_for_text("Votre Score est de 33 % de bonnes réponses.")) << s.screen();
  EXPECT_TRUE(s.wait_for_text("****  TOUS  NOS  REGRETS  ****")) << s.screen();
  expect_farewell_and_exit(s);
  EXPECT_TRUE(answer_files(quiz.path()).empty());
}

// A passed run with the given options and name, every answer good.
void pass_quiz(const Quiz& quiz, std::vector<std::string> args, const std::string& name) {
  PtySession s(KIZ_BINARY, run_options(quiz, std::move(args)));
  ASSERT_TRUE(s.wait_for_text("Appuyer sur Entrée pour commencer")) << s.screen();
  s.send(kEnterKey);
  for (int n = 1; n <= 3; ++n) answer(s, n, kQuestions[n - 1].good);
  ASSERT_NO_FATAL_FAILURE(confirm_end(s));
  ASSERT_TRUE(s.wait_for_text("Entrez votre Nom")) << s.screen();
  s.send(name + "\r");
  expect_farewell_and_exit(s);
}

TEST(RunE2eTest, BestScoreStandsOnTheFrameAfterAPassedRun) {
  Quiz quiz;
  ASSERT_NO_FATAL_FAILURE(pass_quiz(quiz, {"QUIZ", "/S"}, "Bob"));
  ASSERT_TRUE(quiz.has("QUIZ.SCO"));

  PtySession s(KIZ_BINARY, run_options(quiz, {"QUIZ", "/J"}));
  ASSERT_TRUE(s.wait_for_text("Appuyer sur Entrée pour commencer")) << s.screen();
  s.send(kEnterKey);
  ASSERT_TRUE(wait_question(s, 1));
  ASSERT_TRUE(s.wait_for_text(" Meilleur Score : 100 % ")) << s.screen();
  std::string top = s.row(5);
  EXPECT_EQ(top, "┌──── Question No : 1/3 " + repeat("─", 31) + " Meilleur Score : 100 % ┐") << top;
  s.kill(SIGTERM);
  EXPECT_TRUE(WIFSIGNALED(s.wait_exit()));
}

TEST(RunE2eTest, QuietRunWithoutTableShowsTheVerdictAndLeaves) {
  Quiz quiz;
  PtySession s(KIZ_BINARY, run_options(quiz, {"QUIZ", "/S", "/N"}));
  ASSERT_TRUE(s.wait_for_text("Appuyer sur Entrée pour commencer")) << s.screen();
  s.send(kEnterKey);
  for (int n = 1; n <= 3; ++n) answer(s, n, kQuestions[n - 1].good);
  ASSERT_NO_FATAL_FAILURE(confirm_end(s));
  EXPECT_TRUE(s.wait_for_text("*****   FELICITATIONS  *****")) << s.screen();
  EXPECT_EQ(s.wait_exit(), 0);
  std::string screen = s.screen();
  EXPECT_NE(screen.find(kFarewell), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Entrez votre Nom"), std::string::npos) << screen;
  EXPECT_EQ(s.output().find("Appuyer sur une touche pour Quitter"), std::string::npos);
  EXPECT_EQ(read_file_bytes(quiz.path() + "/QUIZ.SCO"), "");  // the empty table of /V
  EXPECT_TRUE(answer_files(quiz.path()).empty());
}

TEST(RunE2eTest, EscapeOnTheWelcomeScreenAbandons) {
  Quiz quiz;
  PtySession s(KIZ_BINARY, run_options(quiz, {"QUIZ"}));
  ASSERT_TRUE(s.wait_for_text("ou ESC pour Abandon.")) << s.screen();
  EXPECT_EQ(answer_files(quiz.path()).size(), 1u);
  s.send("\x1B");  // a lone ESC, as a person types it
  expect_farewell_and_exit(s);
  EXPECT_EQ(s.screen().find("Question No"), std::string::npos);
  EXPECT_TRUE(answer_files(quiz.path()).empty());
  EXPECT_EQ(read_file_bytes(quiz.path() + "/QUIZ.SCO"), "");  // the empty table of /V
}

TEST(RunE2eTest, RecalledAnswerTurnsAPassIntoAFailure) {
  Quiz quiz;
  PtySession s(KIZ_BINARY, run_options(quiz, {"QUIZ", "/P60"}));
  ASSERT_TRUE(s.wait_for_text("supérieures à 60 %.")) << s.screen();
  s.send(kEnterKey);
  answer(s, 1, kQuestions[0].good);
  answer(s, 2, kQuestions[1].good);
  char wrong3 = answer(s, 3, kQuestions[2].wrong);
  // Two good answers out of three would pass; the recall takes one back.
  ASSERT_TRUE(s.wait_for_text(kSummaryEnd)) << s.screen();
  s.send("1\r");
  char wrong1 = answer(s, 1, kQuestions[0].wrong);
  ASSERT_TRUE(s.wait_for_text(kSummaryEnd)) << s.screen();
  EXPECT_EQ(s.row(6).substr(0, 15), std::string("│ 1)  ") + wrong1 + "   │");
  EXPECT_EQ(s.row(8).substr(0, 15), std::string("│ 3)  ") + wrong3 + "   │");
  int bells = 0;
  ASSERT_NO_FATAL_FAILURE(confirm_end(s, &bells));
  EXPECT_TRUE(s.wait_for_text("****  TOUS  NOS  REGRETS  ****")) << s.screen();
  EXPECT_TRUE(s.wait_for_text("Vous avez échoué à ce test")) << s.screen();
  EXPECT_NE(s.row(15).find("Votre Score est de 33 % de bonnes réponses."), std::string::npos);
  ASSERT_TRUE(s.wait_for_text("Appuyer sur une touche pour Quitter")) << s.screen();
  EXPECT_EQ(s.screen().find("Entrez votre Nom"), std::string::npos);
  EXPECT_EQ(s.bells(), bells);  // regrets ring no bell
  s.send("x");
  expect_farewell_and_exit(s);
  EXPECT_EQ(read_file_bytes(quiz.path() + "/QUIZ.SCO"), "");  // the empty table of /V
  EXPECT_TRUE(answer_files(quiz.path()).empty());
}

// A test in a folder this account cannot write in: a read-only bind mount
// for root (whom no mode stops), the folder's and the journal's modes for
// anyone else. From a writable current directory the test still runs, its
// answer file there; one line names the folder and says what it cannot
// give, never a file the candidate did not make.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const Quiz& quiz) : source_(quiz.path()) {
    char cwd[] = "/tmp/kiz-cwd-XXXXXX";
    cwd_ = ::mkdtemp(cwd);
    if (::geteuid() != 0) {
      ::chmod((source_ + "/QUIZ-resultats.csv").c_str(), 0444);
      ::chmod(source_.c_str(), 0555);
      folder_ = source_;
      ready_ = true;
      return;
    }
    char mount_point[] = "/tmp/kiz-ro-XXXXXX";
    folder_ = ::mkdtemp(mount_point);
    auto [out, status] = run_command("mount --bind '" + source_ + "' '" + folder_ +
                                     "' && mount -o remount,ro,bind '" + folder_ + "' 2>&1");
    mounted_ = status == 0 || run_command("mountpoint -q '" + folder_ + "'").second == 0;
    ready_ = status == 0;
    why_ = out;
  }
  ~ReadOnlyFolder() {
    if (mounted_) run_command("umount '" + folder_ + "'");
    if (::geteuid() == 0) {
      ::rmdir(folder_.c_str());
    } else {
      ::chmod(source_.c_str(), 0755);
    }
    fs::remove_all(cwd_);
  }
  bool ready() const { return ready_; }
  const std::string& why() const { return why_; }
  const std::string& folder() const { return folder_; }
  const std::string& cwd() const { return cwd_; }

 private:
  std::string source_, folder_, cwd_, why_;
  bool ready_ = false, mounted_ = false;
};

TEST(RunE2eTest, ATestInAFolderItCannotWriteRunsFromTheCurrentDirectory) {
  Quiz quiz;
  write_file_bytes(quiz.path() + "/QUIZ.OPT", "reprise oui\r\n");
  ReadOnlyFolder ro(quiz);
  if (!ro.ready()) GTEST_SKIP() << "cannot make a read-only bind mount here: " << ro.why();
  const std::string test = ro.folder() + "/QUIZ";
  const std::string line = "Le dossier " + ro.folder() + " ne peut être écrit :";
  {
    // Asked to be taken up ("reprise oui"), with the table: all is lost
    // but the test, and said so.
    PtyOptions o = run_options(quiz, {test});
    o.cwd = ro.cwd();
    PtySession s(KIZ_BINARY, o);
    ASSERT_TRUE(s.wait_for_text(line)) << s.screen();
    ASSERT_TRUE(s.wait_for_text("pas de reprise, pas de tableau des scores, pas de journal."))
        << s.screen();
    EXPECT_EQ(answer_files(ro.cwd()).size(), 1u);
    ASSERT_TRUE(s.wait_for_text("Appuyer une touche pour continuer")) << s.screen();
    s.send("x");
    ASSERT_TRUE(s.wait_for_text("ou ESC pour Abandon.")) << s.screen();
    s.send(kEscapeKey);
    expect_farewell_and_exit(s);
  }
  PtyOptions o = run_options(quiz, {test, "/N", "/S"});
  o.cwd = ro.cwd();
  PtySession s(KIZ_BINARY, o);
  ASSERT_TRUE(s.wait_for_text(line)) << s.screen();
  // The table is not asked for (/N).
  ASSERT_TRUE(s.wait_for_text(" pas de reprise, pas de journal.")) << s.screen();
  EXPECT_EQ(s.screen().find(".en-cours"), std::string::npos) << s.screen();
  ASSERT_TRUE(s.wait_for_text("Appuyer une touche pour continuer")) << s.screen();
  s.send("x");
  ASSERT_TRUE(s.wait_for_text("Appuyer sur Entrée pour commencer")) << s.screen();
  s.send(kEnterKey);
  answer(s, 1, kQuestions[0].good);
  ASSERT_TRUE(wait_question(s, 2));
  EXPECT_EQ(answer_files(ro.cwd()).size(), 1u);
  answer(s, 2, kQuestions[1].good);
  answer(s, 3, kQuestions[2].good);
  ASSERT_NO_FATAL_FAILURE(confirm_end(s));
  EXPECT_TRUE(s.wait_for_text("*****   FELICITATIONS  *****")) << s.screen();
  EXPECT_TRUE(s.wait_for_text("Votre résultat n'a pas pu être inscrit au journal")) << s.screen();
  EXPECT_TRUE(s.wait_for_text(std::string(kFarewell))) << s.screen();
  int status = s.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_TRUE(answer_files(ro.cwd()).empty());
  EXPECT_TRUE(answer_files(quiz.path()).empty());
}

// With no settings file nothing is kept to be taken up again (a run kept to
// resume is in settings_e2e_test.cc): whatever signal ends the run, the
// terminal is given back and no answer file nor attempt file is left.
class SignalE2eTest : public testing::TestWithParam<int> {};

TEST_P(SignalE2eTest, SignalDuringAQuestionRestoresTheTerminalAndRemovesTheAnswers) {
  Quiz quiz;
  PtySession s(KIZ_BINARY, run_options(quiz, {"QUIZ"}));
  ASSERT_TRUE(s.wait_for_text("Appuyer sur Entrée pour commencer")) << s.screen();
  s.send(kEnterKey);
  answer(s, 1, kQuestions[0].good);
  ASSERT_TRUE(wait_question(s, 2));
  ASSERT_EQ(answer_files(quiz.path()).size(), 1u);
  ASSERT_FALSE(same_modes(s.termios_now(), s.termios_before()));
  s.kill(GetParam());
  int status = s.wait_exit();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), GetParam());
  EXPECT_TRUE(same_modes(s.termios_now(), s.termios_before()));
  EXPECT_TRUE(answer_files(quiz.path()).empty());
  for (const auto& e : std::filesystem::directory_iterator(quiz.path()))
    EXPECT_NE(".en-cours", e.path().extension()) << e.path();
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalE2eTest, testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

// A tmux server of its own, on a socket in dir (so that it goes with the
// directory), killed whatever the test's outcome.
class TmuxServer {
 public:
  explicit TmuxServer(const std::string& dir) : socket_(dir + "/tmux.socket") {}
  ~TmuxServer() { run("kill-server 2>/dev/null"); }
  std::pair<std::string, int> run(const std::string& args) const {
    return run_command("LANG=C.UTF-8 tmux -u -f /dev/null -S " + socket_ + " " + args);
  }
  // Polls the pane until text shows; the last capture.
  std::string wait_for_pane(const std::string& text, int timeout_ms = 5000) const {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string pane;
    do {
      pane = run("capture-pane -p -t kiz").first;
      if (pane.find(text) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return pane;
  }

 private:
  std::string socket_;
};

TEST(RunE2eTest, TmuxShowsTheFirstQuestionInBoxCharacters) {
  if (run_command("command -v tmux >/dev/null 2>&1").second != 0) GTEST_SKIP() << "no tmux";
  Quiz quiz;
  TmuxServer tmux(quiz.path());
  auto [out, status] = tmux.run("new-session -d -s kiz -x 80 -y 25 -c " + quiz.path() +
                                " 'env LANG=C.UTF-8 " KIZ_BINARY " QUIZ' 2>&1");
  ASSERT_EQ(status, 0) << out;
  std::string pane = tmux.wait_for_pane("Appuyer sur Entrée pour commencer");
  ASSERT_NE(pane.find("Appuyer sur Entrée pour commencer"), std::string::npos) << pane;
  tmux.run("send-keys -t kiz Enter");
  pane = tmux.wait_for_pane("Touche ESC pour pointer");
  ASSERT_NE(pane.find("Touche ESC pour pointer"), std::string::npos) << pane;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < pane.size();) {
    std::size_t end = pane.find('\n', at);
    if (end == std::string::npos) end = pane.size();
    lines.push_back(pane.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_GE(lines.size(), 19u) << pane;
  EXPECT_EQ(lines[4], "┌──── Question No : 1/3 " + repeat("─", 55) + "┐") << pane;
  EXPECT_EQ(lines[7], framed(kQuestions[0].title));
  EXPECT_EQ(lines[18], "└" + repeat("─", 78) + "┘") << pane;
  EXPECT_EQ(answer_files(quiz.path()).size(), 1u);
}

// A FIFO a neighbour puts at the scores file's name: the /J line and the name
// entry go past it at once, the score is told as not stored, status 1.
TEST(RunE2eTest, AFifoAtTheScoresFileHoldsNothingUp) {
  Quiz quiz;
  ASSERT_EQ(0, ::unlink((quiz.path() + "/QUIZ.SCO").c_str()));
  ASSERT_EQ(0, ::mkfifo((quiz.path() + "/QUIZ.SCO").c_str(), 0666));
  PtySession s(KIZ_BINARY, run_options(quiz, {"QUIZ", "/J"}));
  ASSERT_TRUE(s.wait_for_text("Appuyer sur Entrée pour commencer")) << s.screen();
  s.send(kEnterKey);
  for (int n = 1; n <= 3; ++n) answer(s, n, kQuestions[n - 1].good);
  ASSERT_NO_FATAL_FAILURE(confirm_end(s));
  ASSERT_TRUE(s.wait_for_text("Entrez votre Nom (20 c) :")) << s.screen();
  s.send("Alice\r");
  ASSERT_TRUE(s.wait_for_text("Erreur : Impossible d'ouvrir le fichier des scores.")) << s.screen();
  s.send(kEnterKey);
  ASSERT_TRUE(s.wait_for_text("Votre score n'a pas pu être enregistré.")) << s.screen();
  s.send("x");
  int status = s.wait_exit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  struct stat st;
  ASSERT_EQ(0, ::lstat((quiz.path() + "/QUIZ.SCO").c_str(), &st));
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// Authors chain the verifier in scripts: its status tells a pass from a
// refusal.
TEST(RunE2eTest, TheVerifiersStatusTellsAPassFromARefusal) {
  Quiz quiz;
  auto [out, status] = run_command(KIZ_BINARY " QUIZ /V </dev/null >/dev/null && echo pass");
  EXPECT_EQ(out, "pass\n");
  write_file_bytes("QUIZ.QST", "~35\r\n;;Q\r\n#seule\r\n\r\n;;R\r\n#a\r\n#b\r\n");
  std::tie(out, status) = run_command(KIZ_BINARY " QUIZ /V </dev/null >/dev/null; echo $?");
  EXPECT_EQ(out, "1\n");
  EXPECT_FALSE(quiz.has("QUIZ.INX"));
}

// A disk that is full when the candidate starts, and when the author checks
// the file: a small file system of its own, filled up, in a mount namespace
// of the test's own. Where the machine allows neither, the test is skipped.
TEST(RunE2eTest, AFullDiskIsToldAtTheStartOfARunAndByTheVerifier) {
  Quiz quiz;
  const std::string script =
      "unshare -m sh -c '"
      "mkdir disk && mount -t tmpfs -o size=64k tmpfs disk || exit 77; "
      "cp QUIZ.QST QUIZ.INX disk/ && cd disk && "
      "(dd if=/dev/zero of=filler bs=1k count=1000 2>/dev/null; true) && "
      "printf \"[\"; " KIZ_BINARY
      " QUIZ </dev/null; printf \"]%s\" $?; "
      "printf \"[\"; " KIZ_BINARY
      " QUIZ /V </dev/null; printf \"]%s\" $?; "
      "printf \"[\"; ls; printf \"]\"' 2>/dev/null";
  auto [out, status] = run_command(script);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
    GTEST_SKIP() << "no mount namespace with a tmpfs here";
  // The answer file cannot get its records: refused before the welcome
  // screen, status 1, and not left behind.
  std::regex run("^\\[[^\\]]*Erreur : Impossible d'ouvrir le fichier [0-8]+\\.ASW\\s*\\]1");
  EXPECT_TRUE(std::regex_search(out, run)) << out;
  EXPECT_EQ(out.find("Bienvenue"), std::string::npos) << out;
  // The verifier says why, and leaves neither the old index nor a new one.
  EXPECT_NE(out.find("Erreur : Impossible d'écrire le fichier QUIZ.INX : disque plein"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("]1["), std::string::npos) << out;
  EXPECT_NE(out.find("[QUIZ.QST\nfiller\n]"), std::string::npos) << out;
}

}  // namespace
}  // namespace kiz::e2e
