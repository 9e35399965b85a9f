/*
 * Runs show_summary() on a scripted console and compares the drawn screen cell by cell. A test
 * sets the question count, mostly through an answer stream, and queues the typed line before the
 * call, which reads it while running. The captured bytes then go through render_screen(), and
 * cells() picks a stretch of a row in the coordinates move_cursor() uses. Values left in Program,
 * such as the chosen question, are checked next to the picture.
 */
#include "run/summary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings.h"
#include "run/driver_testing.h"
#include "terminal/cp437.h"

namespace kiz {
namespace {

// Members are built in this order and destroyed in reverse: the console needs the clock, p needs
// both, and dir outlives the answer stream that p owns.
struct SummaryTest : ::testing::Test {
  ScratchDir dir;
  ManualClock clock;
  RecordingConsole console{&clock};
  Program p{console, clock, 321};

  // An answer file holding these records, one per question, as the first
  // pass leaves it.
  void answers(const std::vector<std::string>& records) {
    p.run.question_count = static_cast<int16_t>(records.size());
    p.files.answer_stream = TextStream::open("1.ASW", TextStream::Mode::kCreateReadWrite);
    // Writing leaves the stream at its end; the records can be listed because show_summary() seeks
    // back to 0 first.
    for (const std::string& r : records) p.files.answer_stream->write(r + "\n");
  }

