// Feeds arbitrary terminal input to the key decoder, cut into reads with
// pauses between them, and checks what every screen relies on: codes are
// single bytes, and an extended key is always 0 followed by a non-zero scan
// code.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "terminal/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  kiz::KeyDecoder decoder((data[0] & 1) != 0 ? kiz::Charset()
                                             : kiz::Charset("ISO-8859-1", kiz::LineDrawing{}));
  // The second and later bytes: runs of input; a byte 0xFE followed by a
  // count is a pause of that many milliseconds instead.
  bool after_zero = false;
  auto drain = [&] {
    while (decoder.has_event()) {
      kiz::KeyEvent e = decoder.next_event();
      if (e.kind != kiz::KeyEvent::Kind::kKey) continue;
      if (e.code < 0 || e.code > 255) __builtin_trap();
      if (after_zero && e.code == 0) __builtin_trap();
      after_zero = !after_zero && e.code == 0;
    }
  };
  std::size_t i = 1;
  while (i < size) {
    std::size_t start = i;
    while (i < size && data[i] != 0xFE) ++i;
    decoder.feed(std::string_view(reinterpret_cast<const char*>(data + start), i - start));
    drain();
    if (i + 1 < size) {
      decoder.timeout(data[i + 1]);
      drain();
      i += 2;
    } else {
      i = size;
    }
  }
  decoder.end_of_input();
  drain();
  if (after_zero || decoder.pending()) __builtin_trap();
  return 0;
}
