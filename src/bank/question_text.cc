#include "bank/question_text.h"

#include <errno.h>
#include <unistd.h>

#include <array>
#include <cstdio>

#include "files/files.h"
#include "terminal/cp437.h"

namespace kiz {

namespace {

constexpr char kCtrlZ = '\x1A';
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
// Enough for any line the verifier lets through: 72 characters of at most
// three bytes each, and the CRs before the line end.
constexpr std::size_t kLongestUtf8Line = 1024;
constexpr std::size_t kShownLine = 74;

// Decodes one UTF-8 sequence at bytes[at]; 0 when it is not valid UTF-8
// (overlong forms, surrogates and values past U+10FFFF included).
std::size_t decode_utf8(std::string_view bytes, std::size_t at, char32_t& c) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[at + k]); };
  unsigned char b = byte(0);
  std::size_t len;
  char32_t min;
  if (b < 0x80) {
    c = b;
    return 1;
  } else if (b >= 0xC2 && b <= 0xDF) {
    len = 2, c = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, c = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, c = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() - at < len) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(k) & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return len;
}

// UTF-16 of a text that is mostly Latin: in the pairs of bytes of its start,
// after its byte-order mark when it has one, one side is nearly always zero.
bool looks_utf16(std::string_view bytes) {
  bool marked = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
  if (marked) bytes.remove_prefix(2);
  std::size_t pairs = std::min<std::size_t>(bytes.size() / 2, 32);
  if (pairs == 0) return marked && bytes.empty();
  for (int zero_side = 0; zero_side < 2; ++zero_side) {
    std::size_t latin = 0;
    for (std::size_t k = 0; k < pairs; ++k)
      latin += bytes[2 * k + zero_side] == '\0' && bytes[2 * k + 1 - zero_side] != '\0';
    if (pairs >= (marked ? 1u : 2u) && latin * 4 >= pairs * 3) return true;
  }
  return false;
}

// The look-alikes of the typographic characters of French editors.
const char* fold(char32_t c) {
  switch (c) {
    case 0x2019:  // ’
    case 0x2018:  // ‘
    case 0x201A:  // ‚
    case 0x2032:  // ′
      return "'";
    case 0x201C:  // “
    case 0x201D:  // ”
    case 0x201E:  // „
      return "\"";
    case 0x2026:  // …
      return "...";
    case 0x2013:  // –
    case 0x2014:  // —
    case 0x2212:  // −
      return "-";
    case 0x00A0:  // no-break space
    case 0x2007:  // figure space
    case 0x2009:  // thin space
    case 0x200A:  // hair space
    case 0x202F:  // narrow no-break space
    case '\t':
      return " ";
    case 0x0153:
      return "oe";
    case 0x0152:
      return "OE";
    case 0x20AC:
      return "EUR";
    default:
      return nullptr;
  }
}

// The code page byte of every character from U+0080 that has one among
// 0x7F-0xFF (all of them stand below U+2600), 0 for the others: one look-up
// per letter rather than a search of the code page.
constexpr char32_t kTableEnd = 0x2600;
const std::array<unsigned char, kTableEnd>& high_bytes() {
  static const std::array<unsigned char, kTableEnd> table = [] {
    std::array<unsigned char, kTableEnd> t{};
    for (int b = 0x7F; b < 0x100; ++b)
      if (kCp437ToUnicode[b] >= 0x80 && kCp437ToUnicode[b] < kTableEnd)
        t[kCp437ToUnicode[b]] = static_cast<unsigned char>(b);
    return t;
  }();
  return table;
}

// The code page byte of a character of a UTF-8 line, or -1. Control
// characters and the pictures of the low bytes are no text.
int shown_byte(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c != 0x7F ? static_cast<int>(c) : -1;
  if (c >= kTableEnd) return -1;
  unsigned char b = high_bytes()[c];
  return b != 0 ? b : -1;
}

}  // namespace

std::string_view text_part(std::string_view file_bytes) {
  return file_bytes.substr(0, file_bytes.find(kCtrlZ));
}

TextEncoding detect_encoding(std::string_view file_bytes) {
  std::string_view text = text_part(file_bytes);
  if (text.starts_with(kUtf8Mark)) return TextEncoding::kUtf8;
  if (looks_utf16(file_bytes)) return TextEncoding::kUtf16;
  bool multi_byte = false;
  for (std::size_t at = 0; at < text.size();) {
    char32_t c;
    std::size_t len = decode_utf8(text, at, c);
    if (len == 0) return TextEncoding::kCp437;
    multi_byte |= len > 1;
    at += len;
  }
  return multi_byte ? TextEncoding::kUtf8 : TextEncoding::kCp437;
}

std::size_t utf8_mark_length(std::string_view file_bytes) {
  return file_bytes.starts_with(kUtf8Mark) ? kUtf8Mark.size() : 0;
}

LineText convert_line(std::string_view bytes, TextEncoding encoding) {
  LineText out;
  if (encoding != TextEncoding::kUtf8) {
    out.text.assign(bytes);
    return out;
  }
  out.text.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    char32_t c;
    std::size_t len = decode_utf8(bytes, at, c);
    if (len == 0) {
      // Only a reader of a file changed since it was checked meets this.
      out.refused = 0xFFFD;
      return out;
    }
    at += len;
    if (const char* look_alike = fold(c)) {
      out.text += look_alike;
      continue;
    }
    int b = shown_byte(c);
    if (b < 0) {
      out.refused = c;
      return out;
    }
    out.text.push_back(static_cast<char>(b));
  }
  return out;
}

std::string_view without_line_end(std::string_view line) {
  if (!line.ends_with('\n')) return line;
  line.remove_suffix(1);
  while (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::string character_name(char32_t c) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
  return name;
}

std::optional<std::string> read_whole_file(TextStream& file) {
  std::string bytes;
  char buf[1 << 16];
  off_t at = 0;
  for (;;) {
    ssize_t n = read_at(file.fd(), file.path(), buf, sizeof buf, at);
    if (n < 0) return std::nullopt;
    if (n == 0) return bytes;
    bytes.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
}

bool is_utf8_file(TextStream& file) {
  std::optional<std::string> bytes = read_whole_file(file);
  return bytes && detect_encoding(*bytes) == TextEncoding::kUtf8;
}

std::optional<std::string> read_shown_line(TextStream& file, bool utf8) {
  std::optional<std::string> line = file.read_line(utf8 ? kLongestUtf8Line : kShownLine);
  if (!line) return line;
  bool ended = line->ends_with('\n');
  std::string text(without_line_end(*line));
  if (utf8) {
    // A BOM is never text; only the first line of a file can hold one, and
    // the readers never start there, but a reader that does must not show it.
    if (text.starts_with(kUtf8Mark)) text.erase(0, kUtf8Mark.size());
    LineText converted = convert_line(text, TextEncoding::kUtf8);
    text = converted.text;
    if (!converted.ok()) text.push_back('?');
  }
  if (ended) text.push_back('\n');
  if (text.size() > kShownLine) text.resize(kShownLine);
  return text;
}

}  // namespace kiz
