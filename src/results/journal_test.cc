#include "results/journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "core/console_testing.h"
#include "core/settings.h"
#include "files/append_file.h"
#include "terminal/cp437.h"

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
  r.minutes = 40;
  r.version = "0123456789ab";
  r.resumes = 1;
  r.mode = "lineaire";
  return r;
}

TEST(JournalTest, HeaderAndName) {
  EXPECT_STREQ(
      "debut;fin;utilisateur;machine;terminal;numero;issue;questions;bonnes;score;seuil;verdict;"
      "nom;reponses;minutes;version;reprises;mode",
      kJournalHeader);
  EXPECT_EQ("ASTRO-resultats.csv", journal_name("ASTRO"));
  EXPECT_EQ("../tests/ASTRO-resultats.csv", journal_name("../tests/ASTRO"));
}

// A piece of a line that a killed writer left, and the next line right
// after it: the next line is found whole, wherever the piece was cut, and
// under a header with columns added since the first fourteen.
TEST(JournalTest, TheLineAfterAPieceIsFoundWhole) {
  JournalRecord quoted = sample_record();
  quoted.name = "Tu \"1\"; 2026-12-24T09:15:02+01:00;";
  std::string piece_of = journal_line(quoted);
  std::string next = journal_line(sample_record());
  next.resize(next.size() - 2);  // as read back, without its line end
  for (const std::string& header :
       {std::string(kJournalHeader), std::string(kJournalHeader) + ";minutes;version;reprises"}) {
    JournalColumns columns = journal_columns(header);
    EXPECT_EQ(0u, last_whole_line(columns, next));
    EXPECT_EQ(std::string_view::npos, last_whole_line(columns, piece_of.substr(0, 60)));
    for (std::size_t cut = 1; cut < piece_of.size(); ++cut)
      EXPECT_EQ(cut, last_whole_line(columns, piece_of.substr(0, cut) + next)) << cut;
  }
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

// The usual advice against formulas in CSV: a leading apostrophe makes the
// cell text, and the spreadsheet shows the rest as typed.
TEST(JournalTest, FreeTextNeverBecomesAFormula) {
  struct {
    const char* text;
    const char* field;
  } cases[] = {
      {"=1+1", "'=1+1"},     {"+33 6", "'+33 6"},          {"-2", "'-2"}, {"@SUM(A1)", "'@SUM(A1)"},
      {"=a;b", "\"'=a;b\""}, {"Dupont = 1", "Dupont = 1"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.field, text_field(c.text)) << c.text;
}

// A login, a machine or a name read back from a file a candidate could
// write must not reach the journal as a terminal control.
TEST(JournalTest, FreeTextHoldsNoControlCharacter) {
  struct {
    std::string text;
    const char* field;
  } cases[] = {
      {"\tx", " x"},
      {"\rx", "?x"},
      {"a\x1B]0;pwn\x07"
       "b",
       "\"a?]0;pwn?b\""},
      {"\x1B[2J", "?[2J"},
      {"del\x7F", "del?"},
      {"c1\xC2\x9B"
       "31m",
       "c1?31m"},
      {"J\xC3\xA9r\xC3\xB4me", "J\xC3\xA9r\xC3\xB4me"},
      {"-\x1B", "'-?"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.field, text_field(c.text)) << c.text;
  JournalRecord r;
  r.who = {"eve\x1B[31m", "poste\r\n12", "pts/\x07"};
  r.name = "X\x1B";
  r.version = "abc\x1B";
  std::string line = journal_line(r);
  line.resize(line.size() - 2);  // its CR LF
  for (char c : line) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << line;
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
      "4;2;50;80;echoue;;1 3? 0 1?;40;0123456789ab;1;lineaire\r\n",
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
      "10;8;80;80;reussi;\"Zo\xC3\xA9; \"\"Zo\"\"\";1 3? 0 1?;40;0123456789ab;1;lineaire\r\n",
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

// Attempts are counted by their number and start, once each whatever the
// lines a run left (a hang-up's, then its own when taken up), under either
// header.
TEST(JournalTest, AttemptsOfAUser) {
  const std::string head = std::string(kJournalHeader) + "\r\n";
  const std::string old_head = std::string(kOldJournalHeader) + "\r\n";
  const std::string head_before_mode = std::string(kJournalHeaderBeforeMode) + "\r\n";
  auto line = [](const char* user, const char* number, const char* start = "09:15:02") {
    return std::string("2026-12-24T") + start + "+01:00;2026-12-24T09:27:40+01:00;" + user +
           ";salle-b;pts/3;" + number +
           ";confirme;4;2;50;80;echoue;;1 3? 0 1?;30;0123456789ab;0\r\n";
  };
  struct {
    std::string journal;
    std::optional<std::size_t> attempts;
  } cases[] = {
      {head, 0},
      {head + line("alice", "12"), 1},
      {head + line("alice", "12") + line("alice", "12") + line("bob", "13"), 1},
      {head + line("alice", "12") + line("bob", "13") + line("alice", "14"), 2},
      {old_head + line("alice", "12") + line("alice", "15"), 2},
      {head_before_mode + line("alice", "12") + line("alice", "15"), 2},
      // One number twice, the process numbers having wrapped: two starts.
      {head + line("alice", "12") + line("alice", "12", "14:00:00"), 2},
      {head + "debris;;\r\n" + line("\"alice\"", "16"), 1},
      {"", std::nullopt},
      {"debut;fin\r\n" + line("alice", "12"), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.attempts, attempts_of(c.journal, "alice")) << c.journal;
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
};

mode_t mode_of(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST_F(JournalFileTest, MadeWithItsHeaderAndMode0622WhateverTheUmask) {
  mode_t old = ::umask(077);
  bool made = create_journal(path);
  ::umask(old);
  ASSERT_TRUE(made);
  EXPECT_EQ(0622u, mode_of(path));
  EXPECT_EQ(kHeaderLine, read_file_bytes(path));
  ASSERT_TRUE(append_journal_line(path, "x\r\n"));
  EXPECT_TRUE(create_journal(path));  // there already: left alone
  EXPECT_EQ(kHeaderLine + "x\r\n", read_file_bytes(path));
}

extern "C" void write_and_leave(int) {
  write_last_line();
  ::_exit(0);
}

// The line a signal leaves: the run so far as "interrompu", no verdict, its
// end the moment the signal came.
TEST_F(JournalFileTest, TheSignalLineIsTheRunSoFar) {
  JournalRecord r = sample_record();
  r.outcome = RunOutcome::kInterrupted;
  std::time_t now = std::time(nullptr);
  ::localtime_r(&now, &r.started);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGHUP, write_and_leave);
    prepare_signal_line(path, r);
    ::raise(SIGHUP);
    ::_exit(2);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::string text = read_file_bytes(path);
  ASSERT_TRUE(text.starts_with(kHeaderLine)) << text;
  std::string line = text.substr(kHeaderLine.size());
  std::string start = iso_local_time(r.started);
  ASSERT_EQ(start + ";", line.substr(0, 26));
  // Stamped within the few seconds the test takes.
  std::tm ended{};
  ASSERT_TRUE(::strptime(line.substr(26, 19).c_str(), "%Y-%m-%dT%H:%M:%S", &ended));
  ended.tm_isdst = r.started.tm_isdst;
  double late = std::difftime(std::mktime(&ended), now);
  EXPECT_GE(late, 0);
  EXPECT_LE(late, 5);
  EXPECT_EQ(start.substr(19), line.substr(45, 6));  // the same offset
  EXPECT_EQ(
      ";alice;salle-b;pts/3;12345;interrompu;4;2;50;80;;;1 3? 0 1?;40;0123456789ab;1;lineaire\r\n",
      line.substr(51));

  // Once the run has added its own line, a signal adds nothing more.
  prepare_signal_line(path, r);
  ASSERT_TRUE(append_journal_line(path, "fin\r\n"));
  write_last_line();
  EXPECT_EQ(text + "fin\r\n", read_file_bytes(path));
}

}  // namespace
}  // namespace kiz
