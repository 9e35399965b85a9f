// The countdown and the key wait of the test screens.
#pragma once

#include "shell/program.h"

namespace kiz {

// Waits for a key into p.run.last_key while the countdown runs; in summary
// mode makes one pass and returns. On time-out goes to the results screen.
//
// Between passes it sleeps in the console until a key comes or the clock's
// seconds field turns, so an idle screen wakes about once a second.
void wait_key(Program& p);

}  // namespace kiz
