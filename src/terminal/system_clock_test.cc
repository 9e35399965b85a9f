#include "terminal/system_clock.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <time.h>

namespace kiz {
namespace {

// The countdown sleeps until the second turns and then reads the seconds
// field: right after the turn the field must already show the new second,
// or that tick is lost.
TEST(SystemClockTest, SecondsFieldHasTurnedWhenTheWaitEnds) {
  SystemClock clock;
  timespec before{};
  ::clock_gettime(CLOCK_REALTIME, &before);
  ::poll(nullptr, 0, clock.millis_to_next_second());
  EXPECT_NE(clock.local_time().tm_sec, static_cast<int>(before.tv_sec % 60));
}

}  // namespace
}  // namespace kiz
