/*
 * Encodes code page 437 bytes for the terminal, appending to the caller's string. Program bytes
 * pass through a small state machine whose state is the length of held_: empty, a lone ESC, or ESC
 * [ with parameters. Text and foreign characters settle that state first, so what was held comes
 * out ahead of them, as glyphs.
 */
#include "terminal/glyphs.h"

#include "terminal/cp437.h"

namespace kiz {

namespace {

// Longer than any sequence the program writes; a longer one is not its own.
constexpr std::size_t kMaxSequence = 32;

}  // namespace

// U+00E9 takes the second branch: 0xE9 >> 6 is 3, giving C3, and 0xE9 & 0x3F is 0x29, giving A9.
void append_utf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The gap at 0x483 to 0x489 leaves out the Cyrillic combining marks, and the one after 0x2AF those
// from 0x300.
bool one_column_character(char32_t c) {
  return (c >= 0xA0 && c <= 0x2AF) || (c >= 0x370 && c <= 0x3FF) || (c >= 0x400 && c <= 0x482) ||
         (c >= 0x48A && c <= 0x52F) || (c >= 0x1E00 && c <= 0x1FFF);
}

void append_glyph(unsigned char byte, std::string& out) { append_utf8(kCp437ToUnicode[byte], out); }

void GlyphEncoder::program(std::string_view bytes, std::string& out) {
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (held_.empty()) {
      ground(b, out);
    } else if (held_.size() == 1) {
      // '[' needs its own step: at 0x5B it lies in the final-byte range below and would end the
      // sequence at once.
      if (b == '[') {
        held_.push_back('[');
      } else {
        settle(out);
        ground(b, out);
      }
    } else if (b >= 0x40 && b <= 0x7E) {
      out += held_;
      out.push_back(static_cast<char>(b));
      // The limit counts ESC and '[', so 30 parameter bytes fit; a 31st turns everything held into
      // glyphs.
      held_.clear();
    } else if (b >= 0x20 && b <= 0x3F && held_.size() < kMaxSequence) {
      held_.push_back(static_cast<char>(b));
    } else {
      settle(out);
      ground(b, out);
    }
  }
}

void GlyphEncoder::text(std::string_view bytes, std::string& out) {
  settle(out);
  for (char ch : bytes) {
    auto b = static_cast<unsigned char>(ch);
    if (b == '\n') {
      out.push_back('\n');
    } else if (b == '\t') {
      out.push_back(' ');
    } else {
      charset_.put(b, state_, out);
    }
  }
}

void GlyphEncoder::foreign(char32_t c, std::string& out) {
  settle(out);
  charset_.put_foreign(c, state_, out);
}

// The character set is closed last, because the held bytes go through it too.
void GlyphEncoder::settle(std::string& out) {
  for (char ch : held_) charset_.put(static_cast<unsigned char>(ch), state_, out);
  held_.clear();
  charset_.close(state_, out);
}

void GlyphEncoder::ground(unsigned char b, std::string& out) {
  if (b == 0x1B) {
    held_.push_back(static_cast<char>(b));
  } else if (b == '\r' || b == '\n' || b == '\a') {
    out.push_back(static_cast<char>(b));
  } else {
    charset_.put(b, state_, out);
  }
}

}  // namespace kiz