  std::vector<std::string> shown(const char* typed = "") {
    console.line(typed);
    EXPECT_NE(SummaryChoice::kTimeUp, show_summary(p).kind);
    return render_screen(console.take_output());
  }
};

// The letters go round from A to E, each followed by a blank and not by M, so no record has a
// doubt mark. Question 14 has index 13, and 13 % 5 = 3 gives D.
std::vector<std::string> letters(int count) {
  std::vector<std::string> out;
  for (int n = 0; n < count; ++n)
    out.push_back(std::string(1, static_cast<char>('A' + n % 5)) + " ");
  return out;
}

// With the frame's left edge at 1, a number starts in column 2 and its letter stands in column 7.
// list_record() puts a star two columns further, in 9, and blanks column 10, where the M landed.
// For BM it blanks the M in column 8 and draws the mark in 9 and 10.
TEST_F(SummaryTest, ThreeQuestionsWithTheirLettersStarAndDoubtMark) {
  answers({"A ", "*M", "BM"});
  std::vector<std::string> screen = shown();
  EXPECT_EQ(cells(screen, 4, 25, 33), " Résumé de vos réponses choisies "_cp);
  EXPECT_EQ(cells(screen, 6, 2, 6), " 1)  A");
  // The star stands alone; the mark of an unanswered question is wiped.
  EXPECT_EQ(cells(screen, 7, 2, 9), " 2)    * ");
  EXPECT_EQ(cells(screen, 8, 2, 9), " 3)  B \x11\xC4");
  EXPECT_EQ(cells(screen, 9, 2, 9), std::string(9, ' '));
  EXPECT_EQ(cells(screen, 23, 15, 38), " Tapez Entrée pour Fin et Résultats ou"_cp);
  EXPECT_EQ(cells(screen, 24, 15, 47), " choisissez le numéro de la question à revoir :"_cp);
  EXPECT_EQ(p.run.chosen_question, 0);
  EXPECT_EQ(p.tally.review_mode, 1);
  EXPECT_EQ(p.countdown.summary_mode, 0);
  EXPECT_EQ(p.random.x, 321u);
}

// The default frame spans rows 5 to 19, so a column holds min(19 - 6, 19 - 5 - 1) = 13 questions:
// 13 ends in row 18 and 14 starts again in row 6.
TEST_F(SummaryTest, TwentyQuestionsFillTheFirstColumnThenTheSecond) {
  answers(letters(20));
  std::vector<std::string> screen = shown();
  EXPECT_EQ(cells(screen, 6, 2, 6), " 1)  A");
  EXPECT_EQ(cells(screen, 18, 2, 6), " 13) C");
  EXPECT_EQ(cells(screen, 6, 12, 6), " 14) D");
  EXPECT_EQ(cells(screen, 12, 12, 6), " 20) E");
  EXPECT_EQ(cells(screen, 13, 12, 6), std::string(6, ' '));
  EXPECT_EQ(cells(screen, 6, 22, 6), std::string(6, ' '));
}

TEST_F(SummaryTest, SeventyQuestionsTakeSixColumns) {
  std::vector<std::string> records = letters(70);
  // Indexes count from 0, so these are questions 70 and 66. Five full columns hold 65 questions,
  // which makes 66 the first of the sixth.
  records[69] = "*M";
  records[65] = "DM";
  answers(records);
  std::vector<std::string> screen = shown();
  EXPECT_EQ(cells(screen, 6, 42, 9), " 53) C   ");
  EXPECT_EQ(cells(screen, 6, 52, 9), " 66) D \x11\xC4");
  EXPECT_EQ(cells(screen, 10, 52, 9), " 70)   * ");
  EXPECT_EQ(cells(screen, 11, 52, 9), std::string(9, ' '));
  EXPECT_EQ(cells(screen, 6, 62, 9), std::string(9, ' '));
}

// The rules take the smaller of bottom - frame_lowered - 6 and bottom - top - 1 rows. /G moves
// both edges and sets frame_lowered: min(20 - 1 - 6, 20 - 6 - 1) = 13 rows, down to 19. Two /H
// move the top alone to 7: min(13, 11) = 11 rows, down to 18.
TEST_F(SummaryTest, SevenColumnRulesJoinTheFrameBorders) {
  struct Case {
    std::vector<const char*> options;
    int top, last_rule, bottom;
  } cases[] = {
      {{}, 5, 18, 19},           {{"/G"}, 6, 19, 20},  // lowered for the graphic countdown
      {{"/R2"}, 5, 16, 17},      {{"/H"}, 6, 18, 19},
      {{"/H", "/H"}, 7, 18, 19},  // the rules stop at the frame's bottom
  };
  for (const Case& c : cases) {
    // A new Program for each case, since options such as /H add to the frame that is already set.
    Program q(console, clock, 1);
    for (const char* option : c.options) ASSERT_TRUE(apply_option(q.settings, option));
    q.run.question_count = 1;
    console.line("");
    EXPECT_NE(SummaryChoice::kTimeUp, show_summary(q).kind);
    std::vector<std::string> screen = render_screen(console.take_output());
    for (int column = 11; column <= 71; column += 10) {
      SCOPED_TRACE(testing::Message() << c.top << " column " << column);
      EXPECT_EQ(cells(screen, c.top, column, 1), "┬"_cp);
      for (int row = c.top + 1; row <= c.last_rule; ++row)
        EXPECT_EQ(cells(screen, row, column, 1), "│"_cp) << row;
      EXPECT_EQ(cells(screen, c.bottom, column, 1), "┴"_cp);
      EXPECT_EQ(cells(screen, c.bottom + 1, column, 1), " ");
    }
  }
}

TEST_F(SummaryTest, TheChoiceIsAQuestionNumberOrEnterAlone) {
  struct Case {
    const char* typed;
    int16_t chosen;  // -1: refused, the field cleared and asked again
  } cases[] = {
      {"", 0},    {"3", 3},        {"7x", 7},
      {" 3", 3},  {"0000002x", 2},  // cut after seven characters
      {"0", -1},  {"-3", -1},      {"abc", -1},
      {"21", -1}, {" ", -1},       {"00000002", -1},  // cut to 0000000
  };
  for (const Case& c : cases) {
    answers(letters(20));
    console.line(c.typed);
    // After a refusal take_choice() asks again, so a second line must be waiting; this empty one
    // also sets chosen_question back to 0.
    if (c.chosen < 0) console.line("");
    SummaryChoice choice = show_summary(p);
    std::string out = console.take_output();
    // The blanks are part of the search text because the cursor moves to 24;64 at other moments
    // too. Each pass of the input loop clears the field once, so a refused line gives two clears.
    const std::string clear_field = "\x1B[24;64H            ";
    std::size_t clears = 0;
    for (std::size_t at = out.find(clear_field); at != std::string::npos;
         at = out.find(clear_field, at + 1))
      ++clears;
    EXPECT_EQ(p.run.chosen_question, c.chosen < 0 ? 0 : c.chosen) << c.typed;
    EXPECT_EQ(choice.question, c.chosen < 0 ? 0 : c.chosen) << c.typed;
    EXPECT_EQ(choice.kind, c.chosen > 0 ? SummaryChoice::kRecall : SummaryChoice::kEnd) << c.typed;
    EXPECT_EQ(clears, c.chosen < 0 ? 2u : 1u) << c.typed;
    EXPECT_TRUE(console.script_done()) << c.typed;
    EXPECT_EQ(p.countdown.summary_mode, 0);
  }
}

// The clock goes on while the candidate types: the countdown is brought up
// to date around the input line.
TEST_F(SummaryTest, TheCountdownRunsAroundTheInput) {
  answers(letters(3));
  p.run.minutes_left = 5;
  console.pause(20).line("");
  EXPECT_NE(SummaryChoice::kTimeUp, show_summary(p).kind);
  // 20 seconds spent typing cost 20 seconds.
  EXPECT_EQ(p.run.minutes_left, 5);
  EXPECT_EQ(p.countdown.seconds_left, 39);
}

// Six /H bring the top from 5 to 11 and three /R2 the bottom from 19 to 13, which leaves min(13 -
// 6, 13 - 11 - 1) = 1 row. A column starts while its offset is at most 20, so offsets 0, 10 and 20
// list three questions and the loop ends with 17 unlisted.
TEST_F(SummaryTest, AFrameWithoutRoomListsWhatFitsAndReturns) {
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(apply_option(p.settings, "/H"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(apply_option(p.settings, "/R2"));
  answers(letters(20));  // top 11, bottom 13: one row per column
  console.line("");
  EXPECT_NE(SummaryChoice::kTimeUp, show_summary(p).kind);
  std::string out = console.take_output();
  EXPECT_TRUE(moves_stay_on_screen(out));
  std::vector<std::string> screen = render_screen(out);
  EXPECT_EQ(cells(screen, 12, 2, 6), " 1)  A");
  EXPECT_EQ(cells(screen, 12, 12, 6), " 2)  B");
  EXPECT_EQ(cells(screen, 12, 22, 6), " 3)  C");
  EXPECT_EQ(cells(screen, 13, 2, 6).find(')'), std::string::npos);
}

}  // namespace
}  // namespace kiz
