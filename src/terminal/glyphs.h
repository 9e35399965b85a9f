// Code page 437 on a terminal whose character set is UTF-8: every byte goes
// out as the Unicode glyph a DOS screen shows for it, except the controls the
// program itself means (its ESC [ ... sequences, CR, LF and BEL).
#pragma once

#include <string>
#include <string_view>

namespace kiz {

// Appends the UTF-8 form of the glyph of one code page 437 byte.
void append_glyph(unsigned char byte, std::string& out);

class Utf8Encoder {
 public:
  // The program's own bytes. An ESC [ sequence is passed on only once its
  // final byte has come, so one may be split across writes; an ESC that
  // starts none is the left-arrow glyph.
  void program(std::string_view bytes, std::string& out);
  // Text from a file or the keyboard: the line feed acts, a tab is a blank
  // (as a UTF-8 question file's tab becomes one), every other byte is a
  // glyph, so that no text can ever start a control.
  void text(std::string_view bytes, std::string& out);
  // Ends what is held back (an ESC at the end of a write): before a flush.
  void settle(std::string& out);

 private:
  void ground(unsigned char b, std::string& out);
  std::string held_;  // an ESC, or ESC [ and its parameters so far
};

}  // namespace kiz
