#include "run/attempt.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "core/exit.h"
#include "core/screen_testing.h"
#include "core/settings.h"
#include "files/files.h"
#include "files/fingerprint.h"
#include "files/privileges.h"
#include "files/seal.h"
#include "results/report.h"
#include "run/attempt_fixture_testing.h"
#include "run/driver.h"
#include "run/driver_testing.h"
#include "terminal/cp437.h"

namespace kiz {
namespace {

// The file number of the answer shown under a letter: numbered_questions
// writes answer k of question n as "qn-ak".
int file_number_of(const ShownQuestion& shown, char letter) {
  return shown.answers.at(static_cast<std::size_t>(letter - 'A')).back() - '0';
}

AttemptState sample_state() {
  AttemptState s;
  s.test = "QUIZ.QST";
  s.number = 100;
  s.seed = 0xdeadbeef;
  s.token = "0123456789abcdef";
  s.answers = "121.ASW";
  s.version = "0123456789ab";
  s.started = "2026-06-15T10:00:00+02:00";
  s.questions = 4;
  s.minutes = 10;
  s.pass_percent = 80;
  s.resumes = 1;
  s.question = 3;
  s.given = "B-*mAM*-";
  s.who = {"alice", "salle-b", "pts/3"};
  return s;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  std::size_t at = text.find(from);
  EXPECT_NE(std::string::npos, at) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(AttemptTest, TheFileHoldsTheStateInOneFixedSize) {
  AttemptState s = sample_state();
  std::string text = attempt_text(s);
  EXPECT_EQ(2048u, text.size());
  EXPECT_TRUE(text.starts_with("kiz-tentative 2\ntest=QUIZ.QST\nnumero=100\n")) << text;
  EXPECT_NE(std::string::npos, text.find("\ngraine=deadbeef\n"));
  EXPECT_NE(std::string::npos, text.find("\nsceau=\n"));
  std::optional<AttemptState> back = parse_attempt(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(text, attempt_text(*back));
  EXPECT_EQ(0xdeadbeefu, back->seed);
  EXPECT_EQ("B-*mAM*-", back->given);
  // Anything else is no attempt: a fresh file, a torn one, a forged field.
  for (std::string bad :
       {std::string(), text.substr(0, 100), "x" + text.substr(1),
        replaced(text, "question=3", "question=x"), replaced(text, "121.ASW", "../a.ASW"),
        replaced(text, "donnees=B-*mAM*-", "donnees=B-*mAM*"),
        replaced(text, "donnees=B-*mAM*-", "donnees=F-*mAM*-"),
        replaced(text, "graine=deadbeef", "graine=dead")})
    EXPECT_FALSE(parse_attempt(bad)) << bad;
  // A line end in a free field cannot add a field of its own.
  s.who.host = "poste\nminutes=59";
  EXPECT_EQ("poste?minutes=59", parse_attempt(attempt_text(s))->who.host);
}

// Sealed with the test's key, the file is believed only as the program
// wrote it, and its seed cannot be read from it.
TEST(AttemptTest, ASealedFileHoldsOnlyAsWritten) {
  const std::string key(32, 'k');
  AttemptState s = sample_state();
  std::string text = attempt_text(s, key);
  EXPECT_EQ(std::string::npos, text.find("graine=deadbeef"));
  std::optional<AttemptState> back = parse_attempt(text, key);
  ASSERT_TRUE(back);
  EXPECT_EQ(0xdeadbeefu, back->seed);
  EXPECT_EQ(text, attempt_text(*back, key));
  EXPECT_FALSE(parse_attempt(text, std::string(32, 'x')));  // another test's key
  // What a candidate would change in their own file: more time, a new
  // start, a lower pass mark, another login, another run's answer file
  // and number, the seed, the answers; or the seal left out.
  for (std::string forged :
       {replaced(text, "minutes=10", "minutes=59"),
        replaced(text, "debut=2026-06-15T10:00:00", "debut=2026-06-15T11:00:00"),
        replaced(text, "seuil=80", "seuil=01"),
        replaced(text, "utilisateur=alice", "utilisateur=bruno"),
        replaced(text, "reponses=121.ASW", "reponses=122.ASW"),
        replaced(text, "numero=100", "numero=101"), replaced(text, "donnees=B-", "donnees=A-"),
        attempt_text(s)})
    EXPECT_FALSE(parse_attempt(forged, key)) << forged;
  // Another attempt's seal on this one's fields, or the other way round.
  AttemptState other = s;
  other.minutes = 59;
  std::string theirs = attempt_text(other, key);
  std::string swapped = text.substr(0, text.find("sceau=")) + theirs.substr(theirs.find("sceau="));
  EXPECT_FALSE(parse_attempt(swapped, key));
}

TEST(AttemptTest, GivenAnswersAndTheirBlankMarks) {
  std::string given = given_of({"B ", "* ", "AM", "*M", "x?"}, {false, true, false, false}, 6);
  EXPECT_EQ("B-*mAM*M*-*-", given);
  EXPECT_EQ((std::vector<std::string>{"B ", "* ", "AM", "*M", "* ", "* "}), records_of(given));
  EXPECT_EQ((std::vector<bool>{false, true, false, false, false, false}), blank_marks_of(given));
}

TEST(AttemptTest, FileNameOfALogin) {
  RunFiles f;
  name_files(f, "../cours/QUIZ", 100);
  EXPECT_EQ("../cours/QUIZ-alice.en-cours", attempt_file_name(f, "alice"));
  EXPECT_EQ("../cours/QUIZ-j.dupont_2-b.en-cours", attempt_file_name(f, "j.dupont_2-b"));
  EXPECT_EQ("../cours/QUIZ-a%2Fb%20c%C3%A9.en-cours", attempt_file_name(f, "a/b cé"));
  name_files(f, TestName{"quiz", ".qst"}, 100);
  EXPECT_EQ("quiz-alice.en-cours", attempt_file_name(f, "alice"));
}

// The deadline is the start and the minutes, by the wall clock.
TEST(AttemptTest, SecondsLeftCountFromTheFirstStart) {
  std::optional<std::tm> t = parse_local_time("2026-06-15T10:00:00+02:00");
  ASSERT_TRUE(t);
  EXPECT_EQ("2026-06-15T10:00:00+02:00", iso_local_time(*t));
  EXPECT_EQ(7200, t->tm_gmtoff);
  EXPECT_FALSE(parse_local_time("2026-06-15 10:00:00+02:00"));
  AttemptState s = sample_state();
  struct {
    const char* now;
    int64_t left;
  } cases[] = {
      {"2026-06-15T10:00:00+02:00", 600}, {"2026-06-15T10:07:26+02:00", 154},
      {"2026-06-15T08:09:59+00:00", 1},   {"2026-06-15T10:10:00+02:00", 0},
      {"2026-06-16T10:00:00+02:00", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.left, seconds_left(s, *parse_local_time(c.now))) << c.now;
}

// Whole runs of one login in one folder: the journal there, a bank of four
// questions of ten minutes, and the login's attempts kept as NOM.OPT asks
// for them in a plain folder ("reprise oui" or "tentatives N").
struct AttemptRunTest : AttemptFolderTest {
  // The teacher's text report on the folder's journal.
  std::string report_text() {
    std::FILE* out = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    EXPECT_EQ(0, print_report("QUIZ", ReportForm::kText, ReportOutput{out, errors, Charset()}));
    std::string report(4096, '\0');
    std::rewind(out);
    report.resize(std::fread(report.data(), 1, report.size(), out));
    std::fclose(out);
    std::fclose(errors);
    return report;
  }
  // A run that answers B to question 1, picks A on question 2 and is cut
  // off there (the keyboard's end plays the lost terminal).
  std::vector<ShownQuestion> run_cut_off_on_question_2(Settings settings = {}) {
    HookedConsole console(&clock);
    Program p(console, clock, 100);
    console.keys("\rb\ra");
    RunResult r = run(p, settings);
    EXPECT_TRUE(r.input_ended);
    return question_screens(r.output);
  }
};

TEST_F(AttemptRunTest, ARunCutOffIsTakenUpWhereItStoodAgainstItsFirstDeadline) {
  std::vector<ShownQuestion> first = run_cut_off_on_question_2();
  ASSERT_EQ(2u, first.size());
  // The attempt's file alone keeps what a resume needs.
  EXPECT_TRUE(answer_files_here().empty());
  std::optional<AttemptState> kept = parse_attempt(read_file_bytes(attempt_path));
  ASSERT_TRUE(kept);
  EXPECT_EQ("B-*-*-*-", kept->given);
  EXPECT_EQ(100u, kept->seed);

  clock.advance_seconds(174);  // the crash cost 2:54 of the 10 minutes
  HookedConsole console(&clock);
  Program p(console, clock, 200);
  console.key('\r').pause(1).keys("b\r\r\r").line("").key(kKeyCtrlEnter);
  RunResult r = run(p);
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(0, r.status);
  EXPECT_NE(std::string::npos, r.output.find("Reprendre votre test ? Il reste 07:06."));
  std::vector<ShownQuestion> shown = question_screens(r.output);
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(2, shown[0].number);
  EXPECT_EQ(first[1].answers, shown[0].answers);  // the same shuffle
  EXPECT_EQ(100, p.process_number);
  // The countdown goes on from what the wall clock left.
  EXPECT_NE(std::string::npos, r.output.find("07:05"));
  EXPECT_EQ(std::string::npos, r.output.find("09:5"));

  std::vector<std::vector<std::string>> l = lines();
  ASSERT_EQ(2u, l.size());
  EXPECT_EQ("interrompu", l[0][6]);
  EXPECT_EQ("confirme", l[1][6]);
  EXPECT_EQ(l[0][0], l[1][0]);  // one start
  EXPECT_EQ("121", l[1][5]);
  EXPECT_EQ(l[0][5], l[1][5]);  // one attempt
  EXPECT_EQ(std::to_string(file_number_of(first[0], 'B')) + " " +
                std::to_string(file_number_of(shown[0], 'B')) + " 0 0",
            l[1][13]);
  EXPECT_EQ("10", l[1][14]);
  EXPECT_EQ(test_version(read_file_bytes("QUIZ.QST")), l[1][15]);
  EXPECT_EQ("1", l[1][16]);
  EXPECT_EQ(std::optional<std::size_t>(1),
            attempts_of(read_file_bytes("QUIZ-resultats.csv"), login));
  // The teacher's report counts one attempt, confirmed, none interrupted.
  std::string report = report_text();
  EXPECT_NE(std::string::npos, report.find("Tentatives analysées : 1 ")) << report;
  EXPECT_EQ(std::string::npos, report.find("interrompue")) << report;
  EXPECT_TRUE(answer_files_here().empty());
  EXPECT_EQ("<missing>", read_file_bytes(attempt_path));
}

// Where the cursor stands at the end of the bytes: the cell a next
// character would take.
std::pair<int, int> cursor_after(const std::string& bytes) {
  std::vector<std::string> rows = render_screen(bytes + "\x01");
  for (std::size_t r = 0; r < rows.size(); ++r)
    if (std::size_t c = rows[r].find('\x01'); c != std::string::npos)
      return {static_cast<int>(r + 1), static_cast<int>(c + 1)};
  return {0, 0};
}

// ESC on the resume screen ends as ESC on the welcome screen does: the key
// read with the cursor in the same place, then the same bytes.
TEST_F(AttemptRunTest, EscapeOnTheResumeScreenEndsAsOnTheWelcomeScreen) {
  struct End {
    std::pair<int, int> cursor;
    std::string bytes;
    std::string screen;
  };
  auto end_by_escape = [&](uint16_t number) {
    HookedConsole console(&clock);
    Program p(console, clock, number);
    std::size_t at = 0;
    console.before_key = [&](int) { at = console.output.size(); };
    console.key(kKeyEscape);
    std::string out = run(p).output;
    return End{cursor_after(out.substr(0, at)), out.substr(at), out.substr(0, at)};
  };
  run_cut_off_on_question_2();
  End resumed = end_by_escape(200);
  ASSERT_NE(std::string::npos, resumed.screen.find("Reprendre votre test ?"));
  End welcomed = end_by_escape(300);
  ASSERT_NE(std::string::npos, welcomed.screen.find("ou ESC pour Abandon."));
  EXPECT_EQ(welcomed.cursor, resumed.cursor);
  EXPECT_EQ(welcomed.bytes, resumed.bytes);
}

TEST_F(AttemptRunTest, AnAttemptFoundOutOfTimeIsJournaledAsTimedOut) {
  run_cut_off_on_question_2();
  clock.advance_seconds(11 * 60);
  HookedConsole console(&clock);
  Program p(console, clock, 200);
  console.key('x').key(kKeyEscape);
  RunResult r = run(p);
  EXPECT_NE(std::string::npos,
            r.output.find("Votre test précédent a été interrompu, et son temps est écoulé :"_cp));
  std::vector<std::vector<std::string>> l = lines();
  ASSERT_EQ(2u, l.size());
  EXPECT_EQ("temps", l[1][6]);
  EXPECT_EQ("121", l[1][5]);
  EXPECT_EQ(l[0][0].substr(0, 14) + "10" + l[0][0].substr(16), l[1][1]);  // its deadline
  EXPECT_EQ("echoue", l[1][11]);
  // The new attempt was abandoned at the welcome screen: nothing is left.
  EXPECT_TRUE(answer_files_here().empty());
  EXPECT_EQ("<missing>", read_file_bytes(attempt_path));
}

TEST_F(AttemptRunTest, WithoutResumeTheDeadAttemptCountsAsUsed) {
  Settings no_resume;
  no_resume.resume_allowed = false;
  no_resume.attempts_allowed = 1;
  run_cut_off_on_question_2(no_resume);
  // Nothing is kept for a run that will not be taken up.
  EXPECT_TRUE(answer_files_here().empty());
  HookedConsole console(&clock);
  Program p(console, clock, 200);
  RunResult r = run(p, no_resume);
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos,
            r.output.find("Vous avez déjà fait 1 tentative sur 1 permise de ce test :"_cp));
  EXPECT_NE(std::string::npos, r.output.find("vous ne pouvez pas en commencer une autre."));
  EXPECT_EQ(1u, lines().size());
  EXPECT_TRUE(answer_files_here().empty());
}

TEST_F(AttemptRunTest, TheLimitCountsEveryAttemptOfTheLogin) {
  Settings two;
  two.attempts_allowed = 2;
  for (int k = 0; k < 2; ++k) {
    HookedConsole console(&clock);
    Program p(console, clock, static_cast<uint16_t>(100 + k));
    console.keys("\r\r\r\r\r").line("").key(kKeyCtrlEnter);
    EXPECT_EQ(0, run(p, two).status);
  }
  HookedConsole console(&clock);
  Program p(console, clock, 300);
  RunResult r = run(p, two);
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos,
            r.output.find("Vous avez déjà fait 2 tentatives sur 2 permises de ce test :"_cp));
  EXPECT_TRUE(question_screens(r.output).empty());
}

TEST_F(AttemptRunTest, ASecondWindowOfTheLoginIsRefused) {
  HookedConsole first_console(&clock);
  Program first(first_console, clock, 100);
  name_files(first.files, "QUIZ", 100);
  ASSERT_EQ(Claim::kClaimed, claim_attempt(first, attempt_path));
  HookedConsole console(&clock);
  Program p(console, clock, 200);
  RunResult r = run(p);
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos,
            r.output.find("Erreur : Vous passez déjà ce test dans une autre fenêtre."_cp));
  EXPECT_TRUE(answer_files_here().empty());
  EXPECT_NE("<missing>", read_file_bytes(attempt_path));  // the first one's
  close_attempt_file(first);
  HookedConsole again(&clock);
  Program q(again, clock, 300);
  again.key(kKeyEscape);
  EXPECT_EQ(0, run(q).status);
}

// The answer files of dead runs that nothing can take up again go, under
// the journal's lock; a dead attempt of another login that is out of time
// is ended for its login; what a live run or a resumable attempt holds stays.
TEST_F(AttemptRunTest, TheNextRunCleansUpAfterDeadRuns) {
  write_file_bytes("777.ASW", "A \r\n");
  AttemptState ghost = sample_state();
  ghost.who.user = "ghost";
  ghost.answers = "888.ASW";
  ghost.number = 728;
  ghost.version = test_version(read_file_bytes("QUIZ.QST"));
  ghost.started = "2026-06-14T08:00:00+02:00";  // the day before
  ghost.given = "A-A-*-*-";
  write_file_bytes("888.ASW", "A \r\nA \r\n* \r\n* \r\n");
  write_file_bytes("QUIZ-ghost.en-cours", attempt_text(ghost));
  AttemptState other = ghost;
  other.test = "AUTRE.QST";
  other.answers = "999.ASW";
  write_file_bytes("999.ASW", "A \r\n");
  write_file_bytes("AUTRE-ghost.en-cours", attempt_text(other));

  HookedConsole console(&clock);
  Program p(console, clock, 200);
  console.key(kKeyEscape);
  EXPECT_EQ(0, run(p).status);
  EXPECT_EQ(std::vector<std::string>{"999.ASW"}, answer_files_here());
  EXPECT_EQ("<missing>", read_file_bytes("QUIZ-ghost.en-cours"));
  EXPECT_NE("<missing>", read_file_bytes("AUTRE-ghost.en-cours"));
  std::vector<std::vector<std::string>> l = lines();
  ASSERT_EQ(1u, l.size());
  EXPECT_EQ("ghost", l[0][2]);
  EXPECT_EQ("temps", l[0][6]);
  EXPECT_EQ("888", l[0][5]);  // 728 in base 9
}

// A doubt mark on a question left blank lives in the run's memory only (the
// answer file records "* "): the attempt's file keeps it for a resume.
TEST_F(AttemptRunTest, AResumeKeepsTheDoubtMarksOfBlanks) {
  {
    HookedConsole console(&clock);
    Program p(console, clock, 100);
    console.key('\r').key(kKeyEscape).keys("\ra");
    EXPECT_TRUE(run(p).input_ended);
  }
  EXPECT_EQ("*m*-*-*-", parse_attempt(read_file_bytes(attempt_path))->given);
  HookedConsole console(&clock);
  Program p(console, clock, 200);
  console.key('\r').pause(1).keys("\r\r\r").line("").key(kKeyCtrlEnter);
  EXPECT_EQ(0, run(p).status);
  std::vector<std::vector<std::string>> l = lines();
  ASSERT_EQ(2u, l.size());
  EXPECT_EQ("0? 0 0 0", l[0][13]);
  EXPECT_EQ("confirme", l[1][6]);
  EXPECT_EQ("0? 0 0 0", l[1][13]);
}

// A run cut off leaves its interrupted line; its resume refused with ESC
// leaves one more of the same attempt: the report counts one interrupted
// attempt, and the login one attempt.
TEST_F(AttemptRunTest, AResumeRefusedIsOneInterruptedAttempt) {
  run_cut_off_on_question_2();
  HookedConsole console(&clock);
  Program p(console, clock, 200);
  console.key(kKeyEscape);
  RunResult r = run(p);
  EXPECT_EQ(0, r.status);
  EXPECT_NE(std::string::npos, r.output.find("Reprendre votre test ?"));
  std::vector<std::vector<std::string>> l = lines();
  ASSERT_EQ(2u, l.size());
  EXPECT_EQ("interrompu", l[0][6]);
  EXPECT_EQ("interrompu", l[1][6]);
  EXPECT_EQ(std::optional<std::size_t>(1),
            attempts_of(read_file_bytes("QUIZ-resultats.csv"), login));
  std::string report = report_text();
  EXPECT_NE(std::string::npos, report.find("1 tentative interrompue\n")) << report;
  EXPECT_EQ("<missing>", read_file_bytes(attempt_path));
}

// A copy of the record kept from the middle of an attempt and put back
// after it ended (its seal holds: the program wrote it) takes up nothing:
// the journal has that attempt's end.
TEST_F(AttemptRunTest, AnEarlierCopyOfAnEndedAttemptTakesNothingUp) {
  run_cut_off_on_question_2();
  const std::string copy = read_file_bytes(attempt_path);
  {
    HookedConsole console(&clock);
    Program p(console, clock, 200);
    console.key('\r').pause(1).keys("b\r\r\r").line("").key(kKeyCtrlEnter);
    EXPECT_EQ(0, run(p).status);
  }
  ASSERT_EQ(2u, lines().size());
  write_file_bytes(attempt_path, copy);
  HookedConsole console(&clock);
  Program p(console, clock, 300);
  console.key(kKeyEscape);
  RunResult r = run(p);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(std::string::npos, r.output.find("Reprendre"));
  EXPECT_EQ(std::string::npos, r.output.find("interrompu, "));
  EXPECT_EQ(2u, lines().size());
  EXPECT_EQ("<missing>", read_file_bytes(attempt_path));
}

// The teacher lowered the attempts allowed after this one started: taking
// it up would be one attempt too many, so it ends as it stands.
TEST_F(AttemptRunTest, AResumeCountsAgainstTheAttemptsAllowed) {
  Settings two;
  two.attempts_allowed = 2;
  {
    HookedConsole console(&clock);
    Program p(console, clock, 90);
    console.keys("\r\r\r\r\r").line("").key(kKeyCtrlEnter);
    EXPECT_EQ(0, run(p, two).status);
  }
  run_cut_off_on_question_2(two);
  Settings one;
  one.attempts_allowed = 1;
  HookedConsole console(&clock);
  Program p(console, clock, 200);
  console.key('x');
  RunResult r = run(p, one);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(std::string::npos, r.output.find("Reprendre"));
  EXPECT_NE(std::string::npos, r.output.find("Vous avez déjà fait 2 tentatives sur 1 permise"_cp));
  std::vector<std::vector<std::string>> l = lines();
  ASSERT_EQ(3u, l.size());
  EXPECT_EQ("interrompu", l[2][6]);
  EXPECT_EQ("121", l[2][5]);
  EXPECT_EQ("<missing>", read_file_bytes(attempt_path));
}

// What a screen of numbered_questions shows under a letter: the question
// file's number of the question, and of the answer.
std::pair<int, int> file_numbers_of(const ShownQuestion& shown, char letter) {
  const std::string& row = shown.answers.at(static_cast<std::size_t>(letter - 'A'));
  std::size_t q = row.rfind('q');
  std::size_t a = row.rfind("-a");
  EXPECT_TRUE(q != std::string::npos && a != std::string::npos) << row;
  return {std::atoi(row.c_str() + q + 1), std::atoi(row.c_str() + a + 2)};
}

// Two attempts at 20 questions in an order of their own, each answering A
// everywhere: the screens count 1 to 20 in the attempt's order, the orders
// differ, and the journal has every answer under its question in the file.
TEST_F(AttemptRunTest, EachAttemptItsOwnOrderTheJournalInFileOrder) {
  write_bank("QUIZ", 10, numbered_questions(20));
  Settings shuffled;
  shuffled.random_question_order = true;
  std::vector<std::vector<int>> orders;
  for (uint16_t number : {100, 101}) {
    HookedConsole console(&clock);
    Program p(console, clock, number);
    std::string keys = "\r";
    for (int q = 0; q < 20; ++q) keys += "a\r";
    console.keys(keys).line("").key(kKeyCtrlEnter);
    RunResult r = run(p, shuffled);
    ASSERT_EQ(0, r.status);
    std::vector<ShownQuestion> shown = question_screens(r.output);
    ASSERT_EQ(20u, shown.size());
    std::vector<int> order;
    std::vector<std::string> in_file(20);
    for (std::size_t k = 0; k < shown.size(); ++k) {
      EXPECT_EQ(static_cast<int>(k) + 1, shown[k].number);
      auto [question, answer] = file_numbers_of(shown[k], 'A');
      order.push_back(question);
      in_file.at(static_cast<std::size_t>(question - 1)) = std::to_string(answer);
    }
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (int n = 1; n <= 20; ++n) EXPECT_EQ(n, sorted[static_cast<std::size_t>(n - 1)]);
    std::string reponses;
    for (const std::string& a : in_file) reponses += (reponses.empty() ? "" : " ") + a;
    EXPECT_EQ(reponses, lines().back()[13]);
    orders.push_back(order);
  }
  EXPECT_NE(orders[0], orders[1]);
  std::vector<int> file(20);
  std::iota(file.begin(), file.end(), 1);
  EXPECT_NE(file, orders[0]);
}

// A draw of 5 questions of 20: the welcome screen and every count say 5,
// the score is out of 5, and the journal has the 5 answers under their
// questions in the file, "-" under the 15 others.
TEST_F(AttemptRunTest, ADrawOfFiveQuestionsOfTwenty) {
  write_bank("QUIZ", 10, numbered_questions(20));
  Settings five;
  five.drawn_questions = 5;
  HookedConsole console(&clock);
  Program p(console, clock, 100);
  console.keys("\ra\ra\ra\ra\ra\r").line("").key(kKeyCtrlEnter);
  RunResult r = run(p, five);
  ASSERT_EQ(0, r.status);
  EXPECT_NE(std::string::npos, r.output.find(" Ce test comprend 5 questions."));
  EXPECT_NE(std::string::npos, r.output.find(" Question No : 5/5 "));
  std::vector<ShownQuestion> shown = question_screens(r.output);
  ASSERT_EQ(5u, shown.size());
  std::vector<std::string> in_file(20, "-");
  int good = 0, last = 0;
  for (const ShownQuestion& s : shown) {
    auto [question, answer] = file_numbers_of(s, 'A');
    EXPECT_GT(question, last);  // in file order, without an order of its own
    last = question;
    in_file[static_cast<std::size_t>(question - 1)] = std::to_string(answer);
    good += answer == 1;
  }
  std::string reponses;
  for (const std::string& a : in_file) reponses += (reponses.empty() ? "" : " ") + a;
  std::vector<std::string> l = lines().back();
  EXPECT_EQ("5", l[7]);
  EXPECT_EQ(std::to_string(good), l[8]);
  EXPECT_EQ(std::to_string(good * 20), l[9]);
  EXPECT_EQ(reponses, l[13]);
  // Another attempt draws other questions.
  HookedConsole again(&clock);
  Program q(again, clock, 101);
  again.keys("\ra\ra\ra\ra\ra\r").line("").key(kKeyCtrlEnter);
  RunResult second = run(q, five);
  ASSERT_EQ(0, second.status);
  std::vector<ShownQuestion> other = question_screens(second.output);
  ASSERT_EQ(5u, other.size());
  bool same = true;
  for (std::size_t k = 0; k < 5; ++k)
    same = same && file_numbers_of(other[k], 'A').first == file_numbers_of(shown[k], 'A').first;
  EXPECT_FALSE(same);
}

// A dead attempt at a draw, found out of time, is journaled on its own
// questions: its count, its answer under its question, "-" under the others.
TEST_F(AttemptRunTest, ADeadDrawnAttemptIsJournaledOnItsOwnQuestions) {
  Settings two;
  two.drawn_questions = 2;
  std::vector<ShownQuestion> first = run_cut_off_on_question_2(two);
  ASSERT_EQ(2u, first.size());
  EXPECT_EQ(2, first[1].number);
  std::optional<AttemptState> kept = parse_attempt(read_file_bytes(attempt_path));
  ASSERT_TRUE(kept);
  ASSERT_EQ(2u, kept->order.size());
  EXPECT_EQ(2, kept->questions);
  clock.advance_seconds(11 * 60);
  HookedConsole console(&clock);
  Program p(console, clock, 200);
  console.key('x').key(kKeyEscape);
  run(p, two);
  std::vector<std::string> in_file(4, "-");
  in_file[static_cast<std::size_t>(kept->order[0] - 1)] =
      std::to_string(file_numbers_of(first[0], 'B').second);
  in_file[static_cast<std::size_t>(kept->order[1] - 1)] = "0";
  std::vector<std::vector<std::string>> l = lines();
  ASSERT_EQ(2u, l.size());
  EXPECT_EQ("temps", l[1][6]);
  EXPECT_EQ("2", l[1][7]);
  EXPECT_EQ(in_file[0] + " " + in_file[1] + " " + in_file[2] + " " + in_file[3], l[1][13]);
}

// A resume takes the order up from the attempt's file: the question on
// screen when the run was cut off comes back second, the others after it,
// each question once over both runs.
TEST_F(AttemptRunTest, AResumeKeepsTheAttemptsOrder) {
  Settings shuffled;
  shuffled.random_question_order = true;
  std::vector<ShownQuestion> first = run_cut_off_on_question_2(shuffled);
  ASSERT_EQ(2u, first.size());
  std::optional<AttemptState> kept = parse_attempt(read_file_bytes(attempt_path));
  ASSERT_TRUE(kept);
  ASSERT_EQ(4u, kept->order.size());
  EXPECT_EQ(kept->order[0], file_numbers_of(first[0], 'A').first);
  EXPECT_EQ(kept->order[1], file_numbers_of(first[1], 'A').first);

  HookedConsole console(&clock);
  Program p(console, clock, 200);
  console.key('\r').pause(1).keys("b\r\r\r").line("").key(kKeyCtrlEnter);
  RunResult r = run(p, shuffled);
  EXPECT_EQ(0, r.status);
  std::vector<ShownQuestion> shown = question_screens(r.output);
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(first[1].answers, shown[0].answers);
  std::vector<int> seen{file_numbers_of(first[0], 'A').first};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(static_cast<int>(k) + 2, shown[k].number);
    seen.push_back(file_numbers_of(shown[k], 'A').first);
    EXPECT_EQ(kept->order[k + 1], seen.back());
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), seen);
  // The journal has the two answers B under their questions in the file.
  std::vector<std::string> in_file(4, "0");
  in_file[static_cast<std::size_t>(kept->order[0] - 1)] =
      std::to_string(file_numbers_of(first[0], 'B').second);
  in_file[static_cast<std::size_t>(kept->order[1] - 1)] =
      std::to_string(file_numbers_of(shown[0], 'B').second);
  EXPECT_EQ(in_file[0] + " " + in_file[1] + " " + in_file[2] + " " + in_file[3],
            lines().back()[13]);
}

