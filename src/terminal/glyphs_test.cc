/*
 * Checks the encoder's exact output for program bytes and for text, each mostly through a helper
 * that makes a fresh encoder. Tests of state kept between calls drive one encoder by hand instead,
 * and the code page table is compared with iconv.
 */
#include "terminal/glyphs.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "terminal/console.h"

namespace kiz {
namespace {

// Without the final settle, an ESC at the end of the input would stay held and be missing from the
// result.
std::string program_bytes(std::string_view bytes) {
  GlyphEncoder e;
  std::string out;
  e.program(bytes, out);
  e.settle(out);
  return out;
}

std::string text_bytes(std::string_view bytes) {
  GlyphEncoder e;
  std::string out;
  e.text(bytes, out);
  return out;
}

// glibc's own table of the code page, as an independent check of ours.
std::string iconv_from_ibm437(unsigned char byte) {
  iconv_t cd = iconv_open("UTF-8", "IBM437");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "no iconv";
  char in[1] = {static_cast<char>(byte)};
  char out[8];
  char* inp = in;
  char* outp = out;
  std::size_t in_left = 1, out_left = sizeof out;
  std::size_t r = iconv(cd, &inp, &in_left, &outp, &out_left);
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return "unmapped";
  // iconv has moved outp past the last byte it wrote, so the two pointers bound the result.
  return std::string(out, outp);
}

// Only the upper half is compared, since iconv maps the bytes below 0x20 to control characters,
// not to their graphics.
TEST(GlyphsTest, UpperHalfAgreesWithIconv) {
  for (int b = 0x80; b <= 0xFF; ++b) {
    std::string ours;
    append_glyph(static_cast<unsigned char>(b), ours);
    EXPECT_EQ(ours, iconv_from_ibm437(static_cast<unsigned char>(b))) << "byte " << b;
  }
}

TEST(GlyphsTest, LowBytesAreTheirGraphics) {
  EXPECT_EQ(program_bytes("\x10\x11\x19\x7F"), "►◄↓⌂");
  EXPECT_EQ(program_bytes("\x1B\xC4\xC4\xD9"), "←──┘");  // the tutorial's arrow head
  EXPECT_EQ(program_bytes("\x1B"), "←");
  EXPECT_EQ(program_bytes("\x01\x08\x09\x0C"), "☺◘○♀");
}

TEST(GlyphsTest, ProgramControlsPassThrough) {
  EXPECT_EQ(program_bytes("\x1B[0;40;37m\x1B[2J\x1B[5;1H\xDA\r\n\a"),
            "\x1B[0;40;37m\x1B[2J\x1B[5;1H┌\r\n\a");
}

// There is no settle here: the H alone must release the whole sequence, gathered over three calls.
TEST(GlyphsTest, SequenceSplitAcrossWritesStaysASequence) {
  GlyphEncoder e;
  std::string out;
  e.program("ab\x1B", out);
  e.program("[1", out);
  e.program(";5H\x82", out);
  EXPECT_EQ(out, "ab\x1B[1;5Hé");
}

TEST(GlyphsTest, BrokenSequenceShowsAsGlyphs) {
  EXPECT_EQ(program_bytes("\x1B[1\x82"), "←[1é");
  // Forty digits overrun the limit on held bytes, so the ESC becomes an arrow. That arrow takes
  // three bytes in UTF-8, and with the '[' makes the four compared.
  EXPECT_EQ(program_bytes("\x1B[" + std::string(40, '1') + "H").substr(0, 4), "←[");
}

TEST(GlyphsTest, FileTextNeverActsAsAControl) {
  const std::string hostile = "\x1B]52;c;aGk=\x07\x1B[2J\r\x1B[0;0H ok\n";
  std::string shown = text_bytes(hostile);
  EXPECT_EQ(shown, "←]52;c;aGk=•←[2J♪←[0;0H ok\n");
  // The bytes of a multi-byte UTF-8 character are all 0x80 or above, so the glyphs pass this check
  // and only a raw control would fail it.
  for (unsigned char c : shown) EXPECT_TRUE(c >= 0x20 || c == '\n') << int(c);
  EXPECT_EQ(text_as_bytes(hostile), "?]52;c;aGk=??[2J??[0;0H ok\n");
}

// A tab of a code page 437 line is a blank, as that of a UTF-8 line became.
TEST(GlyphsTest, TabInTextIsABlank) {
  EXPECT_EQ(text_bytes("a\tb"), "a b");
  EXPECT_EQ(text_as_bytes("a\tb"), "a b");
  EXPECT_EQ(program_bytes("\t"), "○");  // the program's own bytes keep their glyph
}

// The held ESC must come out as a glyph before the text is added; otherwise the two calls would
// join into a clear-screen sequence.
TEST(GlyphsTest, TextDoesNotCompleteAHeldProgramEscape) {
  GlyphEncoder e;
  std::string out;
  e.program("\x1B", out);
  e.text("[2J", out);
  EXPECT_EQ(out, "←[2J");
}

}  // namespace
}  // namespace kiz
