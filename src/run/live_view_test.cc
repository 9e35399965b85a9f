/*
 * Checks the live view by writing the files a test leaves behind, then reading them back as rows,
 * as a picture and as a whole screen session. The fixture builds attempt files, answer files and a
 * journal, holds locks to stand for live runs, and moves a manual clock instead of waiting. Its
 * read goes through one LiveWatch kept for the whole test, so what an earlier read saw of a held
 * file decides what a later one concludes. The screen tests feed scripted keys and inspect the
 * recorded bytes; the last test covers command lines refused before any screen.
 */
#include "run/live_view.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/console_testing.h"
#include "core/exit.h"
#include "core/screen_testing.h"
#include "core/settings.h"
#include "files/files.h"
#include "files/files_testing.h"
#include "results/journal.h"
#include "run/attempt.h"
#include "run/teacher_file.h"
#include "terminal/cp437.h"

namespace kiz {
namespace {

using namespace std::string_literals;

// Members are built in declaration order before the constructor body runs, so dir exists when the
// first file is written. They go in reverse order, after the destructor body has closed the held
// descriptors.
class LiveViewTest : public ::testing::Test {
 protected:
  LiveViewTest() {
    name_files(test.files, "QUIZ", 0);
    write_file_bytes("QUIZ.QST", "?\r\n");
  }

  // An attempt of login begun started_ago seconds before the clock's now.
  AttemptState attempt(const std::string& login, int started_ago, int question = 2) {
    AttemptState s;
    s.test = "QUIZ.QST";
    // Logins of equal length share a number: anna, carl, dora and emma all get 104, bob gets 103.
    // What tells those attempts apart is their start time, the second half of the "numero;debut"
    // key.
    s.number = static_cast<uint16_t>(100 + login.size());
    s.token = "0123456789abcdef";
    s.answers = answer_file_name(s.number);
    s.version = "0123456789ab";
    std::tm now = clock.local_time();
    // The start is kept as local time with the clock's own offset. With the 10 minutes given
    // below, started_ago = 300 leaves 600 - 300 = 300 seconds.
    s.started = iso_local_time(local_time_at(seconds_of(now) - started_ago, now.tm_gmtoff));
    s.questions = 4;
    s.minutes = 10;
    s.question = static_cast<int16_t>(question);
    // Two characters a question, the letter or '*' and then its mark: B without doubt, a doubted
    // blank, a doubted A, a plain blank. That makes 2 answered and 2 doubts.
    s.given = "B-*mAM*-";
    s.who = {login, "salle-b", "pts/3"};
    return s;
  }

  // The path follows from the login in the record, so a second record for the same login takes the
  // same name. Without a key the record is a plain one.
  std::string put_attempt(const AttemptState& s, const std::string& key = {}) {
    std::string path = attempt_file_name(test.files, s.who.user);
    write_file_bytes(path, attempt_text(s, key));
    return path;
  }

  // A live run's hold on its file, as claim_attempt takes it.
  int hold(const std::string& path) {
    int fd = open_test_file(path, O_RDWR);
    EXPECT_TRUE(lock_run_file(fd, F_WRLCK, 0));
    // The descriptor has to stay open for as long as the run should look alive: closing it would
    // drop the lock.
    held.push_back(fd);
    return fd;
  }

  void journal(const std::vector<JournalRecord>& records) {
    std::string text = std::string(kJournalHeader) + "\r\n";
    for (const JournalRecord& r : records) text += journal_line(r);
    write_file_bytes(test.files.journal_name, text);
  }

  // A run's line in the journal. With four questions each good answer weighs 25 percent, so a
  // score of 75 gives 3 good. The answers are fixed whatever the score: three letters, one blank
  // and one doubt.
  JournalRecord ended(const std::string& login, const std::string& number, RunOutcome how,
                      float score) {
    JournalRecord r;
    // Start and end are both now. A test that wants this line to speak for an attempt file must
    // set started to that file's own start.
    r.started = clock.local_time();
    r.ended = r.started;
    r.who = {login, "salle-c", "pts/4"};
    r.number = number;
    r.outcome = how;
    r.questions = 4;
    r.good = static_cast<int16_t>(score / 25);
    r.score_percent = score;
    r.answers = {{1, false}, {2, true}, {0, false}, {1, false}};
    r.minutes = 10;
    return r;
  }

