/*
 * Feeds byte strings to the question file decoder and checks what comes out: the encoding picked
 * for a whole text, lines turned into code page 437, whole texts turned into UTF-8, and lines read
 * from a stream. The early tests work on strings in memory, mostly from tables whose failing row
 * is named by the streamed text. The last test writes real files and reads them through one
 * stream, so its calls depend on the order in which they stand.
 */
#include "bank/question_text.h"

#include <gtest/gtest.h>

#include <string>

#include "core/console_testing.h"

namespace kiz {
namespace {

// Plain ASCII and the empty text count as code page 437, so kUtf8 needs either a mark or a valid
// multi-byte sequence. One invalid byte, even 5000 characters further on, takes UTF-8 away from
// the whole text.
TEST(QuestionTextTest, EncodingIsDecidedOnTheWholeText) {
  struct Case {
    const char* name;
    // The rows with nul bytes give their length, since a literal alone would end at its first nul.
    // An octal escape takes at most three digits, so \0003 is a nul followed by the digit 3.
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

// Files without valid UTF-8: the bytes of French letters, and where they
// stand, tell code page 437 from Latin-1.
TEST(QuestionTextTest, CodePage437OrLatin1) {
  // The same letter has two places: é is 0x82 in code page 437 and 0xE9 in Latin-1. Of the texts
  // judged not to be code page 437, those with bytes from 0x80 to 0x9F are expected as
  // Windows-1252, the others as Latin-1.
  struct Case {
    const char* name;
    std::string bytes;
    TextEncoding expected;
  } cases[] = {
      {"code page 437 French", ";;Caf\x82 \x85 No\x89l, \x8At\x82 ?\r\n", TextEncoding::kCp437},
      {"code page 437 mathematics", ";;\xE3r\xFD, \xE4 x, 3 \xE6m, \xE0 = 30\xF8\r\n",
       TextEncoding::kCp437},
      {"code page 437 mathematics beside its French",
       ";;Aire du cercle de rayon r : \xE3r\xFD, \xE0 pr\x82s\r\n", TextEncoding::kCp437},
      {"code page 437 box", "\xC9\xCD\xCD\xBB\r\n\xC8\xCD\xCD\xBC\r\n", TextEncoding::kCp437},
      {"code page 437 capital \x90 (undefined in Windows-1252)",
       ";;\x90t\xE9 \xE9t\xE9 \xE9t\xE9\r\n", TextEncoding::kCp437},
      {"Windows-1252 letters and typography",
       ";;R\xE9ponse \xE0 l\x92\xE9t\xE9\x85 \x93 c\x9Cur \x94 \x96 3 \x80\r\n",
       TextEncoding::kWindows1252},
      {"Latin-1 capitals", ";;\xC0 quelle date ? \xC9t\xE9\r\n#\xCEle\r\n", TextEncoding::kLatin1},
      {"ISO-8859-1", ";;Caf\xE9 cr\xE8me ? Gar\xE7on\r\n", TextEncoding::kLatin1},
      {"rare Windows-1252 characters outvote", ";;capitale\xE0\x9B\x9A\xDF\x93\x9E\r\n",
       TextEncoding::kCp437},
      {"a tie stays code page 437", ";;Caf\xE9 caf\x82\r\n", TextEncoding::kCp437},
      {"UTF-8 with one Latin-1 byte", ";;Caf\xC3\xA9 et th\xE9\r\n", TextEncoding::kCp437},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, detect_encoding(c.bytes)) << c.name;
}

// Code page 437 has à, è and ê but not their capitals, so these lose the accent and the line still
// counts as converted.
TEST(QuestionTextTest, CapitalsOutsideTheCodePageFold) {
  struct Case {
    const char* utf8;
    const char* cp437;
  } cases[] = {
      {"À Â", "A A"},
      {"È Ê Ë", "E E E"},
      {"Î Ï", "I I"},
      {"Ô", "O"},
      {"Ù Û", "U U"},
      {"É Ç", "\x90 \x80"},         // in the code page: themselves
      {"Ä Ö Ü", "\x8E \x99 \x9A"},  // likewise, never folded
  };
  for (const Case& c : cases) {
    LineText t = convert_line(c.utf8, TextEncoding::kUtf8);
    EXPECT_TRUE(t.ok()) << c.utf8;
    EXPECT_EQ(c.cp437, t.text) << c.utf8;
  }
  // Ÿ and the capitals of other languages are not French: refused.
  EXPECT_EQ(U'Ÿ', convert_line("Ÿ", TextEncoding::kUtf8).refused);
  EXPECT_EQ(U'Ł', convert_line("Ł", TextEncoding::kUtf8).refused);
}

TEST(QuestionTextTest, WholeTextsAsUtf8) {
  // Byte 0xE0 is α here, but à in the Windows-1252 text below.
  EXPECT_EQ("Caf\u00e9 \u00e0 \u03b1\r\n",
            text_as_utf8("Caf\x82 \x85 \xE0\r\n", TextEncoding::kCp437));
  EXPECT_EQ("\u00c0 l\u2019\u00e9t\u00e9\u2026 \u20ac \u0153",
            text_as_utf8("\xC0 l\x92\xE9t\xE9\x85 \x80 \x9C", TextEncoding::kWindows1252));
  // 0x85 gives three results in this test: à in code page 437, an ellipsis in Windows-1252 and the
  // control U+0085 in Latin-1.
  EXPECT_EQ("\u00e9\u0085", text_as_utf8("\xE9\x85", TextEncoding::kLatin1));
  EXPECT_EQ("é", text_as_utf8("\xEF\xBB\xBFé", TextEncoding::kUtf8));
}

TEST(QuestionTextTest, CodePage437LinesKeepTheirBytes) {
  std::string all;
  // Nul is left out by starting at 1, and the line feed because it would end the line. Control
  // bytes stay in: a code page 437 line passes them through, while the UTF-8 test below expects
  // 0x1A to be refused.
  for (int b = 1; b < 256; ++b)
    if (b != '\n') all.push_back(static_cast<char>(b));
  LineText t = convert_line(all, TextEncoding::kCp437);
  EXPECT_TRUE(t.ok());
  EXPECT_EQ(all, t.text);
}

TEST(QuestionTextTest, Utf8LinesBecomeCodePage437) {
  // A refused value of 0 means that the whole line was converted. One character may become several
  // bytes, as € becomes EUR and œ becomes oe, so lengths before and after conversion can't be
  // compared.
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
      {"À la plage", "A la plage", 0},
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
    // This holds for refused lines too: what was converted before the refusal has no control byte.
    // The loop variable must be unsigned, or bytes from 0x80 up could compare as negative numbers.
    for (unsigned char b : t.text) EXPECT_GE(b, 0x20) << c.utf8;
  }
  // The number is padded to four hexadecimal digits and grows to five when it needs them.
  EXPECT_EQ("U+0142", character_name(U'ł'));
  EXPECT_EQ("U+1F642", character_name(0x1F642));
}

// The line feed goes together with the run of CRs just before it; a CR elsewhere is text.
TEST(QuestionTextTest, LineEnds) {
  EXPECT_EQ("abc", without_line_end("abc\n"));
  EXPECT_EQ("abc", without_line_end("abc\r\n"));
  EXPECT_EQ("abc", without_line_end("abc\r\r\n"));
  EXPECT_EQ("a\rb", without_line_end("a\rb\n"));
  EXPECT_EQ("abc\r", without_line_end("abc\r"));  // no line end: all of it is the line
}

TEST(QuestionTextTest, ShownLinesOfBothEncodings) {
  ScratchDir dir;
  // The ten accented letters take two bytes each, so the line has 82 bytes in UTF-8 but 72 once
  // converted. It must come back whole, which shows that a limit of 74 isn't applied to the UTF-8
  // bytes.
  const std::string long_utf8 = ";;" + std::string(60, 'x') + "éèàçôïûÉüö";  // 72 characters
  write_file_bytes("U.QST", "\xEF\xBB\xBF~35\r\r\n" + long_utf8 + "\n#Cœur\r\n#é");
  auto u = TextStream::open("U.QST", TextStream::Mode::kRead);
  ASSERT_NE(nullptr, u);
  EXPECT_TRUE(is_utf8_file(*u));
  EXPECT_EQ("~35\n", read_shown_line(*u, true));  // the mark is no text
  EXPECT_EQ(";;" + std::string(60, 'x') + "\x82\x8A\x85\x87\x93\x8B\x96\x90\x81\x94\n",
            read_shown_line(*u, true));
  EXPECT_EQ("#Coeur\n", read_shown_line(*u, true));
  // The last line has no line feed, so none is added; the next read then reports the end with
  // nullopt.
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
  // A line that is too long is split, not cut: its 80 characters come as 74 without a line feed,
  // then 6 with it.
  EXPECT_EQ(std::string(74, 'y'), read_shown_line(*c, false));
  // Deciding the encoding did not move the stream.
  EXPECT_EQ(std::string(6, 'y') + "\n", read_shown_line(*c, false));
}

}  // namespace
}  // namespace kiz
