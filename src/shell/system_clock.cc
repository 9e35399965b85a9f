#include "shell/system_clock.h"

#include <time.h>

namespace kiz {

std::tm SystemClock::local_time() {
  time_t now = ::time(nullptr);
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
