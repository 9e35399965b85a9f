/*
 * Copies text with its control bytes, newline excepted, turned into '?'; bytes from 0x80 up pass
 * unchanged.
 */
#include "shell/console.h"

namespace kiz {

std::string text_as_bytes(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\n') || b == 0x7F) c = '?';
  }
  return out;
}

}  // namespace kiz
