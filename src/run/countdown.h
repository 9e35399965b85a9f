// The countdown and the key wait of the test screens.
#pragma once

#include "shell/program.h"

namespace kiz {

// Waits for a key into p.run.last_key while the countdown runs; in summary
// mode makes one pass and returns. On time-out goes to the results screen.
void wait_key(Program& p);

}  // namespace kiz
