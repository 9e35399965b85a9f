#include "core/settings.h"

#include <gtest/gtest.h>

#include "core/console_testing.h"

namespace kiz {
namespace {

TEST(ApplyOptionTest, RefusesWhatIsNotAnOption) {
  for (const char* argument : {"", "/", "P90", "/A", "/E", "/U", "/X", "/I", "/O", "/Q", "/`"}) {
    Settings s;
    EXPECT_FALSE(apply_option(s, argument)) << argument;
    EXPECT_EQ(describe(Settings{}), describe(s)) << argument;
  }
}

}  // namespace
}  // namespace kiz
