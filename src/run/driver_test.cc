#include "run/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/exit.h"
#include "core/screen.h"
#include "files/files.h"
#include "run/driver_testing.h"
#include "run/question.h"
#include "terminal/cp437.h"

namespace kiz {
namespace {

// Index bytes written with '|' for the separator byte 0x01.
std::string ix(std::string text) {
  for (char& c : text)
    if (c == '|') c = '\x01';
  return text;
}

// The small test of two questions, and its index as the verifier writes it.
const std::string kSmallQuestions =
    "~35\r\n\r\n;;Quelle est la capitale de la France ?\r\n#Paris\r\n#Lyon\r\n#Marseille\r\n"
    "\r\n;;Combien font 2 + 2 ?\r\n#4\r\n#5\r\n";
const std::string kSmallIndex = ix("|2                \r\n|109\r\n|35\r\n|7|3\r\n|77|2\r\n");

// A cleared screen, the banner and one error message, as a refusal shows.
std::string refusal(const char* message) {
  RecordingConsole console;
  ManualClock clock;
  Program q(console, clock, 0);
  clear_screen(q);
  print_banner(q);
  put(q, "\n%s \n\n", message);
  return console.output;
}

struct DriverTest : ::testing::Test {
  ScratchDir dir;
  ManualClock clock;
  HookedConsole console{&clock};
  Program p{console, clock, 100};
  const std::string answer_name = answer_file_name(100);

