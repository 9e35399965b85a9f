// Numbers in the command line and in every file are read the way the C
// library's string-to-integer conversion reads them: leading white space
// skipped, an optional sign, the digits up to the first other character, 0
// when there are none.
#pragma once

#include <cstdint>
#include <string_view>

namespace kiz {

// A value too large for the type saturates instead of wrapping, so that an
// absurd /P65636 is refused like /P101 rather than read as 100.
int32_t parse_decimal32(std::string_view text);
int16_t parse_decimal16(std::string_view text);

}  // namespace kiz
