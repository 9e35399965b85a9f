/*
 * Holds both parsers to one table of texts, covering white space, signs, stray characters and the
 * limits of each width.
 */
#include "files/decimal.h"

#include <gtest/gtest.h>

#include <string>

namespace kiz {
namespace {

TEST(DecimalTest, ReadsLikeTheStringToIntegerConversion) {
  // Each text has a result per width, since they part at the limits: "32768" saturates in 16 bits
  // and is exact in 32. The 400 nines would overflow even 64 bits if every digit were added.
  struct {
    std::string text;
    int16_t as16;
    int32_t as32;
  } cases[] = {
      {"42", 42, 42},
      {"  \t42", 42, 42},
      {"+7", 7, 7},
      {"-35", -35, -35},
      {"90abc", 90, 90},
      {"12 34", 12, 12},
      {"", 0, 0},
      {"abc", 0, 0},
      {"-", 0, 0},
      {"+-3", 0, 0},
      {"- 3", 0, 0},
      {"0035", 35, 35},
      {"32767", 32767, 32767},
      {"32768", 32767, 32768},
      {"-32768", -32768, -32768},
      {"-32769", -32768, -32769},
      {"65636", 32767, 65636},
      {"2147483648", 32767, 2147483647},
      {"-2147483648", -32768, -2147483647 - 1},
      {"-99999999999999999999", -32768, -2147483647 - 1},
      {std::string(400, '9'), 32767, 2147483647},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.as16, parse_decimal16(c.text)) << '"' << c.text << '"';
    EXPECT_EQ(c.as32, parse_decimal32(c.text)) << '"' << c.text << '"';
  }
}

TEST(DecimalTest, StopsAtTheEndOfTheView) {
  // The view ends in the middle of the digits with no terminator, so reading on would give 123456,
  // saturated to 32767.
  std::string_view digits("123456", 3);
  EXPECT_EQ(123, parse_decimal16(digits));
}

}  // namespace
}  // namespace kiz