  RunResult run(std::vector<std::string> args = {"QUIZ", "/S", "/N"}) {
    return run_with_options(p, args, run_test);
  }
};

TEST(ParseIndexLine, FindsTheSecondOfExactlyTwoSeparatorsInTheFirst30Bytes) {
  struct Case {
    std::string line;
    int expected;
  } cases[] = {
      {ix("|7|3\n"), 2},
      {ix("|4294967295|5\n"), 11},
      {ix("|7 3\n"), -1},
      {ix("|7|3|\n"), -1},
      {"", -1},
      {ix("|" + std::string(28, '7') + "|"), 29},
      {ix("|" + std::string(29, '7') + "|"), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_index_line(c.line), c.expected) << c.line;
}

TEST(TestBank, WritesTheIndexOfTheSmallTestByteForByte) {
  EXPECT_EQ(kSmallQuestions.size(), 109u);
  EXPECT_EQ(index_file_bytes(kSmallQuestions), kSmallIndex);
}

TEST_F(DriverTest, AFileThatCannotBeOpenedIsNamedWithoutBannerAndLeavesNoAnswerFile) {
  struct Case {
    bool questions, index;
    std::string expected;
  } cases[] = {
      {false, true, "\nErreur : Impossible d'ouvrir le fichier QUIZ.QST\n\n"},
      {true, false, "\nErreur : Impossible d'ouvrir le fichier QUIZ.INX\n\n"},
  };
  for (const Case& c : cases) {
    ScratchDir here;
    if (c.questions) write_file_bytes("QUIZ.QST", kSmallQuestions);
    if (c.index) write_file_bytes("QUIZ.INX", kSmallIndex);
    RunResult r = run({"QUIZ"});
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, c.expected);
    EXPECT_TRUE(answer_files_here().empty());
    EXPECT_EQ(console.size_checks, 0);
  }
}

TEST_F(DriverTest, AQuestionFileChangedInLengthIsRefusedAndItsAnswerFileDeleted) {
  write_file_bytes("QUIZ.QST", kSmallQuestions + "x");
  write_file_bytes("QUIZ.INX", kSmallIndex);
  RunResult r = run({"QUIZ"});
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, refusal("Erreur : Fichier .QST détérioré ou modifié."_cp));
  EXPECT_TRUE(answer_files_here().empty());
}

std::string index_with(const std::string& count, const std::string& entries,
                       const std::string& minutes = "35") {
  std::string first = "|" + count;
  first.resize(18, ' ');
  return ix(first + "\r\n|109\r\n|" + minutes + "\r\n" + entries);
}

TEST_F(DriverTest, ADamagedIndexIsRefusedBeforeTheWelcomeScreen) {
  const std::string q1 = "|7|3\r\n";
  struct Case {
    const char* fault;
    std::string index;
  } cases[] = {
      {"fewer entries than its count", index_with("3", q1 + "|77|2\r\n")},
      {"an entry with one separator", index_with("2", q1 + "|77 2\r\n")},
      {"an entry with three separators", index_with("2", q1 + "|77|2|\r\n")},
      {"an entry not starting with its separator", index_with("2", q1 + "77|2|\r\n")},
      {"six answers", index_with("2", q1 + "|77|6\r\n")},
      {"a negative answer count", index_with("2", q1 + "|77|-1\r\n")},
      {"one answer, the good one alone", index_with("2", q1 + "|77|1\r\n")},
      {"no answer", index_with("2", "|7|0\r\n|77|2\r\n")},
      {"a negative offset", index_with("2", q1 + "|-5|2\r\n")},
      {"an offset past the end", index_with("2", q1 + "|5000|2\r\n")},
      {"an offset at the very end", index_with("2", q1 + "|109|2\r\n")},
      {"an answer line past the end", index_with("2", q1 + "|77|3\r\n")},
      {"no question", index_with("0", "")},
      {"71 questions", index_with("71", q1 + "|77|2\r\n")},
      {"a time limit of 0", index_with("2", q1 + "|77|2\r\n", "0")},
      // What a neighbour or a damaged disk makes of an index the verifier
      // wrote: none of it may reach the candidate.
      {"an offset 4 bytes into a question line", index_with("2", q1 + "|81|2\r\n")},
      {"an offset on an answer line", index_with("2", q1 + "|48|2\r\n")},
      {"an offset at the line end inside a question", index_with("2", q1 + "|46|2\r\n")},
      {"an offset on an empty line", index_with("2", q1 + "|75|2\r\n")},
      {"an answer line that is no answer", index_with("2", "|7|4\r\n|77|2\r\n")},
      {"a time limit of 1", index_with("2", q1 + "|77|2\r\n", "1")},
      {"a time limit of 60", index_with("2", q1 + "|77|2\r\n", "60")},
      {"a time limit of 99999", index_with("2", q1 + "|77|2\r\n", "99999")},
  };
  const std::string expected =
      refusal("Erreur : Fichier .INX détérioré, refaire la vérification (/V)."_cp);
  for (const Case& c : cases) {
    ScratchDir here;
    write_file_bytes("QUIZ.QST", kSmallQuestions);
    write_file_bytes("QUIZ.INX", c.index);
    RunResult r = run({"QUIZ", "/M10"});
    EXPECT_TRUE(r.ended) << c.fault;
    EXPECT_EQ(r.status, 1) << c.fault;
    EXPECT_EQ(r.output, expected) << c.fault;
    EXPECT_TRUE(answer_files_here().empty()) << c.fault;
    EXPECT_EQ(read_file_bytes("QUIZ.INX"), c.index) << c.fault;
  }
}

// A read that fails half-way, in the index or in the question file (a
// network drive losing its server), is told with the file and its cause and
// refused with status 1: taken for the end of the file, it would pass for a
// shorter index or a damaged one.
TEST_F(DriverTest, AReadErrorIsToldAsSuchAndRefused) {
  struct Case {
    const char* what;
    const char* file;
    std::size_t readable_bytes;
    std::string expected;
  } cases[] = {
      {"in the index header", "QUIZ.INX", 21,
       "\nErreur : Impossible de lire le fichier QUIZ.INX : Input/output error\n\n"},
      {"in the index entries", "QUIZ.INX", 36,
       "\nErreur : Impossible de lire le fichier QUIZ.INX : Input/output error\n\n"},
      {"in the question file", "QUIZ.QST", 60,
       "\nErreur : Impossible de lire le fichier QUIZ.QST : Input/output error\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir here;
    write_file_bytes("QUIZ.QST", kSmallQuestions);
    write_file_bytes("QUIZ.INX", kSmallIndex);
    inject_file_fault({FileFault::Step::kRead, c.file, EIO, c.readable_bytes});
    RunResult r = run({"QUIZ"});
    clear_file_faults();
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, c.expected);
    EXPECT_TRUE(answer_files_here().empty());
    EXPECT_EQ(read_file_bytes("QUIZ.INX"), kSmallIndex);
  }
}

// A candidate who passes while the scores table cannot be read: nothing is
// written, the table stays byte for byte, and the run ends with status 1.
TEST_F(DriverTest, AScoresTableThatCannotBeReadIsKeptAndTheRunEndsWith1) {
  write_bank("QUIZ", 10, numbered_questions(1));
  const std::string table =
      "Alice                          85\r\nBob                            70\r\n";
  write_file_bytes("QUIZ.SCO", table);
  // The good answer's letter, from the draw of the run's seed.
  Program draw{console, clock, 100};
  draw.random.seed(100);
  std::array<int16_t, 5> order = shuffle_order(draw, 5);
  char good = static_cast<char>('a' + (std::find(order.begin(), order.end(), 1) - order.begin()));
  console.key('\r').key(good).key('\r').line("").key(kKeyCtrlEnter).line("Carol");
  inject_file_fault({FileFault::Step::kRead, "QUIZ.SCO", EIO, 40});
  RunResult r = run({"QUIZ", "/S"});
  clear_file_faults();
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Vous avez réussi ce test"_cp), std::string::npos);
  EXPECT_NE(r.output.find("Erreur : Impossible de lire le fichier QUIZ.SCO : Input/output error"),
            std::string::npos);
  EXPECT_NE(r.output.find("Votre score n'a pas pu être enregistré."_cp), std::string::npos);
  EXPECT_EQ(read_file_bytes("QUIZ.SCO"), table);
}

// Both kinds of offsets the verifier writes are taken: a question line's
// first byte, and the line feed just before it.
TEST_F(DriverTest, AnOffsetAtTheLineFeedBeforeAQuestionIsTaken) {
  write_file_bytes("QUIZ.QST", kSmallQuestions);
  write_file_bytes("QUIZ.INX", index_with("2", "|6|3\r\n|76|2\r\n"));
  console.key(kKeyEscape);
  RunResult r = run({"QUIZ"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output.find("détérioré"_cp), std::string::npos);
}

// A disk that is full when the test starts is found before the first
// question, not as a summary without answers: the answer file is refused
// as one that cannot be made.
TEST_F(DriverTest, AFullDiskAtTheStartRefusesTheAnswerFile) {
  write_bank("QUIZ", 10, numbered_questions(3));
  const std::string questions = read_file_bytes("QUIZ.QST");
  const std::string index = read_file_bytes("QUIZ.INX");
  for (std::size_t written : {0, 5}) {
    inject_file_fault({FileFault::Step::kWrite, answer_name, ENOSPC, written});
    RunResult r = run({"QUIZ"});
    clear_file_faults();
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "\nErreur : Impossible d'ouvrir le fichier " + answer_name + "\n\n");
    EXPECT_TRUE(answer_files_here().empty());
    EXPECT_EQ(read_file_bytes("QUIZ.QST"), questions);
    EXPECT_EQ(read_file_bytes("QUIZ.INX"), index);
  }
}

TEST_F(DriverTest, TheTimeLimitComesFromTheCommandLineOrTheIndex) {
  struct Case {
    std::vector<std::string> args;
    int16_t minutes_left;
    const char* shown;
  } cases[] = {
      {{"QUIZ", "/M10"}, 9, "Le temps accordé est de 10 Minutes."_cp},
      {{"QUIZ"}, 29, "Le temps accordé est de 30 Minutes."_cp},
  };
  for (const Case& c : cases) {
    ScratchDir here;
    ManualClock clock;
    RecordingConsole console(&clock);
    Program q(console, clock, 100);
    write_bank("QUIZ", 30, numbered_questions(2));
    console.key(kKeyEscape);
    RunResult r = run_with_options(q, c.args, run_test);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(q.run.minutes_left, c.minutes_left);
    EXPECT_NE(r.output.find(c.shown), std::string::npos) << c.shown;
    EXPECT_TRUE(answer_files_here().empty());
  }
}

// Three questions: the first answered A, the second left, the third B and
// marked; Enter at the summary, another key at the end prompt, the summary
// again, Enter and Ctrl+Enter.
TEST_F(DriverTest, AWholeRunThroughTheSummaryAndTheEndPrompt) {
  write_bank("QUIZ", 10, numbered_questions(3));
  console.keys("\ra\r\rb\x1B\r").line("").key('x').line("").key(kKeyCtrlEnter);
  console.before_line = [&](int lines) {
    EXPECT_EQ(p.run.ended_by_candidate, 0);
    if (lines != 0) return;
    EXPECT_EQ(read_file_bytes(answer_name), "A \r\n* \r\nBM\r\n");
    std::vector<std::string> screen = render_screen(console.output);
    EXPECT_EQ(cells(screen, 6, 2, 6), " 1)  A");
    EXPECT_EQ(cells(screen, 7, 2, 8), " 2)    *");
    EXPECT_EQ(cells(screen, 8, 2, 9), " 3)  B \x11\xC4");
  };
  console.before_key = [&](int keys) {
    if (keys < 7) return;  // the welcome screen and the first pass
    std::vector<std::string> screen = render_screen(console.output);
    const std::string first =
        " >>>>>      Tapez CTRL + ENTREE pour afficher les résultats      <<<<<"_cp;
    EXPECT_EQ(cells(screen, 23, 3, first.size()), first);
    const std::string second =
        " >>>>>      et quitter le programme, ou une autre touche :       <<<<< ";
    EXPECT_EQ(cells(screen, 24, 3, second.size()), second);
  };
  RunResult r = run();
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(console.script_done());
  EXPECT_EQ(console.size_checks, 1);
  EXPECT_EQ(p.run.ended_by_candidate, 1);
  EXPECT_TRUE(answer_files_here().empty());
}

// ESC on the welcome screen abandons the test before its first question.
TEST_F(DriverTest, EscapeAtTheWelcomeScreenAbandonsTheTestAndDeletesTheAnswerFile) {
  write_bank("QUIZ", 10, numbered_questions(3));
  console.before_key = [&](int) {
    EXPECT_NE(read_file_bytes(answer_name), "<missing>");  // made before the welcome
  };
  console.key(kKeyEscape);
  RunResult r = run();
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(read_file_bytes(answer_name), "<missing>");
  EXPECT_EQ(p.files.answer_stream, nullptr);
  const std::string farewell = "\n\n\nMerçi d'avoir utiliser  KIZ.EXE : "_cp;
  EXPECT_NE(r.output.find(farewell), std::string::npos);
  EXPECT_NE(r.output.find("\nA Bientôt ....\n\n"_cp), std::string::npos);
}

TEST(EndPrompt, NamesCtrlJWhereCtrlEnterDoesNotReachTheProgram) {
  EXPECT_EQ(std::strlen(kEndPromptCtrlJ), std::strlen(kEndPromptCtrlEnter));
  ManualClock clock;
  HookedConsole console(&clock);
  console.ctrl_enter = false;
  Program p(console, clock, 1);
  console.key('x');
  EXPECT_FALSE(show_end_prompt(p));
  EXPECT_TRUE(console.script_done());  // the 'x' was the key taken
  EXPECT_EQ(console.output, std::string("\x1B[23;3H") + kEndPromptCtrlJ + "\x1B[24;3H" +
                                " >>>>>      et quitter le programme, ou une autre touche :   "
                                "    <<<<< ");
}

// A cursor key at the end prompt is an "other key": both its codes are
// taken, so its scan code (72, 'H', for the up arrow) does not turn up in
// the summary's input field.
TEST(EndPrompt, TakesACursorKeyWhole) {
  ManualClock clock;
  HookedConsole console(&clock);
  Program p(console, clock, 1);
  console.key(kKeyExtended).key(72);
  EXPECT_FALSE(show_end_prompt(p));
  EXPECT_TRUE(console.script_done());
}

// Recalls the first, a middle and the last question; the third is answered
// anew on its recall and the last summary lists the new letter.
TEST_F(DriverTest, ARecalledQuestionShowsTheOrderOfTheFirstPass) {
  write_bank("QUIZ", 10, numbered_questions(5));
  console.keys("\r\r\r\r\r\r").line("1").key('\r').line("3").keys("c\r").line("5").key('\r');
  console.line("").key(kKeyCtrlEnter);
  std::string summary;
  console.before_line = [&](int lines) {
    if (lines == 3) summary = screens_of(console.output).back();
  };
  RunResult r = run();
  EXPECT_TRUE(r.ended);
  std::vector<ShownQuestion> shown = question_screens(r.output);
  ASSERT_EQ(shown.size(), 8u);
  int expected_numbers[] = {1, 2, 3, 4, 5, 1, 3, 5};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(shown[i].number, expected_numbers[i]);
  EXPECT_EQ(shown[0].answers.size(), 5u);
  EXPECT_EQ(shown[5].answers, shown[0].answers);
  EXPECT_EQ(shown[6].answers, shown[2].answers);
  EXPECT_EQ(shown[7].answers, shown[4].answers);
  EXPECT_EQ(cells(render_screen(summary), 8, 2, 6), " 3)  C");
}

// Two candidates whose runs get the same process number in one directory:
// the second moves to the next number, and neither touches the other's file.
TEST_F(DriverTest, TwoRunsWithOneProcessNumberKeepTheirOwnAnswerFiles) {
  write_bank("QUIZ", 10, numbered_questions(3));
  const std::string second_name = answer_file_name(101);
  ManualClock other_clock;
  HookedConsole other(&other_clock);
  Program q(other, other_clock, 100);
  // Two candidates on two machines, under the one login this test runs as.
  p.settings.shared_account = true;
  q.settings.shared_account = true;
  other.keys("\rb\rb\r\r").line("1").key('\r').line("").key(kKeyCtrlEnter);
  other.before_line = [&](int lines) {
    if (lines != 0) return;
    EXPECT_EQ(q.process_number, 101);
    EXPECT_EQ(q.files.answer_name, second_name);
    EXPECT_EQ(read_file_bytes(second_name), "B \r\nB \r\n* \r\n");
    EXPECT_EQ(read_file_bytes(answer_name), "A \r\nA \r\nA \r\n");
  };
  RunResult second;
  console.keys("\ra\ra\ra\r").line("").key(kKeyCtrlEnter);
  console.before_line = [&](int) {
    EXPECT_EQ(read_file_bytes(answer_name), "A \r\nA \r\nA \r\n");
    second = run_with_options(q, {"QUIZ", "/S", "/N"}, run_test);
    EXPECT_EQ(read_file_bytes(answer_name), "A \r\nA \r\nA \r\n");
    EXPECT_EQ(read_file_bytes(second_name), "<missing>");
  };
  RunResult first = run();
  EXPECT_TRUE(first.ended);
  EXPECT_TRUE(second.ended);
  EXPECT_EQ(p.process_number, 100);
  // The second run's seed is its own number, so its recall agrees with it.
  std::vector<ShownQuestion> shown = question_screens(second.output);
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[3].number, 1);
  EXPECT_EQ(shown[3].answers, shown[0].answers);
  EXPECT_TRUE(answer_files_here().empty());
}

