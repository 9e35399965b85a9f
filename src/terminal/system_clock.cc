#include "terminal/system_clock.h"

#include <time.h>

namespace kiz {

std::tm SystemClock::local_time() {
  // The same clock as the wait below: time() reads a coarse copy that turns
  // a few milliseconds after it, so a wait ended just past the turn would
  // still see the old second, and the countdown would lose that tick.
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  time_t now = ts.tv_sec;
  std::tm tm{};
  ::localtime_r(&now, &tm);
  return tm;
}

int SystemClock::millis_to_next_second() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  // One millisecond more so that the wait ends after the second has turned.
  return static_cast<int>(1000 - ts.tv_nsec / 1000000) + 1;
}

}  // namespace kiz
