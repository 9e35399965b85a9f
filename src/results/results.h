// The results screen that ends every test.
#pragma once

#include <sys/types.h>

#include <functional>

#include "core/program.h"

namespace kiz {

// How a test run ends.
enum class TestEnd {
  kConfirmed,  // the candidate pressed Ctrl+Enter at the end prompt
  kTimeUp,     // the countdown ran out
};

// What became of the score once the verdict was shown; the farewell follows
// either way.
enum class ResultsEnd {
  kDone,            // recorded when asked
  kScoreNotStored,  // the entry could not be written: the old table was shown
};

// The verdict and the score, the best-scores table of a passed test, the
// last key and the farewell; the answer file is gone when it returns. A test
// that timed out says so first and waits for a key. record_run, when given,
// adds the run's line to the results journal right after the name entry (or
// the verdict when no name is asked) and gives the offset where it begins;
// a -1 from it (no line added) is told in one line.
ResultsEnd show_results(Program& p, TestEnd end,
                        const std::function<off_t()>& record_run = nullptr);

}  // namespace kiz
