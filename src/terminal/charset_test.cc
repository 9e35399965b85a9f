#include "terminal/charset.h"

#include <gtest/gtest.h>

#include <string>

#include "terminal/cp437.h"

namespace kiz {
namespace {

TEST(CharsetTest, Utf8UnlessALoadedLocaleNamesAnotherCharacterSet) {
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
  for (const Case& c : cases)
    EXPECT_EQ(utf8_output(c.loaded, c.codeset), c.utf8) << (c.loaded ? c.loaded : "(none)");
}

// xterm's line drawing: the VT100 set as G0, every piece under its own name.
const LineDrawing kXterm{"", "\x1B(0", "\x1B(B",
                         "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~"};

std::string shown(const Charset& charset, unsigned char cp437) {
  GlyphState state;
  std::string out;
  charset.put(cp437, state, out);
  charset.close(state, out);
  return out;
}

// Every byte of the code page that the screens write, on a Latin-1 terminal
// with line drawing, on one without, and in plain ASCII.
TEST(CharsetTest, EveryByteTheScreensUseGoesOutInTheTerminalsOwnCharacters) {
  const Charset drawn("ISO-8859-1", kXterm);
  const Charset latin1("ISO-8859-1", LineDrawing{});
  const Charset ascii("ANSI_X3.4-1968", kXterm);
  const struct {
    unsigned char cp437;
    std::string drawn, latin1, ascii;
  } cases[] = {
      {0xC4, "\x1B(0q\x1B(B", "-", "\x1B(0q\x1B(B"},  // ─
      {0xB3, "\x1B(0x\x1B(B", "|", "\x1B(0x\x1B(B"},  // │
      {0xDA, "\x1B(0l\x1B(B", "+", "\x1B(0l\x1B(B"},  // ┌
      {0xBF, "\x1B(0k\x1B(B", "+", "\x1B(0k\x1B(B"},  // ┐
      {0xC0, "\x1B(0m\x1B(B", "+", "\x1B(0m\x1B(B"},  // └
      {0xD9, "\x1B(0j\x1B(B", "+", "\x1B(0j\x1B(B"},  // ┘
      {0xC2, "\x1B(0w\x1B(B", "+", "\x1B(0w\x1B(B"},  // ┬
      {0xC1, "\x1B(0v\x1B(B", "+", "\x1B(0v\x1B(B"},  // ┴
      {0xCD, "\x1B(0q\x1B(B", "-", "\x1B(0q\x1B(B"},  // ═, drawn single
      {0xB0, "\x1B(0a\x1B(B", "#", "\x1B(0a\x1B(B"},  // ░
      {0xB2, "\x1B(0a\x1B(B", "#", "\x1B(0a\x1B(B"},  // ▓
      {0xDB, "#", "#", "#"},                          // █: not in xterm's set
      {0x82, "\xE9", "\xE9", "e"},                    // é
      {0x85, "\xE0", "\xE0", "a"},                    // à
      {0x8A, "\xE8", "\xE8", "e"},                    // è
      {0x88, "\xEA", "\xEA", "e"},                    // ê
      {0x89, "\xEB", "\xEB", "e"},                    // ë
      {0x8C, "\xEE", "\xEE", "i"},                    // î
      {0x93, "\xF4", "\xF4", "o"},                    // ô
      {0x96, "\xFB", "\xFB", "u"},                    // û
      {0x87, "\xE7", "\xE7", "c"},                    // ç
      {0x90, "\xC9", "\xC9", "E"},                    // É
      {0xAE, "\xAB", "\xAB", "<"},                    // «
      {0xAF, "\xBB", "\xBB", ">"},                    // »
      {0xF8, "\xB0", "\xB0", "\x1B(0f\x1B(B"},        // °
      {0x10, ">", ">", ">"},                          // ►
      {0x11, "<", "<", "<"},                          // ◄
      {0x1B, "<", "<", "<"},                          // ← (the tutorial's arrow head)
      {'A', "A", "A", "A"},
      {' ', " ", " ", " "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shown(drawn, c.cp437), c.drawn) << "byte " << int{c.cp437};
    EXPECT_EQ(shown(latin1, c.cp437), c.latin1) << "byte " << int{c.cp437};
    EXPECT_EQ(shown(ascii, c.cp437), c.ascii) << "byte " << int{c.cp437};
  }
}

// Whatever the byte and the character set, a glyph is a printable byte that
// is no C1 control; and a Latin-1 letter the code page has is its own byte
// there (Latin-1's bytes are its code points).
TEST(CharsetTest, NoByteEverGoesOutAsAControl) {
  for (const char* codeset : {"ISO-8859-1", "ISO-8859-15", "KOI8-R", "ANSI_X3.4-1968", "NOPE"}) {
    for (const LineDrawing& drawing : {kXterm, LineDrawing{}}) {
      const Charset charset(codeset, drawing);
      for (int b = 0; b < 256; ++b) {
        Charset::Glyph g = charset.glyph(static_cast<unsigned char>(b));
        EXPECT_TRUE((g.byte >= 0x20 && g.byte < 0x7F) || g.byte >= 0xA0)
            << codeset << " byte " << b << " as " << int{g.byte};
        char32_t c = kCp437ToUnicode[static_cast<std::size_t>(b)];
        if (std::string(codeset) == "ISO-8859-1" && c >= 0xA0 && c <= 0xFF) {
          EXPECT_EQ(g.byte, c) << "byte " << b;
        }
      }
    }
  }
}

// The set is made available once (enacs), entered and left around each run
// of pieces; a piece the terminal names by a byte outside printable ASCII
// (old entries named code page bytes) is drawn plain instead.
TEST(CharsetTest, LineDrawingIsEnabledOnceAndLeftAroundText) {
  const Charset linux_like("ISO-8859-1", LineDrawing{"\x1B)0", "\x0E", "\x0F", "llk\xBFqq"});
  GlyphState state;
  std::string out;
  for (unsigned char b : {0xDA, 0xC4, 0x82, 0xBF, 0xC4}) linux_like.put(b, state, out);
  linux_like.close(state, out);
  EXPECT_EQ(out, "\x1B)0\x0Elq\x0F\xE9+\x0Eq\x0F");
  EXPECT_EQ(linux_like.leave(), "\x0F");
  EXPECT_EQ(Charset().leave(), "");
  // Without an enter and an exit, no line drawing at all.
  const Charset half("ISO-8859-1", LineDrawing{"", "\x1B(0", "", "qq"});
  EXPECT_EQ(shown(half, 0xC4), "-");
}

// A character outside the code page goes out as itself where the set has it.
TEST(CharsetTest, ACharacterOutsideTheCodePageWhereTheSetHasIt) {
  const Charset latin1("ISO-8859-1", kXterm);
  const Charset latin9("ISO-8859-15", kXterm);
  const struct {
    const Charset* charset;
    char32_t c;
    std::string out;
  } cases[] = {
      {&latin1, U'À', "\xC0"}, {&latin1, U'€', "?"}, {&latin9, U'€', "\xA4"},
      {&latin1, U'ł', "?"},    {&latin1, 0x80, "?"}, {&latin1, 0, "?"},
  };
  for (const auto& c : cases) {
    GlyphState state;
    std::string out;
    c.charset->put_foreign(c.c, state, out);
    EXPECT_EQ(out, c.out) << static_cast<uint32_t>(c.c);
  }
}

}  // namespace
}  // namespace kiz
