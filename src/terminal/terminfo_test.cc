/*
 * Checks the parser on entries built in memory and the lookup on files in a scratch directory. The
 * same builder supplies the bytes for both, and the lookup test points TERMINFO at its directory,
 * then restores the variable.
 */
#include "terminal/terminfo.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace kiz {
namespace {

// A compiled entry: the header, the names, then one byte per boolean.
std::string entry(int magic, int booleans, int bce) {
  std::string names = "test|a test terminal";
  names.push_back('\0');
  std::string e;
  // Six 16-bit numbers, low byte first, make the 12-byte header; the parser reads only the first
  // three, so the rest stay zero.
  for (int v : {magic, static_cast<int>(names.size()), booleans, 0, 0, 0}) {
    e.push_back(static_cast<char>(v & 0xFF));
    e.push_back(static_cast<char>(v >> 8));
  }
  e += names;
  for (int i = 0; i < booleans; ++i) e.push_back(static_cast<char>(i == 28 ? bce : 0));
  return e;
}

TEST(TerminfoTest, BackColourEraseIsTheTwentyNinthBoolean) {
  EXPECT_TRUE(entry_has_back_colour_erase(entry(0432, 30, 1)));
  // 29 is the smallest count that still covers index 28.
  EXPECT_TRUE(entry_has_back_colour_erase(entry(01036, 29, 1)));
  EXPECT_FALSE(entry_has_back_colour_erase(entry(0432, 30, 0)));
  EXPECT_FALSE(entry_has_back_colour_erase(entry(0432, 28, 1)));  // too few booleans
  EXPECT_FALSE(entry_has_back_colour_erase(entry(0433, 30, 1)));  // not an entry
  // The flag is at 12 + 21 + 28 = 61, so 40 bytes end among the booleans before it.
  EXPECT_FALSE(entry_has_back_colour_erase(entry(0432, 30, 1).substr(0, 40)));
  EXPECT_FALSE(entry_has_back_colour_erase(""));
}

TEST(TerminfoTest, LooksTheTerminalUpUnderTerminfo) {
  char dir_template[] = "/tmp/kiz_terminfo_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  std::string dir = dir_template;
  mkdir((dir + "/k").c_str(), 0755);
  mkdir((dir + "/6b").c_str(), 0755);
  std::ofstream(dir + "/k/kbce") << entry(0432, 30, 1);
  // 'k' is 0x6b, so this entry exercises the hexadecimal directory.
  std::ofstream(dir + "/6b/kplain") << entry(0432, 30, 0);
  const char* old = getenv("TERMINFO");
  // Copied before setenv, which may invalidate the pointer from getenv.
  std::string saved = old ? old : "";
  setenv("TERMINFO", dir.c_str(), 1);
  EXPECT_TRUE(terminal_has_back_colour_erase("kbce"));
  EXPECT_FALSE(terminal_has_back_colour_erase("kplain"));
  EXPECT_FALSE(terminal_has_back_colour_erase("kmissing-nowhere"));
  EXPECT_FALSE(terminal_has_back_colour_erase("../k/kbce"));
  EXPECT_FALSE(terminal_has_back_colour_erase(nullptr));
  if (old)
    setenv("TERMINFO", saved.c_str(), 1);
  else
    unsetenv("TERMINFO");
  // Files go first, since rmdir removes only empty directories.
  std::remove((dir + "/k/kbce").c_str());
  std::remove((dir + "/6b/kplain").c_str());
  rmdir((dir + "/k").c_str());
  rmdir((dir + "/6b").c_str());
  rmdir(dir.c_str());
}

}  // namespace
}  // namespace kiz
