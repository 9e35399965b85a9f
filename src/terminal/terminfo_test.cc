/*
 * Checks the terminfo parsers against entries built byte by byte in memory, then against the
 * system's own database and a temporary one. Two builders supply the bytes: a short one with
 * booleans alone, and a full one with numbers, string offsets and a string table. Spoiled variants
 * of these entries must give false or an empty LineDrawing. The tput comparison is skipped where
 * tput or its xterm entry is lacking, and the lookup test changes TERMINFO for the process, then
 * restores it.
 */
#include "terminal/terminfo.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

namespace kiz {
namespace {

// A compiled entry: the header, the names, then one byte per boolean.
std::string entry(int magic, int booleans, int bce) {
  std::string names = "test|a test terminal";
  names.push_back('\0');
  std::string e;
  // Six 16-bit header fields, low byte first; the three zeros declare no numbers, no strings and
  // an empty table.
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
  // 29 booleans is the smallest count that includes index 28.
  EXPECT_TRUE(entry_has_back_colour_erase(entry(01036, 29, 1)));
  EXPECT_FALSE(entry_has_back_colour_erase(entry(0432, 30, 0)));
  EXPECT_FALSE(entry_has_back_colour_erase(entry(0432, 28, 1)));  // too few booleans
  EXPECT_FALSE(entry_has_back_colour_erase(entry(0433, 30, 1)));  // not an entry
  // The names take 21 bytes, so bce sits at 12 + 21 + 28 = 61. Cutting at 40 leaves a valid header
  // whose boolean is past the end.
  EXPECT_FALSE(entry_has_back_colour_erase(entry(0432, 30, 1).substr(0, 40)));
  EXPECT_FALSE(entry_has_back_colour_erase(""));
}

void put_number(std::string& e, int v, int width) {
  // Low byte first: 80 in four bytes is 50 00 00 00.
  for (int k = 0; k < width; ++k) e.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

// A compiled entry with string capabilities at their places; numbers of two
// bytes (0432) or four (01036), the names and booleans padded to an even size.
std::string entry_with_strings(int magic, int booleans, int numbers, int string_count,
                               const std::map<int, std::string>& strings) {
  std::string names = "test|a test";  // 12 bytes with its NUL: odd with 3 booleans
  names.push_back('\0');
  std::string table;
  std::string offsets;
  for (int i = 0; i < string_count; ++i) {
    auto it = strings.find(i);
    if (it == strings.end()) {
      // 0xFFFF marks an absent capability. The slot must still be written, since a string is found
      // by its position among the offsets.
      put_number(offsets, 0xFFFF, 2);
      continue;
    }
    put_number(offsets, static_cast<int>(table.size()), 2);
    table += it->second;
    table.push_back('\0');
  }
  std::string e;
  // The header comes first in the entry but is written after the table is built, because it holds
  // the table's size.
  for (int v : {magic, static_cast<int>(names.size()), booleans, numbers, string_count,
                static_cast<int>(table.size())})
    put_number(e, v, 2);
  e += names;
  e.append(static_cast<std::size_t>(booleans), '\0');
  if (e.size() % 2 != 0) e.push_back('\0');
  for (int i = 0; i < numbers; ++i) put_number(e, 80, magic == 01036 ? 4 : 2);
  return e + offsets + table;
}

TEST(TerminfoTest, LineDrawingIsReadFromItsFourStrings) {
  // The string at index 0 pushes smacs to offset 2, so a reader that ignored offsets would fail.
  // The padding after \x0E must be gone from the result.
  const std::map<int, std::string> vt100 = {
      {0, "\t"}, {25, "\x0E$<2>"}, {38, "\x0F"}, {146, "qqxxlk"}, {155, "\x1B(B\x1B)0"}};
  const LineDrawing want{"\x1B(B\x1B)0", "\x0E", "\x0F", "qqxxlk"};
  EXPECT_EQ(entry_line_drawing(entry_with_strings(0432, 3, 5, 200, vt100)), want);
  // Here names and booleans end at 28, already even, so no pad byte is added; seven four-byte
  // numbers put the offsets at 56.
  EXPECT_EQ(entry_line_drawing(entry_with_strings(01036, 4, 7, 160, vt100)), want);
  std::map<int, std::string> no_enable = vt100;
  no_enable.erase(155);
  EXPECT_EQ(entry_line_drawing(entry_with_strings(0432, 3, 5, 200, no_enable)).enable, "");
  EXPECT_TRUE(entry_line_drawing(entry_with_strings(0432, 3, 5, 200, no_enable)).usable());
  std::map<int, std::string> no_exit = vt100;
  no_exit.erase(38);
  // Without rmacs the whole set is dropped, including the strings that were found.
  EXPECT_EQ(entry_line_drawing(entry_with_strings(0432, 3, 5, 200, no_exit)), LineDrawing{});
  // Too few strings for acsc, a cut entry, not an entry at all.
  EXPECT_EQ(entry_line_drawing(entry_with_strings(0432, 3, 5, 100, vt100)), LineDrawing{});
  std::string whole = entry_with_strings(0432, 3, 5, 200, vt100);
  // The header still declares the full table, which now runs past the end, so all four strings are
  // refused, not just the last.
  EXPECT_EQ(entry_line_drawing(whole.substr(0, whole.size() - 4)), LineDrawing{});
  EXPECT_EQ(entry_line_drawing(entry(0432, 30, 1)), LineDrawing{});
  EXPECT_EQ(entry_line_drawing(""), LineDrawing{});
}

// The system's own entries, read as tput reads them.
TEST(TerminfoTest, LineDrawingAgreesWithTput) {
  if (std::system("tput -T xterm smacs >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "no tput, or no xterm entry (package ncurses-bin)";
  for (const char* term : {"xterm", "linux", "vt100", "screen"}) {
    auto tput = [&](const char* cap) {
      std::string out;
      std::string command = std::string("tput -T ") + term + " " + cap + " 2>/dev/null";
      if (FILE* p = popen(command.c_str(), "r")) {
        // An int, so that EOF stays distinct from a byte of value FF.
        int c;
        while ((c = std::fgetc(p)) != EOF) out.push_back(static_cast<char>(c));
        pclose(p);
      }
      return out;
    };
    // No output means that tput has no such entry or that it lacks acsc, leaving nothing to
    // compare.
    if (tput("acsc").empty()) continue;
    LineDrawing d = terminal_line_drawing(term);
    EXPECT_EQ(d.enter, tput("smacs")) << term;
    EXPECT_EQ(d.exit, tput("rmacs")) << term;
    EXPECT_EQ(d.pairs, tput("acsc")) << term;
    EXPECT_EQ(d.enable, tput("enacs")) << term;
  }
}

TEST(TerminfoTest, LooksTheTerminalUpUnderTerminfo) {
  char dir_template[] = "/tmp/kiz_terminfo_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  std::string dir = dir_template;
  mkdir((dir + "/k").c_str(), 0755);
  mkdir((dir + "/6b").c_str(), 0755);
  // The temporary stream closes at the end of the statement, so the bytes are on file before the
  // lookup. One entry goes under the letter and the other under the hex code, covering both
  // layouts.
  std::ofstream(dir + "/k/kbce") << entry(0432, 30, 1);
  std::ofstream(dir + "/6b/kplain") << entry(0432, 30, 0);
  const char* old = getenv("TERMINFO");
  // Copied because setenv may invalidate the pointer that getenv returned.
  std::string saved = old ? old : "";
  setenv("TERMINFO", dir.c_str(), 1);
  EXPECT_TRUE(terminal_has_back_colour_erase("kbce"));
  EXPECT_FALSE(terminal_has_back_colour_erase("kplain"));
  EXPECT_FALSE(terminal_has_back_colour_erase("kmissing-nowhere"));
  EXPECT_FALSE(terminal_has_back_colour_erase("../k/kbce"));
  EXPECT_FALSE(terminal_has_back_colour_erase(nullptr));
  // An unset variable is unset again, not left as an empty string.
  if (old)
    setenv("TERMINFO", saved.c_str(), 1);
  else
    unsetenv("TERMINFO");
  // Files go first, then their directories, as rmdir removes only empty ones.
  std::remove((dir + "/k/kbce").c_str());
  std::remove((dir + "/6b/kplain").c_str());
  rmdir((dir + "/k").c_str());
  rmdir((dir + "/6b").c_str());
  rmdir(dir.c_str());
}

}  // namespace
}  // namespace kiz