TEST_F(DriverTest, TheNextFreeNumberWrapsAfter65535) {
  Program q(console, clock, 65535);
  write_bank("QUIZ", 10, numbered_questions(2));
  const std::string taken = answer_file_name(65535);
  write_file_bytes(taken, "X \r\n");
  console.key(kKeyEscape);
  console.before_key = [&](int) {
    EXPECT_EQ(q.process_number, 0);
    EXPECT_EQ(q.files.answer_name, "0.ASW");
    EXPECT_EQ(q.random.x, 65535u);  // the number names the file; the seed stays
    // One unanswered record per question, made before the first question.
    EXPECT_EQ(read_file_bytes("0.ASW"), "* \r\n* \r\n");
  };
  RunResult r = run_with_options(q, {"QUIZ"}, run_test);
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(answer_files_here(), std::vector<std::string>{taken});
  EXPECT_EQ(read_file_bytes(taken), "X \r\n");
}

// A neighbour who takes every number's name (65 536 empty files in a plain
// directory) keeps nobody from starting: past the few next numbers the run
// makes a file of its own, and its seed stays its own number.
TEST_F(DriverTest, PlantedAnswerFileNamesKeepNobodyFromStarting) {
  Program q(console, clock, 500);
  write_bank("QUIZ", 10, numbered_questions(2));
  for (int n = 500; n < 500 + 64; ++n)
    write_file_bytes(answer_file_name(static_cast<uint16_t>(n)), "");
  console.key(kKeyEscape);
  std::string made;
  console.before_key = [&](int) {
    made = q.files.answer_name;
    EXPECT_EQ(q.process_number, 500);
    EXPECT_EQ(q.random.x, 500u);
    EXPECT_EQ(read_file_bytes(made), "* \r\n* \r\n");
  };
  RunResult r = run_with_options(q, {"QUIZ"}, run_test);
  EXPECT_TRUE(r.ended);
  EXPECT_TRUE(made.starts_with("615-")) << made;  // 500 in base 9
  EXPECT_TRUE(made.ends_with(".ASW")) << made;
  EXPECT_EQ(answer_files_here().size(), 64u);  // its own is gone, the planted ones stay
}

// Six /H and three /R2 leave a frame of three lines: the run still goes
// through to the end and nothing is written off the screen.
TEST_F(DriverTest, AFrameMadeTinyByTheOptionsStillRuns) {
  write_bank("QUIZ", 10, numbered_questions(3));
  console.keys("\r\r\r\r").line("3").key('\r').line("").key(kKeyCtrlEnter);
  RunResult r = run({"QUIZ", "/S", "/N", "/H", "/H", "/H", "/H", "/H", "/H", "/R2", "/R2", "/R2"});
  EXPECT_TRUE(r.ended);
  EXPECT_TRUE(console.script_done());
  EXPECT_TRUE(moves_stay_on_screen(r.output));
}

}  // namespace
}  // namespace kiz
