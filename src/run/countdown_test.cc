#include "run/countdown.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "core/console_testing.h"
#include "core/exit.h"
#include "terminal/cp437.h"

namespace kiz {
namespace {

// Counts how often the program looks at the clock.
class CountingClock : public ManualClock {
 public:
  std::tm local_time() override {
    ++reads;
    return ManualClock::local_time();
  }
  int millis_to_next_second() override {
    ++reads;
    return ManualClock::millis_to_next_second();
  }
  int reads = 0;
};

// Remembers the timeout of every wait on the keyboard.
class WaitLoggingConsole : public RecordingConsole {
 public:
  using RecordingConsole::RecordingConsole;
  bool wait_for_key(int timeout_ms) override {
    timeouts.push_back(timeout_ms);
    return RecordingConsole::wait_for_key(timeout_ms);
  }
  std::vector<int> timeouts;
};

// The first lines (5 unless told) of an 80-column screen after the bytes
// have been shown: cursor moves are followed, colours and the bell are
// dropped.
std::vector<std::string> top_rows(const std::string& bytes, int count = 5) {
  std::vector<std::string> rows(static_cast<std::size_t>(count), std::string(80, ' '));
  int row = 1, col = 1;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c == '\x1B' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      std::size_t end = bytes.find_first_of("HmJ", i + 2);
      if (bytes[end] == 'H') std::sscanf(bytes.c_str() + i + 2, "%d;%d", &row, &col);
      i = end;
    } else if (c == '\a') {
    } else {
      if (row >= 1 && row <= count && col >= 1 && col <= 80) rows[row - 1][col - 1] = c;
      ++col;
    }
  }
  return rows;
}

// The digital figures "mm:ss" in the order they were shown.
std::vector<std::string> figures(const std::string& bytes) {
  const std::string colour = "\x1B[0;37m";
  std::vector<std::string> out;
  for (std::size_t at = bytes.find(colour); at != std::string::npos;
       at = bytes.find(colour, at + 1)) {
    std::string shown = bytes.substr(at + colour.size(), 5);
    bool digits = shown.size() == 5 && shown[2] == ':';
    for (int i : {0, 1, 3, 4})
      digits = digits && std::isdigit(static_cast<unsigned char>(shown[i]));
    if (digits && bytes.compare(at + colour.size() + 5, colour.size(), colour) == 0)
      out.push_back(shown);
  }
  return out;
}

std::size_t count_of(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1))
    ++n;
  return n;
}

struct CountdownTest : ::testing::Test {
  CountingClock clock;
  WaitLoggingConsole console{&clock};
  Program p{console, clock, 1};

  // What the last wait gave back: a key, or nullopt when the time was up.
  std::optional<int> waited;

  // Runs wait_key; true when the time ran out, which ends the test. The
  // script ends with a key, so a wait that misses the time-out returns it.
  bool wait_ends_program() {
    waited = wait_key(p);
    return !waited;
  }
};

TEST_F(CountdownTest, TenMinutesCountDownToTheTimeOut) {
  p.run.minutes_left = 9;
  p.settings.confirm_at_end = 0;
  p.settings.use_score_table = 0;
  // The key stands after the 600th second, so it is read before that tick.
  console.pause(600).key('x');
  EXPECT_FALSE(wait_ends_program());
  EXPECT_EQ('x', waited);
  std::vector<std::string> shown = figures(console.output);
  ASSERT_EQ(599u, shown.size());
  EXPECT_EQ("09:59", shown.front());
  EXPECT_EQ("09:00", shown[59]);
  EXPECT_EQ("08:59", shown[60]);
  EXPECT_EQ("00:01", shown.back());

  // The next second shows 00:00 and ends the test, not yet the candidate's end.
  console.take_output();
  console.pause(1).key('x');
  EXPECT_TRUE(wait_ends_program());
  EXPECT_EQ(std::vector<std::string>{"00:00"}, figures(console.output));
  EXPECT_EQ(0, p.run.ended_by_candidate);
}

TEST_F(CountdownTest, DigitalFiguresStandUnderTheFrame) {
  p.run.minutes_left = 4;
  p.settings.counter_colour = 32;
  console.pause_millis(1500).key('x');
  waited = wait_key(p);
  EXPECT_EQ(
      "\x1B[24;78H\x1B[24;78H\x1B[20;55HTemps restant :\x1B[20;72H\x1B[0;32m04:59\x1B[0;37m"
      "\x1B[24;78H",
      console.output);
}

