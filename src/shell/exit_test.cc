/*
 * Checks answer_file_name() at the ends of the uint16_t range and around base 9 carries: 80 is 8 *
 * 9 + 8 and gives 88, 81 gives 100.
 */
#include "shell/exit.h"

#include <gtest/gtest.h>

#include <cstdint>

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

}  // namespace
}  // namespace kiz
