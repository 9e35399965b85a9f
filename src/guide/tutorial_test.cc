#include "guide/tutorial.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/console_testing.h"
#include "guide/tutorial_testing.h"
#include "terminal/console.h"
#include "terminal/cp437.h"

namespace kiz {
namespace {

TEST_F(TutorialTest, WholeScriptWithTheDigitalCounter) {
  press(right_keys());
  run_tutorial(p);
  EXPECT_TRUE(console.script_done());
  EXPECT_EQ("", console.output);  // nothing after the last key
  EXPECT_EQ(0, console.size_checked_at);
  check_steps({5, 1, 19, 60});
  EXPECT_EQ(5, p.settings.frame.top);
  EXPECT_EQ(1, p.settings.frame.left);
  EXPECT_EQ(19, p.settings.frame.bottom);
  EXPECT_EQ(80, p.settings.frame.right);
}

// Moved frame and other colours: the relative places follow the frame, the
// fixed ones stay put.
TEST_F(TutorialTest, PlacesFollowAnotherFrame) {
  p.settings.frame = {7, 3, 18, 78};
  p.settings.text_colour = 33;
  p.settings.background_colour = 44;
  press(right_keys());
  run_tutorial(p);
  check_steps({7, 3, 18, 58, 33, 44});
  EXPECT_EQ(7, p.settings.frame.top);
  EXPECT_EQ(78, p.settings.frame.right);
}

TEST_F(TutorialTest, EscapeOnTheNoticeSkipsTheScript) {
  p.settings.digital_counter = 0;
  p.settings.frame = {6, 1, 20, 80};
  console.key(kKeyEscape).key(kKeyEnter);
  run_tutorial(p);
  ASSERT_EQ(1u, console.chunks.size());
  EXPECT_EQ(Picture({5, 1, 19, 60}).step0(), console.chunks[0]);
  EXPECT_EQ("", console.output);
  EXPECT_FALSE(console.script_done());  // the Enter was never read
  EXPECT_EQ(6, p.settings.frame.top);
  EXPECT_EQ(20, p.settings.frame.bottom);
  EXPECT_EQ(80, p.settings.frame.right);
}

TEST_F(TutorialTest, AnyOtherKeyOnTheNoticeStartsTheScript) {
  for (int key : {kKeyEnter, static_cast<int>('q'), kKeyExtended}) {
    StepConsole c{&clock};
    Program q{c, clock, 1};
    c.key(key);
    if (key == kKeyExtended) c.key(72);  // an arrow: its scan code goes with it
    c.key(kKeyEnter);                    // leaves step 1
    EXPECT_THROW(run_tutorial(q), InputEnded);
    std::vector<std::string> got = c.chunks;
    if (key == kKeyExtended) {
      ASSERT_EQ("", got.at(1));
      got.erase(got.begin() + 1);
    }
    ASSERT_EQ(3u, got.size()) << key;
    EXPECT_EQ(0u, got[1].find("\x1B[0;40;37m\x1B[2J")) << key;
    EXPECT_NE(std::string::npos, got[1].find("L'écran suivant simule"_cp)) << key;
    EXPECT_EQ(Picture({5, 1, 19, 60}).step2(), got[2]) << key;
  }
}

TEST_F(TutorialTest, FrameIsRestoredWhenInputEndsMidScript) {
  p.settings.digital_counter = 0;
  p.settings.frame = {6, 2, 20, 79};
  press({kKeyEnter, kKeyEnter});
  EXPECT_THROW(run_tutorial(p), InputEnded);
  EXPECT_EQ(6, p.settings.frame.top);
  EXPECT_EQ(2, p.settings.frame.left);
  EXPECT_EQ(20, p.settings.frame.bottom);
  EXPECT_EQ(79, p.settings.frame.right);
}

// Wrong keys slipped in before a step's right key: step 2 draws itself
// again, every other step draws nothing, and the script goes on unchanged.
TEST_F(TutorialTest, RefusedKeys) {
  std::vector<std::string> clean;
  {
    StepConsole c{&clock};
    Program q{c, clock, 1};
    for (int k : right_keys()) c.key(k);
    run_tutorial(q);
    clean = c.chunks;
  }
  struct Case {
    int step;
    std::vector<int> wrong;
  };
  const Case cases[] = {
      {2, {'x', kKeyEscape}},
      {2, {kKeyExtended, 13}},  // an extended key whose scan code is 13
      {5, {'x', kKeyEscape, 'D'}},
      {9, {kKeyEnter, 'B', kKeyEscape, kKeyExtended, 'D'}},
      {10, {kKeyEnter, 'D', 'd'}},
      {12, {kKeyEnter, 'x'}},
      {13, {kKeyEnter, 'E'}},
      {16, {'1', kKeyEscape}},
  };
  for (const Case& test : cases) {
    StepConsole c{&clock};
    Program q{c, clock, 1};
    std::vector<int> keys = right_keys();
    keys.insert(keys.begin() + test.step, test.wrong.begin(), test.wrong.end());
    for (int k : keys) c.key(k);
    run_tutorial(q);
    EXPECT_TRUE(c.script_done()) << test.step;
    std::vector<std::string> want(clean.begin(), clean.begin() + test.step + 1);
    for (std::size_t i = 0; i < test.wrong.size(); ++i) {
      if (test.wrong[i] == kKeyExtended) {
        want.push_back("");  // its scan code is read at once, nothing drawn
        ++i;
      }
      want.push_back(test.step == 2 ? clean[2] : "");
    }
    want.insert(want.end(), clean.begin() + test.step + 1, clean.end());
    EXPECT_EQ(want, c.chunks) << test.step;
  }
}

}  // namespace
}  // namespace kiz