  // Passing the same watch at each call is what lets a test see a file stay unchanged from one
  // read to the next.
  LiveRows rows() { return read_live_rows(test, clock.local_time(), watch); }

  ~LiveViewTest() override {
    for (int fd : held) ::close(fd);
  }

  ScratchDir dir;
  ManualClock clock;
  LiveTest test;
  LiveWatch watch;
  std::vector<int> held;
};

// In a plain folder an answer file carries no login, so the rows of files this process wrote are
// expected under its own account, or its number where the account has no name.
std::string my_login() {
  struct passwd* me = ::getpwuid(::getuid());
  return me != nullptr ? me->pw_name : std::to_string(::getuid());
}

std::vector<std::string> logins_and_states(const LiveRows& r) {
  std::vector<std::string> out;
  for (const LiveRow& row : r.rows) out.push_back(row.login + " " + live_state_word(row.state));
  return out;
}

TEST_F(LiveViewTest, EachAttemptShowsItsStateTheTeachersFirst) {
  hold(put_attempt(attempt("anna", 60)));  // under way, 9 minutes left
  hold(put_attempt(attempt("bob", 300)));  // under way, 5 minutes left
  put_attempt(attempt("carl", 120));       // its run gone, time left
  put_attempt(attempt("dora", 700));       // its run gone, time out
  AttemptState over = attempt("emma", 200, kAttemptOver);
  put_attempt(over);  // at its results: the journal's line speaks for it
  // The journal names an attempt without the four characters of the answer file's extension.
  // Number and start must both match, or emma would not be a single row.
  std::string number = answer_file_name(over.number);
  JournalRecord emma =
      ended("emma", number.substr(0, number.size() - 4), RunOutcome::kConfirmed, 75.0f);
  emma.started = *parse_local_time(over.started);
  journal({emma, ended("fred", "77", RunOutcome::kInterrupted, 0.0f)});

  LiveRows r = rows();
  EXPECT_FALSE(r.journal_unreadable);
  // bob has 300 seconds left and anna 540, so bob comes first of the two under way.
  EXPECT_EQ((std::vector<std::string>{"carl "s + "à reprendre"_cp, "bob en cours", "anna en cours",
                                      "dora "s + "temps écoulé"_cp, "emma "s + "terminé"_cp,
                                      "fred interrompu"}),
            logins_and_states(r));
  const LiveRow& bob = r.rows[1];
  EXPECT_EQ(2, bob.question);
  EXPECT_EQ(2, bob.answered);  // "B-*mAM*-": B and A given, a doubt on a blank and on A
  EXPECT_EQ(2, bob.doubts);
  EXPECT_EQ(300, bob.seconds_left.value_or(-1));
  EXPECT_EQ("salle-b", bob.host);
  const LiveRow& emma_row = r.rows[4];
  EXPECT_EQ(75, emma_row.score.value_or(-1));
  EXPECT_FALSE(emma_row.passed);
  // 3 and 1 are the journal's figures; her attempt file alone would give 2 and 2.
  EXPECT_EQ(3, emma_row.answered);
  EXPECT_EQ(1, emma_row.doubts);

  // Where the teacher said "reprise non", a dead run's attempt is over.
  test.resume_allowed = false;
  // The same file that put carl at index 0 now counts among the ended rows, behind bob and anna.
  EXPECT_EQ("carl interrompu", logins_and_states(rows()).at(3));
}

TEST_F(LiveViewTest, AHeldFileThatStopsBeingTouchedIsAStoppedRun) {
  std::string path = put_attempt(attempt("anna", 60));
  int fd = hold(path);
  EXPECT_EQ("anna en cours", logins_and_states(rows()).at(0));
  // The first read noted the file's time at second 0. At 11 seconds the run still counts as alive;
  // at exactly 12 it is stopped, so the limit itself is included.
  clock.advance_seconds(static_cast<int>(kStoppedAfterSeconds) - 1);
  EXPECT_EQ("anna en cours", logins_and_states(rows()).at(0));
  clock.advance_seconds(1);
  EXPECT_EQ("anna "s + "arrêté"_cp, logins_and_states(rows()).at(0));
  // Its touch comes back: the run answers again.
  timespec times[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
  // The new time is far from the view's clock on purpose: a change since the last read is what
  // counts, not the value.
  ASSERT_EQ(0, ::futimens(fd, times));
  EXPECT_EQ("anna en cours", logins_and_states(rows()).at(0));
}

TEST_F(LiveViewTest, ASealThatDoesNotHoldIsShownNeverBelieved) {
  test.key = std::string(32, 'k');
  AttemptState s = attempt("anna", 60);
  std::string text = attempt_text(s, test.key);
  put_attempt(attempt("bob", 60), test.key);
  std::string forged = text;
  // The replacement has the same length and the record stays well formed, so the seal alone can
  // give the change away.
  forged.replace(forged.find("question=2"), 10, "question=4");
  write_file_bytes(attempt_file_name(test.files, "anna"), forged);
  // A sound record of another login put under this one's name.
  write_file_bytes(attempt_file_name(test.files, "c%d"),
                   attempt_text(attempt("bob", 60), test.key));
  // Another test's records in the same folder are no rows of this one,
  // believed or not; a name nobody wrote is named as it is.
  write_file_bytes("QUIZ-B.QST", "?\r\n");
  // "QUIZ-B-y" could also be read as login "B-y" of QUIZ. QUIZ-B.QST in the folder settles whose
  // file it is, even where the content cannot be read.
  AttemptState other = attempt("x", 60);
  other.test = "QUIZ-B.QST";
  write_file_bytes("QUIZ-B-x.en-cours", attempt_text(other, test.key));
  write_file_bytes("QUIZ-B-y.en-cours", "abimé");
  write_file_bytes("QUIZ-%zz.en-cours", "abimé");
  LiveRows r = rows();
  ASSERT_EQ(4u, r.rows.size());
  EXPECT_EQ("%zz sceau faux", logins_and_states(r)[1]);
  r.rows.erase(r.rows.begin() + 1);
  EXPECT_EQ("bob "s + "à reprendre"_cp, logins_and_states(r)[0]);
  EXPECT_EQ("anna sceau faux", logins_and_states(r)[1]);
  // 0 stands for unknown: neither the true 2 nor the forged 4 may reach the screen.
  EXPECT_EQ(0, r.rows[1].question);
  EXPECT_EQ(0, r.rows[1].answered);
  EXPECT_EQ("c%d sceau faux", logins_and_states(r)[2]);
}

TEST_F(LiveViewTest, APlainFolderShowsEachRunFromItsAnswerFile) {
  // Four records of a letter or '*', a mark and the line end: B and C are answered, and the M on C
  // is the one doubt.
  write_file_bytes("121.ASW", "B \r\n* \r\nCM\r\n* \r\n");
  int fd = open_test_file("121.ASW", O_RDWR);
  ASSERT_TRUE(lock_run_file(fd, F_WRLCK, 0));
  held.push_back(fd);
  // A dead run's file whose line is in the journal is that one attempt.
  write_file_bytes("77.ASW", "A \r\n");
  write_file_bytes("78.ASW", "A \r\nB \r\n");
  // The number 77 ties this line to 77.ASW, whose row then takes the journal's login. 78.ASW has
  // no line and no lock, so it shows as interrupted.
  journal({ended("eleve", "77", RunOutcome::kTimedOut, 100.0f)});
  LiveRows r = rows();
  std::string me = my_login();
  ASSERT_EQ(3u, r.rows.size());
  EXPECT_EQ(me + " en cours", logins_and_states(r)[0]);
  EXPECT_EQ(4, r.rows[0].questions);
  EXPECT_EQ(2, r.rows[0].answered);
  EXPECT_EQ(1, r.rows[0].doubts);
  // The two ended ones come by login.
  std::size_t timed = me < "eleve" ? 2 : 1;
  EXPECT_EQ("eleve "s + "temps écoulé"_cp, logins_and_states(r)[timed]);
  EXPECT_EQ(100, r.rows[timed].score.value_or(-1));
  // The ended rows hold indexes 1 and 2, so 3 - timed is the other one.
  EXPECT_EQ(me + " interrompu", logins_and_states(r)[3 - timed]);
}

TEST_F(LiveViewTest, AJournalThatCannotBeReadIsSaid) {
  write_file_bytes(test.files.journal_name, "pas un journal\r\n");
  LiveRows r = rows();
  EXPECT_TRUE(r.journal_unreadable);
  std::vector<std::string> picture = live_picture("QUIZ.QST", r, clock.local_time());
  // 41 counts code page 437 bytes, one for each accented letter.
  EXPECT_EQ("Le journal des résultats ne peut être lu."_cp, picture[23].substr(0, 41));
  EXPECT_NE(std::string::npos, picture[11].find("Aucune tentative aujourd'hui."));
}

TEST_F(LiveViewTest, TheScreenIsWrittenAgainOnlyWhereItChanged) {
  hold(put_attempt(attempt("anna", 60)));
  RecordingConsole console(&clock);
  Program p(console, clock, 1);
  console.pause_millis(1000).pause_millis(1000).pause_millis(1000).key('q');
  // The second refresh finds the countdown a second on, and nothing else.
  run_live_view(p, test, "QUIZ.QST");
  // Up to the clearing on the way out.
  std::string view = console.output.substr(0, console.output.rfind("\x1B[2J"));
  // Cutting just before the first "08:59" leaves the screen as first drawn, with 09:00 still on
  // anna's row.
  std::vector<std::string> first = render_screen(view.substr(0, view.find("08:59")));
  EXPECT_EQ("KIZ.EXE : suivi du test QUIZ.QST", first[0].substr(0, 32));
  EXPECT_EQ("10:00", first[0].substr(74, 5));
  EXPECT_EQ("en cours 1  "s + "arrêtés 0"_cp, first[1].substr(0, 21));
  EXPECT_EQ("anna", first[4].substr(0, 4));
  EXPECT_NE(std::string::npos, first[4].find("2/4"));
  EXPECT_NE(std::string::npos, first[4].find("09:00"));
  EXPECT_TRUE(moves_stay_on_screen(console.output));
  // Each refresh moved the countdown by one second: one row written, no
  // other line.
  std::size_t rows_written = 0;
  for (std::size_t at = 0; (at = view.find("\x1B[", at)) != std::string::npos; ++at)
    if (view.compare(at, 6, "\x1B[5;1H") == 0) ++rows_written;
  EXPECT_EQ(3u, rows_written);
  // The title line shows hours and minutes, so a few seconds leave it unchanged and it must not be
  // sent again.
  EXPECT_EQ(std::string::npos, view.find("\x1B[1;1H", view.find("08:59")));
  EXPECT_NE(std::string::npos, view.find("08:58"));
}

// The arrows choose a row, in reverse video; "+" and "F" then "O" write
// the teacher's file for that row's attempt alone, and a row with nothing
// under way takes no action.
TEST_F(LiveViewTest, TheChosenRowTakesTheTeachersActions) {
  AttemptState anna = attempt("anna", 120), bob = attempt("bob", 60);
  hold(put_attempt(anna));
  hold(put_attempt(bob));
  journal({ended("carl", "00200", RunOutcome::kConfirmed, 100)});
  RecordingConsole console(&clock);
  Program p(console, clock, 1);
  // 80 is the scan code of the down arrow, which moves from anna to bob. After "+", "f" then "n"
  // backs out of ending the test, and "F" then "O" confirms it.
  console.key(kKeyExtended).key(80).key('+').key('f').key('n').key('F').key('O');
  console.key(kKeyExtended).key(80).key('+').key('q');
  run_live_view(p, test, "QUIZ.QST");
  auto key_of = [](const AttemptState& s) {
    std::string number = answer_file_name(s.number);
    return number.substr(0, number.size() - 4) + ";" + s.started;
  };
  std::string text = read_file_bytes("QUIZ.PROF");
  TeacherActions for_bob = teacher_actions_for(text, "bob", key_of(bob));
  EXPECT_EQ(1, for_bob.more_time);
  EXPECT_TRUE(for_bob.ended);
  TeacherActions for_anna = teacher_actions_for(text, "anna", key_of(anna));
  EXPECT_EQ(0, for_anna.more_time);
  EXPECT_FALSE(for_anna.ended);
  // One line for the five minutes and one for the end. The abandoned "f" and the "+" on carl's
  // ended row must leave nothing in the file.
  EXPECT_EQ(2, std::count(text.begin(), text.end(), '\n')) << text;
  // Anna, with less time left, comes first; the arrow takes bob.
  EXPECT_NE(std::string::npos, console.output.find("\x1B[5;1H\x1B[7manna"));
  EXPECT_NE(std::string::npos, console.output.find("\x1B[6;1H\x1B[7mbob"));
  EXPECT_NE(std::string::npos, console.output.find("bob : 5 minutes de plus."));
  EXPECT_NE(std::string::npos, console.output.find("Terminer le test de bob ? O : oui"));
  EXPECT_NE(std::string::npos, console.output.find("Le test continue."));
  EXPECT_NE(std::string::npos, console.output.find("bob : fin du test demandée."_cp));
  EXPECT_NE(std::string::npos, console.output.find("\x1B[7mcarl"));
  EXPECT_NE(std::string::npos,
            console.output.find("Aucune action sur cette ligne : pas de test en cours."));
  std::vector<std::string> last =
      render_screen(console.output.substr(0, console.output.rfind("\x1B[2J")));
  EXPECT_EQ("Flèches : choisir"_cp, last[24].substr(0, 17));
}

// The command's refusals: each a line and status 1, before any screen.
TEST(LiveViewCommandTest, AWrongCommandLineOrAMissingTestIsOneLine) {
  ScratchDir dir;
  write_file_bytes("BAD.OPT", "reprise peut-etre\r\n");
  // The test file exists here, so the refusal of BAD can come from its options file and not from a
  // missing test.
  write_file_bytes("BAD.QST", "?\r\n");
  struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--suivi"}, "Syntaxe : kiz --suivi NOM"},
      {{"--suivi", "QUIZ", "/S"}, "Syntaxe : kiz --suivi NOM"},
      {{"--suivi", "--csv"}, "Syntaxe : kiz --suivi NOM"},
      {{"--suivi", "ABSENT"}, "Erreur : Impossible d'ouvrir le fichier ABSENT.QST"},
      {{"--suivi", "BAD"}, "BAD.OPT"},
  };
  for (const auto& c : cases) {
    ManualClock clock;
    RecordingConsole console(&clock);
    Program p(console, clock, 1);
    std::vector<std::string> words = {"kiz"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    EXPECT_EQ(1, live_view_command(p, static_cast<int>(argv.size()), argv.data())) << c.says;
    EXPECT_NE(std::string::npos, console.output.find(c.says)) << console.output;
    // These words belong to the view's title line; their absence shows that no screen was drawn
    // before the refusal.
    EXPECT_EQ(std::string::npos, console.output.find("suivi du test")) << console.output;
  }
}

}  // namespace
}  // namespace kiz
