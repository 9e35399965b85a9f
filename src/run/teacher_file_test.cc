#include "run/teacher_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/exit.h"
#include "core/screen_testing.h"
#include "core/settings.h"
#include "files/files_testing.h"
#include "results/journal.h"
#include "run/attempt.h"
#include "run/attempt_fixture_testing.h"
#include "run/driver.h"
#include "run/driver_testing.h"
#include "terminal/cp437.h"

namespace kiz {
namespace {

TEST(TeacherFileTest, OnlyTheLinesOfTheLoginsOwnAttemptCount) {
  std::tm now = *parse_local_time("2027-01-03T09:40:12+01:00");
  const std::string mine = "00100;2027-01-03T09:15:02+01:00";
  std::string text =
      *teacher_line("alice", mine, TeacherAction::kMoreTime, now) +
      *teacher_line("alice", "00100;2027-01-02T09:15:02+01:00", TeacherAction::kEnd, now) +
      *teacher_line("alicia", mine, TeacherAction::kEnd, now) +
      *teacher_line("alice", "00101;2027-01-03T09:15:02+01:00", TeacherAction::kMoreTime, now) +
      *teacher_line("alice", mine, TeacherAction::kMoreTime, now);
  EXPECT_EQ("2027-01-03T09:40:12+01:00;alice;" + mine + ";+5\n",
            *teacher_line("alice", mine, TeacherAction::kMoreTime, now));
  TeacherActions a = teacher_actions_for(text, "alice", mine);
  EXPECT_EQ(2, a.more_time);
  EXPECT_FALSE(a.ended);
  // A line still being written waits for its end.
  a = teacher_actions_for(text + "2027-01-03T09:41:00+01:00;alice;" + mine + ";fin", "alice", mine);
  EXPECT_FALSE(a.ended);
  a = teacher_actions_for(text + "2027-01-03T09:41:00+01:00;alice;" + mine + ";fin\n", "alice",
                          mine);
  EXPECT_TRUE(a.ended);
  // A login or an attempt that would bleed into the next field is never
  // written.
  EXPECT_FALSE(teacher_line("al;ice", mine, TeacherAction::kEnd, now));
  EXPECT_FALSE(teacher_line("al\nice", mine, TeacherAction::kEnd, now));
  EXPECT_FALSE(teacher_line("alice", "00100", TeacherAction::kEnd, now));
}

// Whole runs of a bank of four questions of ten minutes, the login's
// attempt kept, and the teacher acting on it from beside.
struct TeacherRunTest : AttemptFolderTest {
  using AttemptFolderTest::run;
  RunResult run(HookedConsole& console, uint16_t number) {
    Program p(console, clock, number);
    return run(p);
  }
  AttemptState attempt() { return parse_attempt(read_file_bytes(attempt_path)).value(); }
  // What the teacher's view writes for the run's attempt as it stands.
  void teacher_does(TeacherAction action) {
    AttemptState s = attempt();
    std::string number = answer_file_name(s.number);
    std::string key = number.substr(0, number.size() - 4) + ";" + s.started;
    ASSERT_TRUE(
        record_teacher_action("QUIZ.PROF", *teacher_line(login, key, action, clock.local_time())));
  }
};

// Five more minutes on question 1: the countdown shows them at the next
// second, the record keeps them across a lost terminal, and the journal
// says 15 once, however many runs the attempt took.
TEST_F(TeacherRunTest, FiveMoreMinutesShowAtTheNextSecondAndAreKept) {
  {
    HookedConsole console(&clock);
    console.before_key = [&](int read) {
      if (read == 1) teacher_does(TeacherAction::kMoreTime);
    };
    // A key waiting is taken before the clock: the tick comes in a pause
    // with no key behind it.
    console.key('\r').key('b').pause(1).pause(1).keys("\ra");
    RunResult r = run(console, 100);
    ASSERT_TRUE(r.input_ended);
    // The second's tick that finds the gift shows it: no 09:59 before.
    EXPECT_NE(std::string::npos, r.output.find("14:59"));
    EXPECT_EQ(std::string::npos, r.output.find("09:5"));
  }
  AttemptState kept = attempt();
  EXPECT_EQ(15, kept.minutes);
  EXPECT_EQ(1, kept.added);

  clock.advance_seconds(60);
  HookedConsole console(&clock);
  console.key('\r').pause(2).keys("b\r\r\r").line("").key(kKeyCtrlEnter);
  RunResult r = run(console, 200);
  EXPECT_TRUE(r.ended);
  EXPECT_NE(std::string::npos, r.output.find("Reprendre votre test ? Il reste 13:58."));
  // The gift already counted is not given again.
  EXPECT_NE(std::string::npos, r.output.find("13:57"));
  EXPECT_EQ(std::string::npos, r.output.find("18:5"));
  std::vector<std::vector<std::string>> l = lines();
  ASSERT_EQ(2u, l.size());
  EXPECT_EQ("15", l[0][14]);
  EXPECT_EQ("confirme", l[1][6]);
  EXPECT_EQ("15", l[1][14]);
}

// Given in the last minute, the five minutes take its warning off.
TEST_F(TeacherRunTest, MoreTimeInTheLastMinuteWipesItsWarning) {
  write_bank("QUIZ", 2, numbered_questions(4));
  HookedConsole console(&clock);
  console.before_key = [&](int read) {
    if (read == 2) teacher_does(TeacherAction::kMoreTime);
  };
  console.key('\r').key('b');
  for (int k = 0; k < 62; ++k) console.pause(1);
  console.key('c').pause(1).pause(1);
  RunResult r = run(console, 100);
  ASSERT_TRUE(r.input_ended);
  EXPECT_NE(std::string::npos, r.output.find("Il vous reste 1 Minute seulement !!"));
  std::vector<std::string> screen = render_screen(r.output);
  EXPECT_EQ(std::string::npos, screen[18].find("Il vous reste")) << screen[18];
  EXPECT_NE(std::string::npos, screen[19].find("05:5")) << screen[19];
}

TEST_F(TeacherRunTest, TheTeachersEndIsATimeOutSaidAsSuch) {
  HookedConsole console(&clock);
  console.before_key = [&](int read) {
    if (read == 1) teacher_does(TeacherAction::kEnd);
  };
  console.key('\r').key('b').pause(1).pause(1).key('x');
  RunResult r = run(console, 100);
  EXPECT_TRUE(r.ended);
  std::size_t told = r.output.find("Le professeur a terminé votre test."_cp);
  ASSERT_NE(std::string::npos, told) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("Votre Temps est écoulé"_cp));
  EXPECT_NE(std::string::npos, r.output.find("TOUS  NOS  REGRETS", told));
  std::vector<std::vector<std::string>> l = lines();
  ASSERT_EQ(1u, l.size());
  EXPECT_EQ("temps", l[0][6]);
  EXPECT_EQ("<missing>", read_file_bytes(attempt_path));
}

// A file the owner of the test's folder did not make is anyone's: what it
// says is not believed.
TEST_F(TeacherRunTest, AFileOfAnotherAccountIsNotBelieved) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving the file to another account needs root";
  HookedConsole console(&clock);
  console.before_key = [&](int read) {
    if (read != 1) return;
    teacher_does(TeacherAction::kMoreTime);
    teacher_does(TeacherAction::kEnd);
    ASSERT_EQ(0, ::chown("QUIZ.PROF", 65534, static_cast<gid_t>(-1)));
  };
  console.key('\r').key('b').pause(1).pause(1).keys("\r\r\r\r").line("").key(kKeyCtrlEnter);
  RunResult r = run(console, 100);
  EXPECT_TRUE(r.ended);
  EXPECT_NE(std::string::npos, r.output.find("09:58"));
  EXPECT_EQ(std::string::npos, r.output.find("14:5"));
  EXPECT_EQ(std::string::npos, r.output.find("Le professeur"));
  std::vector<std::vector<std::string>> l = lines();
  ASSERT_EQ(1u, l.size());
  EXPECT_EQ("confirme", l[0][6]);
  EXPECT_EQ("10", l[0][14]);
}

}  // namespace
}  // namespace kiz
