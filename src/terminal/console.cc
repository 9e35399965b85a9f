/*
 * Reads a key press whole, one code or two, and replaces control bytes in text one for one, so its
 * length stays the same.
 */
#include "terminal/console.h"

namespace kiz {

int read_whole_key(Console& console) {
  int code = console.read_key();
  if (code == kKeyExtended) console.read_key();
  return code;
}

std::string text_as_bytes(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    auto b = static_cast<unsigned char>(c);
    if (b == '\t') {
      c = ' ';
    } else if ((b < 0x20 && b != '\n') || b == 0x7F) {
      c = '?';
    }
  }
  return out;
}

}  // namespace kiz
