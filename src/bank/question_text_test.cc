#include "bank/question_text.h"

#include <gtest/gtest.h>

#include <string>

#include "core/console_testing.h"

namespace kiz {
namespace {

TEST(QuestionTextTest, EncodingIsDecidedOnTheWholeText) {
  struct Case {
    const char* name;
    std::string bytes;
    TextEncoding expected;
  } cases[] = {
      {"empty", "", TextEncoding::kCp437},
      {"ASCII only", "~35\r\n;;Q\r\n", TextEncoding::kCp437},
      {"code page 437 letters", ";;Caf\x82\r\n", TextEncoding::kCp437},
      {"UTF-8 letters", ";;Café\n", TextEncoding::kUtf8},
      {"four-byte sequence", ";;\xF0\x9F\x99\x82\n", TextEncoding::kUtf8},
      {"byte-order mark on ASCII", "\xEF\xBB\xBF~35\n", TextEncoding::kUtf8},
      {"byte-order mark alone", "\xEF\xBB\xBF", TextEncoding::kUtf8},
      {"UTF-8, then a stray byte far on", ";;Café\n" + std::string(5000, 'x') + "\xE9",
       TextEncoding::kCp437},
      {"a stray byte after a Ctrl+Z is no text", ";;Café\n\x1A\xE9", TextEncoding::kUtf8},
      {"overlong form", ";;\xC0\xAF\n", TextEncoding::kCp437},
      {"surrogate", ";;\xED\xA0\x80\n", TextEncoding::kCp437},
      {"cut sequence at the end", ";;Caf\xC3", TextEncoding::kCp437},
      {"UTF-16 LE with its mark", std::string("\xFF\xFE~\0003\0", 6), TextEncoding::kUtf16},
      {"UTF-16 BE with its mark", std::string("\xFE\xFF\0~\0003", 6), TextEncoding::kUtf16},
      {"UTF-16 LE without a mark", std::string("~\0003\0005\0", 6), TextEncoding::kUtf16},
      {"UTF-16 mark alone", "\xFF\xFE", TextEncoding::kUtf16},
      // Code page 437 bytes 0xFF 0xFE followed by more of the same kind.
      {"FF FE as code page 437", "\xFF\xFE\xFD\xFC\xFB\xFA", TextEncoding::kCp437},
      {"a few nul bytes", std::string("\0\0~35\0\r\n\0", 8), TextEncoding::kCp437},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, detect_encoding(c.bytes)) << c.name;
}

TEST(QuestionTextTest, CodePage437LinesKeepTheirBytes) {
  std::string all;
  for (int b = 1; b < 256; ++b)
    if (b != '\n') all.push_back(static_cast<char>(b));
  LineText t = convert_line(all, TextEncoding::kCp437);
  EXPECT_TRUE(t.ok());
  EXPECT_EQ(all, t.text);
}

TEST(QuestionTextTest, Utf8LinesBecomeCodePage437) {
  struct Case {
    std::string utf8;
    std::string cp437;
    char32_t refused;
  } cases[] = {
      {"Vénus, Cœur, 3 € «à» — l’été…", "V\x82nus, Coeur, 3 EUR \xAE\x85\xAF - l'\x82t\x82...", 0},
      {"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥ƒáíóúñÑªº¿¬½¼¡",
       "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F\x90\x91\x92\x93\x94\x95"
       "\x96\x97\x98\x99\x9A\x9B\x9C\x9D\x9F\xA0\xA1\xA2\xA3\xA4\xA5\xA6\xA7\xA8\xAA\xAB\xAC\xAD",
       0},
      {"┌─┐ ░ αß π ≥ ° ² ⌂", "\xDA\xC4\xBF \xB0 \xE0\xE1 \xE3 \xF2 \xF8 \xFD \x7F", 0},
      {"a\u00a0b\u202fc\u2009d\u2007e\u200af\tg", "a b c d e f g", 0},
      {"À la plage", "", U'À'},
      {"x ł", "x ", U'ł'},
      {"x ☺", "x ", U'☺'},  // the picture of byte 1
      {"x →", "x ", U'→'},  // the picture of byte 26
      {"x \x1A", "x ", 0x1A},
      {"x \x7F", "x ", 0x7F},
      {"x \u0085", "x ", 0x85},  // a C1 control
      {"x \xEF\xBB\xBF", "x ", 0xFEFF},
  };
  for (const auto& c : cases) {
    LineText t = convert_line(c.utf8, TextEncoding::kUtf8);
    EXPECT_EQ(c.refused, t.refused) << c.utf8;
    if (t.ok()) {
      EXPECT_EQ(c.cp437, t.text) << c.utf8;
    }
    for (unsigned char b : t.text) EXPECT_GE(b, 0x20) << c.utf8;
  }
  EXPECT_EQ("U+0142", character_name(U'ł'));
  EXPECT_EQ("U+1F642", character_name(0x1F642));
}

TEST(QuestionTextTest, LineEnds) {
  EXPECT_EQ("abc", without_line_end("abc\n"));
  EXPECT_EQ("abc", without_line_end("abc\r\n"));
  EXPECT_EQ("abc", without_line_end("abc\r\r\n"));
  EXPECT_EQ("a\rb", without_line_end("a\rb\n"));
  EXPECT_EQ("abc\r", without_line_end("abc\r"));  // no line end: all of it is the line
}

TEST(QuestionTextTest, ShownLinesOfBothEncodings) {
  ScratchDir dir;
  const std::string long_utf8 = ";;" + std::string(60, 'x') + "éèàçôïûÉüö";  // 72 characters
  write_file_bytes("U.QST", "\xEF\xBB\xBF~35\r\r\n" + long_utf8 + "\n#Cœur\r\n#é");
  auto u = TextStream::open("U.QST", TextStream::Mode::kRead);
  ASSERT_NE(nullptr, u);
  EXPECT_TRUE(is_utf8_file(*u));
  EXPECT_EQ("~35\n", read_shown_line(*u, true));  // the mark is no text
  EXPECT_EQ(";;" + std::string(60, 'x') + "\x82\x8A\x85\x87\x93\x8B\x96\x90\x81\x94\n",
            read_shown_line(*u, true));
  EXPECT_EQ("#Coeur\n", read_shown_line(*u, true));
  EXPECT_EQ("#\x82", read_shown_line(*u, true));
  EXPECT_EQ(std::nullopt, read_shown_line(*u, true));

  // A code page 437 line is read as it always was, at most 74 characters,
  // only the CRs before its line feed dropped.
  write_file_bytes("C.QST", "~35\r\r\n;;Caf\x82\r\n" + std::string(80, 'y') + "\n");
  auto c = TextStream::open("C.QST", TextStream::Mode::kRead);
  ASSERT_NE(nullptr, c);
  EXPECT_FALSE(is_utf8_file(*c));
  EXPECT_EQ("~35\n", read_shown_line(*c, false));
  EXPECT_EQ(";;Caf\x82\n", read_shown_line(*c, false));
  EXPECT_EQ(std::string(74, 'y'), read_shown_line(*c, false));
  // Deciding the encoding did not move the stream.
  EXPECT_EQ(std::string(6, 'y') + "\n", read_shown_line(*c, false));
}

}  // namespace
}  // namespace kiz
