#include "results/journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "shell/console_testing.h"
#include "shell/cp437.h"

namespace kiz {
namespace {

const std::string kHeaderLine = std::string(kJournalHeader) + "\r\n";

std::tm local(int year, int month, int day, int hour, int minute, int second, long gmtoff) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_gmtoff = gmtoff;
  return t;
}

JournalRecord sample_record() {
  JournalRecord r;
  r.started = local(2026, 12, 24, 9, 15, 2, 3600);
  r.ended = local(2026, 12, 24, 9, 27, 40, 3600);
  r.who = {"alice", "salle-b", "pts/3"};
  r.number = "12345";
  r.outcome = RunOutcome::kConfirmed;
  r.questions = 4;
  r.good = 2;
  r.score_percent = 50.0f;
  r.pass_percent = 80;
  r.answers = {{1, false}, {3, true}, {0, false}, {1, true}};
  return r;
}

TEST(JournalTest, HeaderAndName) {
  EXPECT_STREQ(
      "debut;fin;utilisateur;machine;terminal;numero;issue;questions;bonnes;score;seuil;verdict;"
      "nom;reponses",
      kJournalHeader);
  EXPECT_EQ("ASTRO-resultats.csv", journal_name("ASTRO"));
  EXPECT_EQ("../tests/ASTRO-resultats.csv", journal_name("../tests/ASTRO"));
}

TEST(JournalTest, LocalTimeCarriesItsOffset) {
  EXPECT_EQ("2026-12-24T09:15:02+01:00", iso_local_time(local(2026, 12, 24, 9, 15, 2, 3600)));
  EXPECT_EQ("2026-06-15T10:00:00+00:00", iso_local_time(local(2026, 6, 15, 10, 0, 0, 0)));
  EXPECT_EQ("2027-01-02T03:04:05-04:30", iso_local_time(local(2027, 1, 2, 3, 4, 5, -16200)));
  EXPECT_EQ("2026-03-01T23:59:59+05:45", iso_local_time(local(2026, 3, 1, 23, 59, 59, 20700)));
}

TEST(JournalTest, FieldsAreQuotedOnlyWhenTheyMustBe) {
  struct {
    const char* text;
    const char* field;
  } cases[] = {
      {"", ""},
      {"Dupont Jean", "Dupont Jean"},
      {"a;b", "\"a;b\""},
      {"dit \"oui\"", "\"dit \"\"oui\"\"\""},
      {"deux\r\nlignes", "\"deux\r\nlignes\""},
      {"fin\n", "\"fin\n\""},
      {"'apostrophe', virgule", "'apostrophe', virgule"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.field, csv_field(c.text)) << c.text;
}

TEST(JournalTest, AnswersAndScore) {
  EXPECT_EQ("1 3? 0 1?", answers_field({{1, false}, {3, true}, {0, false}, {1, true}}));
  EXPECT_EQ("", answers_field({}));
  EXPECT_EQ("5", answers_field({{5, false}}));
  EXPECT_EQ(63, shown_score(62.5f));
  EXPECT_EQ(80, shown_score(79.71f));
  EXPECT_EQ(0, shown_score(0.0f));
  EXPECT_EQ(100, shown_score(100.0f));
}

TEST(JournalTest, OneLinePerRun) {
  JournalRecord r = sample_record();
  EXPECT_EQ(
      "2026-12-24T09:15:02+01:00;2026-12-24T09:27:40+01:00;alice;salle-b;pts/3;12345;confirme;"
      "4;2;50;80;echoue;;1 3? 0 1?\r\n",
      journal_line(r));

  // The name is typed in code page 437 and goes out as UTF-8, quoted when
  // it must be; the verdict weighs the exact score: 80 passes 80.
  r.outcome = RunOutcome::kTimedOut;
  r.good = 8;
  r.questions = 10;
  r.score_percent = 80.0f;
  r.name = "Zoé; \"Zo\""_cp;
  EXPECT_EQ(
      "2026-12-24T09:15:02+01:00;2026-12-24T09:27:40+01:00;alice;salle-b;pts/3;12345;temps;"
      "10;8;80;80;reussi;\"Zo\xC3\xA9; \"\"Zo\"\"\";1 3? 0 1?\r\n",
      journal_line(r));

  // 55 of 69 shows as 80 but fails a pass mark of 80; an interrupted run
  // has no verdict.
  r.name.clear();
  r.questions = 69;
  r.good = 55;
  r.score_percent = 55 * 10 / 69.0f * 10.0f;
  EXPECT_NE(std::string::npos, journal_line(r).find(";temps;69;55;80;80;echoue;;"));
  r.outcome = RunOutcome::kInterrupted;
  EXPECT_NE(std::string::npos, journal_line(r).find(";interrompu;69;55;80;80;;;"));
}

TEST(JournalTest, IdentityHasAUserAHostAndATerminal) {
  RunIdentity who = current_identity();
  EXPECT_FALSE(who.user.empty());
  EXPECT_FALSE(who.host.empty());
  EXPECT_FALSE(who.terminal.empty());
  EXPECT_FALSE(who.terminal.starts_with("/dev/"));
}

struct JournalFileTest : ::testing::Test {
  ScratchDir dir;
  const std::string path = "T-resultats.csv";
  void TearDown() override { journal_lock_patience_ms = 5000; }
};

mode_t mode_of(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST_F(JournalFileTest, MadeWithItsHeaderAndMode0622WhateverTheUmask) {
  mode_t old = ::umask(077);
  bool added = append_journal_line(path, "une;ligne\r\n");
  ::umask(old);
  ASSERT_TRUE(added);
  EXPECT_EQ(0622u, mode_of(path));
  EXPECT_TRUE(append_journal_line(path, "deux\r\n"));
  EXPECT_EQ(kHeaderLine + "une;ligne\r\ndeux\r\n", read_file_bytes(path));
}

TEST_F(JournalFileTest, CreatedAloneByTheAuthorAndLeftAloneOnceThere) {
  ASSERT_TRUE(create_journal(path));
  EXPECT_EQ(kHeaderLine, read_file_bytes(path));
  ASSERT_TRUE(append_journal_line(path, "x\r\n"));
  EXPECT_TRUE(create_journal(path));
  EXPECT_EQ(kHeaderLine + "x\r\n", read_file_bytes(path));
}

TEST_F(JournalFileTest, AnEmptyJournalGetsItsHeaderFirst) {
  write_file_bytes(path, "");
  ::chmod(path.c_str(), 0600);
  ASSERT_TRUE(append_journal_line(path, "x\r\n"));
  EXPECT_EQ(kHeaderLine + "x\r\n", read_file_bytes(path));
  EXPECT_EQ(0600u, mode_of(path));  // a file made by someone else keeps its mode
}

TEST_F(JournalFileTest, ASymbolicLinkOrAnythingButAFileIsRefused) {
  write_file_bytes("cible", "secret\n");
  ASSERT_EQ(0, ::symlink("cible", path.c_str()));
  EXPECT_FALSE(append_journal_line(path, "x\r\n"));
  EXPECT_FALSE(create_journal(path));
  EXPECT_EQ("secret\n", read_file_bytes("cible"));

  ASSERT_EQ(0, ::symlink("nulle-part", "U-resultats.csv"));
  EXPECT_FALSE(append_journal_line("U-resultats.csv", "x\r\n"));
  EXPECT_EQ("<missing>", read_file_bytes("nulle-part"));

  // A FIFO nobody reads would block an ordinary open for good.
  ASSERT_EQ(0, ::mkfifo("V-resultats.csv", 0666));
  EXPECT_FALSE(append_journal_line("V-resultats.csv", "x\r\n"));
  ASSERT_EQ(0, ::mkdir("W-resultats.csv", 0777));
  EXPECT_FALSE(append_journal_line("W-resultats.csv", "x\r\n"));
}

TEST_F(JournalFileTest, AJournalHeldTooLongTakesNoLine) {
  ASSERT_TRUE(create_journal(path));
  int other = ::open(path.c_str(), O_WRONLY);
  struct flock hold {};
  hold.l_type = F_WRLCK;
  hold.l_whence = SEEK_SET;
  ASSERT_EQ(0, ::fcntl(other, F_OFD_SETLK, &hold));
  journal_lock_patience_ms = 50;
  EXPECT_FALSE(append_journal_line(path, "x\r\n"));
  ::close(other);
  EXPECT_TRUE(append_journal_line(path, "y\r\n"));
  EXPECT_EQ(kHeaderLine + "y\r\n", read_file_bytes(path));
}

TEST_F(JournalFileTest, SixteenCandidatesAtOnceLeaveSixteenWholeLines) {
  std::vector<pid_t> children;
  int go[2];
  ASSERT_EQ(0, ::pipe(go));
  for (int i = 0; i < 16; ++i) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(go[1]);
      char c;
      (void)!::read(go[0], &c, 1);  // all start together
      std::string line = "candidat " + std::to_string(i) + ";" + std::string(300, 'a' + i) + "\r\n";
      ::_exit(append_journal_line(path, line) ? 0 : 1);
    }
    children.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string text = read_file_bytes(path);
  ASSERT_TRUE(text.starts_with(kHeaderLine));
  EXPECT_EQ(std::string::npos, text.find(kHeaderLine, 1));
  std::vector<bool> seen(16, false);
  std::size_t at = kHeaderLine.size();
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    ASSERT_NE(std::string::npos, end);
    std::string line = text.substr(at, end - at);
    int i = std::stoi(line.substr(9));
    ASSERT_TRUE(i >= 0 && i < 16);
    EXPECT_EQ("candidat " + std::to_string(i) + ";" + std::string(300, 'a' + i), line);
    EXPECT_FALSE(seen[i]);
    seen[i] = true;
    at = end + 2;
  }
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(seen[i]) << i;
}

extern "C" void write_and_leave(int) {
  write_signal_line();
  write_signal_line();  // a second call finds nothing left to write
  ::_exit(0);
}

TEST_F(JournalFileTest, TheSignalPathWritesTheLastPreparedLineOnce) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGHUP, write_and_leave);
    prepare_signal_line(path, "premier\r\n");
    prepare_signal_line(path, "dernier\r\n");
    ::raise(SIGHUP);
    ::_exit(2);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_EQ(kHeaderLine + "dernier\r\n", read_file_bytes(path));
  EXPECT_EQ(0622u, mode_of(path));

  // Dropped once the run has written its own line: nothing more.
  prepare_signal_line(path, "encore\r\n");
  drop_signal_line();
  write_signal_line();
  EXPECT_EQ(kHeaderLine + "dernier\r\n", read_file_bytes(path));
}

}  // namespace
}  // namespace kiz