TEST_F(CountdownTest, LastMinuteWarningRingsOnceAndIsWipedAtFiftyFive) {
  p.run.minutes_left = 0;
  console.pause(6).key('x');
  waited = wait_key(p);
  const std::string& out = console.output;
  const std::string warning =
      "\x1B[19;41H \x1B[1;37mIl vous reste 1 Minute seulement !!\x1B[0;37m \x1B[24;78H";
  EXPECT_EQ(1u, count_of(out, "\a"));
  EXPECT_NE(std::string::npos, out.find("\a" + warning + "\x1B[20;55H"));
  EXPECT_EQ(4u, count_of(out, warning));
  std::string wipe = "\x1B[19;41H" + std::string(37, '\xC4') + "\x1B[24;78H";
  EXPECT_EQ(1u, count_of(out, wipe));
  // The wipe comes with the tick that shows 00:55, after the last warning.
  EXPECT_LT(out.rfind(warning), out.find(wipe));
  EXPECT_EQ(out.find(wipe) + wipe.size(), out.find("\x1B[20;55HTemps restant :\x1B[20;72H"
                                                   "\x1B[0;37m00:55",
                                                   out.rfind(warning)));
}

TEST_F(CountdownTest, KeyAlreadyWaitingReturnsWithoutTheClock) {
  p.run.minutes_left = 3;
  console.keys("ab");
  clock.advance_seconds(7);
  waited = wait_key(p);
  clock.advance_seconds(7);
  waited = wait_key(p);
  EXPECT_EQ('b', waited);
  EXPECT_EQ(0, clock.reads);
  EXPECT_EQ(59, p.countdown.seconds_left);
  EXPECT_EQ(3, p.run.minutes_left);
  EXPECT_EQ("\x1B[24;78H\x1B[24;78H", console.output);
}

TEST_F(CountdownTest, IdleWaitSleepsUntilTheNextSecond) {
  p.run.minutes_left = 3;
  clock.advance_millis(300);
  console.pause_millis(2500).key('x');
  waited = wait_key(p);
  // 0.3 s to the first turn of the second, then one wait per second, and the
  // key ends the last wait early.
  EXPECT_EQ((std::vector<int>{700, 1000, 1000}), console.timeouts);
  EXPECT_EQ(57, p.countdown.seconds_left);
}

TEST_F(CountdownTest, CursorOrFunctionKeyArrivesAsTwoCodes) {
  console.key(0).key(72);
  waited = wait_key(p);
  EXPECT_EQ(0, waited);
  waited = wait_key(p);
  EXPECT_EQ(72, waited);
}

struct CatchUpCase {
  int typing_seconds;
  int16_t seconds_before, minutes_before;
  int16_t seconds_after, minutes_after;
};

TEST_F(CountdownTest, SummaryCountsTheTypingTimeModuloAMinute) {
  const CatchUpCase cases[] = {
      {75, 30, 5, 15, 5},  // a minute and a quarter costs a quarter
      {20, 30, 5, 10, 5},
      {1, 30, 5, 29, 5},
      {20, 10, 5, 50, 4},  // through the turn of a minute
  };
  for (const CatchUpCase& c : cases) {
    SCOPED_TRACE(c.typing_seconds);
    ManualClock clock;
    RecordingConsole console{&clock};
    Program p{console, clock, 1};
    p.countdown.summary_mode = 1;
    p.countdown.seconds_left = c.seconds_before;
    p.run.minutes_left = c.minutes_before;
    EXPECT_EQ(kNoKey, wait_key(p));
    clock.advance_seconds(c.typing_seconds);
    EXPECT_EQ(kNoKey, wait_key(p));
    EXPECT_EQ(c.seconds_after, p.countdown.seconds_left);
    EXPECT_EQ(c.minutes_after, p.run.minutes_left);
    EXPECT_TRUE(console.script_done());
  }
}

TEST_F(CountdownTest, SummaryCatchUpCanEndTheTest) {
  p.settings.confirm_at_end = 0;
  p.settings.use_score_table = 0;
  p.countdown.summary_mode = 1;
  p.countdown.seconds_left = 10;
  p.run.minutes_left = 0;
  waited = wait_key(p);
  clock.advance_seconds(20);
  EXPECT_TRUE(wait_ends_program());
}

struct BarCase {
  int16_t seconds_left;
  int16_t minutes_left;
  std::string seconds_text;
  std::string row1_head;  // columns 1 to 8 of the minutes line
  std::string row4_head;  // columns 1 to 8 of the seconds line
};