// A protected directory: the test's key beside it, every attempt file
// sealed with it. (The group itself needs a setgid install, which the
// accounts tests make; what the key does is the same without it.)
struct ProtectedAttemptTest : AttemptRunTest {
  void SetUp() override {
    AttemptRunTest::SetUp();
    TestDirectory guarded;
    guarded.found = true;
    guarded.is_protected = true;
    enter_test_directory(guarded);
    ASSERT_TRUE(make_test_key("QUIZ.CLE"));
  }
  void TearDown() override { enter_test_directory(TestDirectory{}); }
};

TEST_F(ProtectedAttemptTest, AnHonestAttemptIsTakenUp) {
  std::vector<ShownQuestion> first = run_cut_off_on_question_2();
  std::string sealed = read_file_bytes(attempt_path);
  EXPECT_EQ(std::string::npos, sealed.find("graine=00000064"));  // seed 100, hidden
  EXPECT_NE(100u, parse_attempt(sealed)->seed);                  // no key, no seed
  HookedConsole console(&clock);
  Program p(console, clock, 200);
  console.key('\r').pause(1).keys("b\r\r\r").line("").key(kKeyCtrlEnter);
  RunResult r = run(p);
  EXPECT_EQ(0, r.status);
  std::vector<ShownQuestion> shown = question_screens(r.output);
  ASSERT_GE(shown.size(), 1u);
  EXPECT_EQ(first[1].answers, shown[0].answers);
  ASSERT_EQ(2u, lines().size());
  EXPECT_EQ("confirme", lines()[1][6]);
}

