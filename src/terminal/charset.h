// Which bytes the user's terminal shows: the character set of the output.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/terminfo.h"

namespace kiz {

// Whether the output goes out as UTF-8 glyphs, from what the user's locale
// for characters (LC_CTYPE) turned out to be: loaded names the locale set up
// (nullptr when it could not be loaded) and codeset its character set.
// UTF-8 unless a locale was loaded that names a character set of its own
// other than UTF-8: the C and POSIX locales (also what is left when nothing
// is set) speak of no terminal at all, and a locale the system lacks (a
// LANG brought along by ssh, an account without one) says nothing either,
// while nearly every terminal today decodes UTF-8.
bool utf8_output(const char* loaded, const char* codeset);

// The character set of the locale of the environment: "UTF-8" where
// utf8_output says so, else the locale's own ("ISO-8859-1", "KOI8-R"). The
// program itself stays in the C locale: its texts are code page 437 bytes
// and its numbers are written the DOS way, whatever the user's language.
std::string locale_codeset();

// locale_codeset() is UTF-8.
bool locale_wants_utf8();

// Where a stream of glyphs stands: inside the terminal's line-drawing set
// or not, and whether that set was made available yet.
struct GlyphState {
  bool drawing = false;
  bool enabled = false;
};

// How the code page 437 bytes of the screens reach a terminal: as UTF-8
// glyphs, or in a character set of one byte a character (Latin-1 and its
// kind). There a character goes out as itself where the set has it, as a
// piece of the terminal's line-drawing set where it is one (the frames),
// else as a look-alike of plain ASCII ("é" as "e", "┌" as "+"), or '?'.
// Never a control, and never a byte 0x80-0x9F: a terminal in 8-bit mode
// takes those for controls, and a UTF-8 one for the middle of a character.
class Charset {
 public:
  // UTF-8.
  Charset() = default;
  // The character set named codeset, with the terminal's line drawing
  // (empty: none); UTF-8 when codeset is "UTF-8". A set that iconv does not
  // know, or one of several bytes a character, gets plain ASCII.
  Charset(std::string_view codeset, const LineDrawing& drawing);

  bool utf8() const { return utf8_; }

  // What a byte of the code page goes out as: byte, alone or, where
  // line_drawing, inside the line-drawing set (an acsc key's byte).
  struct Glyph {
    unsigned char byte;
    bool line_drawing;
  };
  Glyph glyph(unsigned char cp437) const { return glyphs_[cp437]; }

  // Appends one byte of the code page as a glyph, entering or leaving the
  // line-drawing set as it needs.
  void put(unsigned char cp437, GlyphState& state, std::string& out) const;
  // Appends a character outside the code page that takes one column: itself
  // where the set has it, else '?'.
  void put_foreign(char32_t c, GlyphState& state, std::string& out) const;
  // A whole code page 437 text, for a stream (a pipe, a pager): line ends
  // kept, a tab as a blank, every other byte a glyph.
  std::string text(std::string_view cp437) const;
  // Leaves the line-drawing set, before a stop or the end.
  void close(GlyphState& state, std::string& out) const;
  // What leaves the line-drawing set whatever the state (rmacs): the way
  // out begins with it, in case a signal cut a write inside the set; empty
  // without line drawing.
  const std::string& leave() const { return drawing_.exit; }

  // The code page 437 byte of a byte above 0x7F typed on the keyboard, or
  // -1 when the code page has no such character (or it stands for a control
  // byte there, as § and ¶ do).
  int typed(unsigned char byte) const;

 private:
  int own_byte(char32_t c) const;

  bool utf8_ = true;
  LineDrawing drawing_;
  std::array<Glyph, 256> glyphs_{};
  // The character of each byte 0xA0-0xFF of the set; 0 where it has none.
  std::array<char32_t, 96> upper_{};
};

// The character set of the locale, with the line drawing given.
Charset locale_charset(const LineDrawing& drawing);

}  // namespace kiz
