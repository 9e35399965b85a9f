// The local calendar clock of the machine.
#pragma once

#include "terminal/console.h"

namespace kiz {

class SystemClock : public Clock {
 public:
  std::tm local_time() override;
  int millis_to_next_second() override;
};

}  // namespace kiz