// Each change a candidate could make to their own attempt file, then a
// restart: the attempt is closed as interrupted under the real login, with
// the test's own time and pass mark, and none of the file believed.
TEST_F(ProtectedAttemptTest, ARewrittenAttemptFileIsRefusedWhole) {
  struct {
    const char* from;
    const char* to;
  } forgeries[] = {
      {"minutes=10", "minutes=59"},       {"debut=2026", "debut=2027"},
      {"seuil=80", "seuil=01"},           {"utilisateur=", "utilisateur=x"},
      {"reponses=121.ASW", "reponses=1"}, {"numero=100", "numero=101"},
      {"question=2", "question=4"},       {"kiz-tentative 2", "kiz-tentative 1"},
  };
  std::size_t expected_lines = 0;
  for (const auto& f : forgeries) {
    SCOPED_TRACE(f.to);
    run_cut_off_on_question_2();
    std::string text = read_file_bytes(attempt_path);
    std::size_t at = text.find(f.from);
    ASSERT_NE(std::string::npos, at);
    text.replace(at, std::strlen(f.from), f.to);
    write_file_bytes(attempt_path, text);
    HookedConsole console(&clock);
    Program p(console, clock, 200);
    console.key('x').key(kKeyEscape);
    RunResult r = run(p);
    EXPECT_EQ(0, r.status);
    EXPECT_NE(std::string::npos,
              r.output.find("Votre test précédent a été modifié hors du programme :"_cp));
    EXPECT_EQ(std::string::npos, r.output.find("Reprendre"));
    expected_lines += 2;  // the lost terminal's line, then the refusal's
    std::vector<std::vector<std::string>> l = lines();
    ASSERT_EQ(expected_lines, l.size());
    EXPECT_EQ(login, l.back()[2]);
    EXPECT_EQ("interrompu", l.back()[6]);
    EXPECT_EQ("0 0 0 0", l.back()[13]);
    EXPECT_EQ("80", l.back()[10]);
    EXPECT_EQ("10", l.back()[14]);
    EXPECT_EQ("<missing>", read_file_bytes(attempt_path));
    EXPECT_TRUE(answer_files_here().empty());
    clock.advance_seconds(60);
  }
}

