#include "files/check.h"

#include <gtest/gtest.h>

#include <memory>

#include "files/files.h"
#include "files/files_testing.h"

namespace kiz {
namespace {

#if defined(KIZ_CHECKS) && KIZ_CHECKS

TEST(CheckDeathTest, ABrokenRuleStopsTheProgramAndSaysWhere) {
  int held = 2;
  KIZ_CHECK(held == 2);
  EXPECT_DEATH(KIZ_CHECK(held == 3),
               "check_test.cc:[0-9]+: the program's own rule is broken: held == 3");
}

// The doomed-files slot of a Replacement holds one path: a second one begun
// while the first is neither committed nor discarded stops the program.
TEST(CheckDeathTest, TwoReplacementsAtOnceStopTheProgram) {
  ScratchDir dir;
  std::unique_ptr<Replacement> first = Replacement::begin("A.INX");
  ASSERT_TRUE(first);
  EXPECT_DEATH(Replacement::begin("B.INX"), "file_doomed");
  ASSERT_EQ(0, first->commit("a"));
  EXPECT_TRUE(Replacement::begin("B.INX"));  // one after the other is the rule
}

#endif

}  // namespace
}  // namespace kiz
