#include "run/run_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "core/exit.h"
#include "files/append_file.h"
#include "files/fingerprint.h"
#include "results/journal.h"
#include "run/driver.h"
#include "run/driver_testing.h"
#include "run/question.h"
#include "terminal/cp437.h"

namespace kiz {
namespace {

const std::string kHeaderLine = std::string(kJournalHeader) + "\r\n";

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  for (;;) {
    std::size_t end = line.find(';', at);
    fields.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) return fields;
    at = end + 1;
  }
}

// The journal's lines after its header, line ends dropped.
std::vector<std::string> journal_lines(const std::string& path) {
  std::string text = read_file_bytes(path);
  std::vector<std::string> lines;
  if (!text.starts_with(kHeaderLine)) return {"no header: " + text};
  for (std::size_t at = kHeaderLine.size(); at < text.size();) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) return {"no line end: " + text};
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// The fields of the one line the journal holds; none, and a failure, when it
// holds another number of lines.
std::vector<std::string> only_line_fields() {
  std::vector<std::string> lines = journal_lines("QUIZ-resultats.csv");
  if (lines.size() != 1) {
    ADD_FAILURE() << lines.size() << " journal lines" << (lines.empty() ? "" : ": " + lines[0]);
    return {};
  }
  return split(lines[0]);
}

// The file number of the answer shown under a letter: numbered_questions
// writes answer k of question n as "qn-ak".
int file_number(const ShownQuestion& shown, char letter) {
  const std::string& row = shown.answers.at(static_cast<std::size_t>(letter - 'A'));
  return row.back() - '0';
}

bool looks_like_time(const std::string& t) {
  return t.size() == 25 && t[4] == '-' && t[10] == 'T' && (t[19] == '+' || t[19] == '-');
}

struct RunRecordTest : ::testing::Test {
  ScratchDir dir;
  ManualClock clock;
  HookedConsole console{&clock};
  Program p{console, clock, 100};

  void SetUp() override { write_bank("QUIZ", 10, numbered_questions(4)); }
  RunResult run(std::vector<std::string> args = {"QUIZ", "/S", "/N"}) {
    return run_with_options(p, args, run_test);
  }
};

// Four questions of 5, 2, 4 and 3 answers: B, A marked, nothing (marked:
// the journal keeps the doubt of a blank, which its record does not), C
// marked; Ctrl+Enter at the end.
TEST_F(RunRecordTest, AConfirmedRunLeavesOneLineInTheFilesOrder) {
  console
      .keys(
          "\rb\ra\x1B\r\x1B\r\x1B"
          "c\r")
      .line("")
      .key(kKeyCtrlEnter);
  RunResult r = run();
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(0, r.status);
  std::vector<ShownQuestion> shown = question_screens(r.output);
  ASSERT_EQ(4u, shown.size());
  std::vector<std::string> f = only_line_fields();
  ASSERT_EQ(18u, f.size());
  EXPECT_TRUE(looks_like_time(f[0])) << f[0];
  EXPECT_EQ(f[0].substr(0, 19), "2026-06-15T10:00:00");
  EXPECT_TRUE(looks_like_time(f[1])) << f[1];
  EXPECT_FALSE(f[2].empty());
  EXPECT_FALSE(f[3].empty());
  EXPECT_FALSE(f[4].empty());
  EXPECT_EQ("121", f[5]);  // 100 in base 9, the answer file's number
  EXPECT_EQ("confirme", f[6]);
  EXPECT_EQ("4", f[7]);
  int good = (file_number(shown[0], 'B') == 1) + (file_number(shown[1], 'A') == 1) +
             (file_number(shown[3], 'C') == 1);
  EXPECT_EQ(std::to_string(good), f[8]);
  EXPECT_EQ(std::to_string(good * 25), f[9]);
  EXPECT_EQ("80", f[10]);
  EXPECT_EQ("echoue", f[11]);
  EXPECT_EQ("", f[12]);
  EXPECT_EQ(std::to_string(file_number(shown[0], 'B')) + " " +
                std::to_string(file_number(shown[1], 'A')) + "? 0? " +
                std::to_string(file_number(shown[3], 'C')) + "?",
            f[13]);
  // The minutes it had, the question file's version, never taken up again.
  EXPECT_EQ("10", f[14]);
  EXPECT_EQ(test_version(read_file_bytes("QUIZ.QST")), f[15]);
  EXPECT_EQ("0", f[16]);
  // Nothing is left for a signal to add once the run has its line.
  write_last_line();
  EXPECT_EQ(1u, journal_lines("QUIZ-resultats.csv").size());
}