TEST_F(CountdownTest, GraphicBarsAtTheFirstTickOfAWait) {
  const std::string b = "\xB0", m = "\xB2", h = "\xC4", t = "\xC2", c = "\xDA";
  const BarCase cases[] = {
      {3, 2, "03 Seconde(s)", " " + m + m + h + t + h + h + h, " " + b + b + h + h + t + h + h},
      {5, 0, "05 Seconde(s)", " " + c + h + h + t + h + h + h, " " + b + b + b + b + t + h + h},
      {1, 1, "01 Seconde(s)", " " + m + h + h + t + h + h + h, " " + c + h + h + h + t + h + h},
  };
  for (const BarCase& k : cases) {
    SCOPED_TRACE(k.seconds_left);
    ManualClock clock;
    RecordingConsole console{&clock};
    Program p{console, clock, 1};
    p.settings.digital_counter = 0;
    p.countdown.seconds_left = k.seconds_left;
    p.run.minutes_left = k.minutes_left;
    console.pause_millis(1500).key('x');
    waited = wait_key(p);
    std::vector<std::string> rows = top_rows(console.output);
    EXPECT_EQ(k.row1_head, rows[0].substr(0, 8));
    EXPECT_EQ(" 1  5    10", rows[1].substr(0, 11));
    EXPECT_EQ(k.row4_head, rows[3].substr(0, 8));
    EXPECT_EQ(k.seconds_text, rows[3].substr(64, 13));
    EXPECT_EQ("0" + std::to_string(k.minutes_left) + " Minute(s)", rows[0].substr(64, 12));
  }
}

// More time than the scale holds (a login's extra time): the bar stays on
// its scale, full, and the figures say the rest.
TEST_F(CountdownTest, GraphicBarOfMoreMinutesThanTheScaleStaysOnIt) {
  p.settings.digital_counter = 0;
  p.run.minutes_left = 78;
  console.pause_millis(1500).key('x');
  waited = wait_key(p);
  std::vector<std::string> rows = top_rows(console.output);
  EXPECT_EQ(" " + std::string(59, '\xB2') + " ", rows[0].substr(0, 61));
  EXPECT_EQ("78 Minute(s)", rows[0].substr(64, 12));
  EXPECT_EQ(std::string::npos, console.output.find("\x1B[1;61H"));
}

// A login given 101 minutes: from 100:00 to 99:59 on one screen, the line
// keeps no figure of the longer value, in digits and with /G alike.
TEST_F(CountdownTest, MinutesDroppingToTwoDigitsLeaveNoStrayFigure) {
  for (bool digital : {true, false}) {
    SCOPED_TRACE(digital);
    ManualClock clock;
    RecordingConsole console{&clock};
    Program p{console, clock, 1};
    p.settings.digital_counter = digital;
    p.run.minutes = 101;
    p.run.minutes_left = 100;
    p.countdown.seconds_left = 0;
    // 100:00, then the minute ends and 99:59 is shown.
    console.pause(3).key('x');
    waited = wait_key(p);
    std::vector<std::string> rows = top_rows(console.output, 20);
    if (digital) {
      EXPECT_EQ("Temps restant :  99:59  ", rows[19].substr(54, 24));
      EXPECT_NE(std::string::npos, console.output.find("100:00"));
    } else {
      EXPECT_EQ("99 Minute(s)  ", rows[0].substr(64, 14));
      EXPECT_NE(std::string::npos, console.output.find("100 Minute(s)"));
    }
  }
}

TEST_F(CountdownTest, GraphicBarShrinksByOneBlockAndIsRedrawnAfterTheLastSecond) {
  p.settings.digital_counter = 0;
  p.countdown.seconds_left = 3;
  p.run.minutes_left = 2;
  console.pause(6).key('x');
  waited = wait_key(p);
  std::vector<std::string> rows = top_rows(console.output);
  // 3, 2, 1, then 0 ends the minute; the first tick of the new minute draws
  // 59 seconds afresh and takes its own block away at once.
  EXPECT_EQ("59 Seconde(s)", rows[3].substr(64, 13));
  EXPECT_EQ("01 Minute(s)", rows[0].substr(64, 12));
  std::string seconds_line = rows[3].substr(1, 60);
  EXPECT_EQ(58u, count_of(seconds_line, "\xB0"));
  EXPECT_EQ('\xC4', rows[3][59]);
  EXPECT_EQ('\xB2', rows[0][1]);
  EXPECT_EQ('\xC4', rows[0][2]);
  // Drawn afresh at the first tick of the wait, after the tick that showed 1,
  // and at the first tick of the new minute.
  EXPECT_EQ(3u, count_of(console.output, "0   5    10"));
}

}  // namespace
}  // namespace kiz
