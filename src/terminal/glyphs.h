// Code page 437 on a terminal: every byte goes out as the glyph a DOS screen
// shows for it, in the terminal's character set (UTF-8, or one of charset.h),
// except the controls the program itself means (its ESC [ ... sequences, CR,
// LF and BEL).
#pragma once

#include <string>
#include <string_view>

#include "terminal/charset.h"

namespace kiz {

// Appends the UTF-8 form of the glyph of one code page 437 byte.
void append_glyph(unsigned char byte, std::string& out);

// Appends the UTF-8 form of a character.
void append_utf8(char32_t c, std::string& out);

// A letter or sign outside code page 437 that every UTF-8 terminal draws in
// one column: the Latin, Greek and Cyrillic letters and their signs. Wide
// characters (CJK, emoji), combining marks and controls are not, so that the
// grid and the terminal never disagree on where a character ends.
bool one_column_character(char32_t c);

class GlyphEncoder {
 public:
  explicit GlyphEncoder(const Charset& charset = Charset()) : charset_(charset) {}

  // The program's own bytes. An ESC [ sequence is passed on only once its
  // final byte has come, so one may be split across writes; an ESC that
  // starts none is the left-arrow glyph.
  void program(std::string_view bytes, std::string& out);
  // Text from a file or the keyboard: the line feed acts, a tab is a blank
  // (as a UTF-8 question file's tab becomes one), every other byte is a
  // glyph, so that no text can ever start a control.
  void text(std::string_view bytes, std::string& out);
  // A character outside the code page, one column wide, or '?'.
  void foreign(char32_t c, std::string& out);
  // Ends what is held back (an ESC at the end of a write) and leaves the
  // line-drawing set: before a flush.
  void settle(std::string& out);

 private:
  void ground(unsigned char b, std::string& out);
  Charset charset_;
  GlyphState state_;
  std::string held_;  // an ESC, or ESC [ and its parameters so far
};

}  // namespace kiz