// The letters of the good answers on the four questions of the seed 100.
std::string good_letters() {
  ManualClock clock;
  RecordingConsole console;
  Program scratch(console, clock, 100);
  scratch.random.seed(100);
  std::string keys;
  for (int16_t count : {5, 2, 4, 3}) {
    std::array<int16_t, 5> order = shuffle_order(scratch, count);
    for (AnswerSlot& slot : scratch.answer_slots) slot.drawn = false;
    for (int i = 0; i < count; ++i)
      if (order[i] == 1) keys += static_cast<char>('a' + i);
  }
  return keys;
}

// The good answers of the four questions, a passed test and its name for
// the scores table: the name goes into the line, as UTF-8. A hang-up at the
// name entry would have left the test's own outcome, without the name.
// The doubt of a blank is the first pass's: a review that records the
// blank again records the mark as it then stands, here none.
TEST_F(RunRecordTest, AReviewedBlankKeepsTheMarkItWasRecordedWith) {
  console.keys("\r\x1B\r\ra\r\r").line("1").keys("\r").line("").key(kKeyCtrlEnter);
  RunResult r = run();
  EXPECT_TRUE(r.ended);
  std::vector<std::string> f = only_line_fields();
  ASSERT_LE(14u, f.size());
  EXPECT_EQ("0 0 ", f[13].substr(0, 4));
}

TEST_F(RunRecordTest, ThePassedCandidatesNameIsInTheLine) {
  std::string good = good_letters();
  console.keys(std::string("\r") + good[0] + "\r" + good[1] + "\r" + good[2] + "\r" + good[3] +
               "\r");
  console.line("").key(kKeyCtrlEnter).line("Zo\x82 Dupont");
  std::string at_name_entry;
  console.before_line = [&](int lines) {
    if (lines != 1) return;
    write_last_line();
    at_name_entry = journal_lines("QUIZ-resultats.csv").at(0);
    ::unlink("QUIZ-resultats.csv");
  };
  RunResult r = run({"QUIZ", "/S"});
  EXPECT_TRUE(r.ended);
  std::vector<std::string> f = only_line_fields();
  ASSERT_EQ(18u, f.size());
  EXPECT_EQ("confirme;4;100;80;reussi;Zo\xC3\xA9 Dupont;1 1 1 1",
            f[6] + ";" + f[8] + ";" + f[9] + ";" + f[10] + ";" + f[11] + ";" + f[12] + ";" + f[13]);
  std::vector<std::string> g = split(at_name_entry);
  ASSERT_EQ(18u, g.size()) << at_name_entry;
  EXPECT_EQ("confirme;4;100;80;reussi;;1 1 1 1",
            g[6] + ";" + g[8] + ";" + g[9] + ";" + g[10] + ";" + g[11] + ";" + g[12] + ";" + g[13]);
}

// The time runs out on the second question with B selected: the selection
// the score counted is in the line, though it was never recorded.
TEST_F(RunRecordTest, ATimedOutRunCountsTheSelectionOnScreen) {
  console.keys("\ra\rb").pause(600).key('x');
  RunResult r = run({"QUIZ", "/S", "/N", "/M2"});
  EXPECT_TRUE(r.ended);
  std::vector<ShownQuestion> shown = question_screens(r.output);
  ASSERT_EQ(2u, shown.size());
  std::vector<std::string> f = only_line_fields();
  ASSERT_EQ(18u, f.size());
  int a = file_number(shown[0], 'A');
  int b = file_number(shown[1], 'B');
  EXPECT_EQ("temps", f[6]);
  EXPECT_EQ(std::to_string((a == 1) + (b == 1)), f[8]);
  EXPECT_EQ(std::to_string(a) + " " + std::to_string(b) + " 0 0", f[13]);
}

