#include "core/exit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/console_testing.h"

namespace kiz {
namespace {

TEST(AnswerFileNameTest, ProcessNumberInBaseNine) {
  struct {
    uint16_t number;
    const char* name;
  } cases[] = {
      {0, "0.ASW"},    {8, "8.ASW"},         {9, "10.ASW"},        {80, "88.ASW"},
      {81, "100.ASW"}, {12345, "17836.ASW"}, {59048, "88888.ASW"}, {65535, "108806.ASW"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.name, answer_file_name(c.number)) << c.number;
}

// The status of a run reaches main whether the run returns it or ends from
// inside; either way the answer file is gone and the console flushed.
TEST(ExitStatusTest, ReturnedOrThrownTheStatusComesOut) {
  struct Case {
    const char* what;
    int (*body)(Program&);
    int status;
  } cases[] = {
      {"returned", [](Program& p) { return finish_process(p, 3); }, 3},
      {"left", [](Program& p) { return leave_program(p, false, 4); }, 4},
      {"thrown", [](Program& p) -> int { end_process(p, 5); }, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    ManualClock clock;
    RecordingConsole console(&clock);
    Program p(console, clock, 1);
    p.files.answer_name = "1.ASW";
    write_file_bytes("1.ASW", "A \n");
    p.files.answer_created = true;
    RunResult r = run_ending(p, [&] { return c.body(p); });
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ("<missing>", read_file_bytes("1.ASW"));
    EXPECT_EQ(1, console.flushes);
  }
}

}  // namespace
}  // namespace kiz
