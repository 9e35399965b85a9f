/*
 * Runs utf8_output over a table of locale names and character sets given as plain strings, so the
 * outcome does not depend on which locales the machine running the test has installed.
 */
#include "terminal/charset.h"

#include <gtest/gtest.h>

namespace kiz {
namespace {

TEST(CharsetTest, Cp437BytesOnlyWhereALoadedLocaleNamesAnotherCharacterSet) {
  struct Case {
    const char* loaded;
    const char* codeset;
    bool utf8;
  } cases[] = {
      {"fr_FR.UTF-8", "UTF-8", true},    {"C.UTF-8", "UTF-8", true},
      {nullptr, nullptr, true},       // LANG=fr_FR.UTF-8 on a host without it
      {"C", "ANSI_X3.4-1968", true},  // env -i, su -, LANG=C
      {"POSIX", "ANSI_X3.4-1968", true}, {"fr_FR.ISO-8859-1", "ISO-8859-1", false},
      {"fr_FR", "ISO-8859-1", false},    {"fr_FR@euro", "ISO-8859-15", false},
      {"ru_RU.KOI8-R", "KOI8-R", false},
  };
  // A null name is swapped for a word before it is streamed, as a null C string must not be.
  for (const Case& c : cases)
    EXPECT_EQ(utf8_output(c.loaded, c.codeset), c.utf8) << (c.loaded ? c.loaded : "(none)");
}

}  // namespace
}  // namespace kiz
