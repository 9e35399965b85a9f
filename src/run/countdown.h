// The countdown and the key wait of the test screens.
#pragma once

#include <optional>

#include "core/program.h"

namespace kiz {

// What a summary pass of wait_key gives back: it reads no key.
inline constexpr int kNoKey = 0;

// Waits for a key while the countdown runs and returns it; in summary mode
// makes one pass and returns kNoKey. Nullopt when the time is up: the
// countdown has drawn its last and the test is over.
//
// Between passes it sleeps in the console until a key comes or the clock's
// seconds field turns, so an idle screen wakes about once a second.
[[nodiscard]] std::optional<int> wait_key(Program& p);

}  // namespace kiz
