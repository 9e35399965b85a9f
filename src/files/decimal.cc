/*
 * Reads decimal text into 32 or 16 bits through one 64-bit parser that clamps to the limits it is
 * given.
 */
#include "files/decimal.h"

#include <cstdint>
#include <limits>

namespace kiz {

namespace {

int64_t parse_saturated(std::string_view text, int64_t low, int64_t high) {
  std::size_t i = 0;
  auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (i < text.size() && space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Once past high the value stops growing while the digits are still consumed, so 64 bits never
    // overflow. For 16 bits "-32768" goes from 3276 to 32768, and only the negated value is
    // compared with low.
    if (value <= high) value = value * 10 + (text[i] - '0');
  }
  if (negative) value = -value;
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

}  // namespace

int32_t parse_decimal32(std::string_view text) {
  return static_cast<int32_t>(parse_saturated(text, std::numeric_limits<int32_t>::min(),
                                              std::numeric_limits<int32_t>::max()));
}

int16_t parse_decimal16(std::string_view text) {
  return static_cast<int16_t>(parse_saturated(text, std::numeric_limits<int16_t>::min(),
                                              std::numeric_limits<int16_t>::max()));
}

}  // namespace kiz