// What a signal would leave at each moment: the run so far, from the first
// question on, as "interrompu".
TEST_F(RunRecordTest, TheSignalLineFollowsTheRun) {
  std::vector<std::string> seen;
  console.before_key = [&](int keys) {
    if (keys != 1 && keys != 3) return;  // on the first and second question
    ::unlink("QUIZ-resultats.csv");
    write_last_line();
    seen.push_back(journal_lines("QUIZ-resultats.csv").at(0));
    ::unlink("QUIZ-resultats.csv");
  };
  console.keys("\rc\rx").pause(600).key('x');
  RunResult r = run({"QUIZ", "/S", "/N", "/M2"});
  std::vector<ShownQuestion> shown = question_screens(r.output);
  ASSERT_EQ(2u, seen.size());
  std::vector<std::string> first = split(seen[0]);
  std::vector<std::string> second = split(seen[1]);
  ASSERT_EQ(18u, first.size());
  ASSERT_EQ(18u, second.size());
  EXPECT_EQ("interrompu;4;0;0;80;;;0 0 0 0", first[6] + ";" + first[7] + ";" + first[8] + ";" +
                                                 first[9] + ";" + first[10] + ";" + first[11] +
                                                 ";" + first[12] + ";" + first[13]);
  int c = file_number(shown[0], 'C');
  EXPECT_EQ("interrompu", second[6]);
  EXPECT_EQ(std::to_string(c == 1), second[8]);
  EXPECT_EQ(std::to_string(c) + " 0 0 0", second[13]);
  // The interrupted line's own end is the moment it was written.
  EXPECT_TRUE(looks_like_time(second[1])) << second[1];
}

// A symbolic link where the journal should be: refused, its target left
// alone; the run goes on to its end, says so in one line and ends with 1.
TEST_F(RunRecordTest, ALinkAtTheJournalIsRefusedAndTheRunGoesOn) {
  write_file_bytes("ailleurs", "intact");
  ASSERT_EQ(0, ::symlink("ailleurs", "QUIZ-resultats.csv"));
  console.keys("\r\r\r\r\r").line("").key(kKeyCtrlEnter);
  RunResult r = run();
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("intact", read_file_bytes("ailleurs"));
  std::vector<std::string> screen = render_screen(r.output);
  EXPECT_EQ("Erreur : Votre résultat n'a pas pu être inscrit au journal des résultats."_cp,
            cells(screen, 21, 1, 73));
  EXPECT_NE(std::string::npos, r.output.find(" ****  TOUS  NOS  REGRETS  ****"));
  EXPECT_TRUE(answer_files_here().empty());
}

// The terminal lost on the second question (the script runs out): the line
// of the run so far, as after a hang-up.
TEST_F(RunRecordTest, TheLossOfTheTerminalLeavesTheInterruptedLine) {
  console.keys("\rb\x1B\r");
  RunResult r = run();
  EXPECT_TRUE(r.input_ended);
  std::vector<ShownQuestion> shown = question_screens(r.output);
  ASSERT_EQ(2u, shown.size());
  std::vector<std::string> f = only_line_fields();
  ASSERT_EQ(18u, f.size());
  int b = file_number(shown[0], 'B');
  EXPECT_EQ("interrompu;" + std::to_string(b == 1) + ";;" + std::to_string(b) + "? 0 0 0",
            f[6] + ";" + f[8] + ";" + f[11] + ";" + f[13]);
}

TEST_F(RunRecordTest, AbandonedAtTheWelcomeScreenLeavesNoLine) {
  console.key(kKeyEscape);
  RunResult r = run();
  EXPECT_TRUE(r.ended);
  write_last_line();
  EXPECT_EQ("<missing>", read_file_bytes("QUIZ-resultats.csv"));
}

}  // namespace
}  // namespace kiz