// Without the key, or without the journal /V made (a run would make one of
// its candidate's own), nothing could be believed: no test starts.
TEST_F(ProtectedAttemptTest, WithoutItsKeyOrItsJournalNoTestStarts) {
  for (const char* missing : {"QUIZ.CLE", "QUIZ-resultats.csv"}) {
    SCOPED_TRACE(missing);
    std::string kept = read_file_bytes(missing);
    ASSERT_EQ(0, ::unlink(missing));
    HookedConsole console(&clock);
    Program p(console, clock, 200);
    RunResult r = run(p);
    EXPECT_EQ(1, r.status);
    EXPECT_NE(
        std::string::npos,
        r.output.find(
            "Erreur : Test non préparé : l'enseignant doit refaire la vérification (/V)."_cp));
    EXPECT_TRUE(question_screens(r.output).empty());
    EXPECT_TRUE(answer_files_here().empty());
    EXPECT_EQ("<missing>", read_file_bytes(missing));
    write_file_bytes(missing, kept);
  }
}

// Under a file-size limit that leaves the journal no room for one more
// line, no test starts: its result would be lost, or left as a piece.
TEST_F(ProtectedAttemptTest, AFileSizeLimitTooLowForTheJournalIsRefusedAtStart) {
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    struct rlimit low = {1000, 1000};
    if (::setrlimit(RLIMIT_FSIZE, &low) != 0) ::_exit(10);
    raise_file_size_limit();
    HookedConsole console(&clock);
    Program p(console, clock, 200);
    RunResult r = run(p);
    bool told = r.output.find("Erreur : Limite de taille des fichiers (ulimit -f) trop basse") !=
                std::string::npos;
    ::_exit(r.status == 1 && told && question_screens(r.output).empty() ? 0 : 11);
  }
  int status = 0;
  ASSERT_EQ(child, ::waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_TRUE(answer_files_here().empty());
}

}  // namespace
}  // namespace kiz
