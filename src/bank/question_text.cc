#include "bank/question_text.h"

#include <errno.h>
#include <unistd.h>

#include <array>
#include <cstdio>

#include "files/files.h"
#include "terminal/cp437.h"
#include "terminal/glyphs.h"

namespace kiz {

namespace {

constexpr char kCtrlZ = '\x1A';
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
// Enough for any line the verifier lets through: 72 characters of at most
// three bytes each, and the CRs before the line end.
constexpr std::size_t kLongestUtf8Line = 1024;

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
    case 0x00C0:  // À
    case 0x00C2:  // Â
      return "A";
    case 0x00C8:  // È
    case 0x00CA:  // Ê
    case 0x00CB:  // Ë
      return "E";
    case 0x00CE:  // Î
    case 0x00CF:  // Ï
      return "I";
    case 0x00D4:  // Ô
      return "O";
    case 0x00D9:  // Ù
    case 0x00DB:  // Û
      return "U";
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

// Windows-1252 at 0x80-0x9F; 0 where it defines no character. From 0xA0
// on it is ISO-8859-1, whose bytes are their code points.
constexpr char32_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98
};

bool is_ascii_letter(unsigned char b) { return (b | 0x20) >= 'a' && (b | 0x20) <= 'z'; }

// The French letters of Latin-1 (and Windows-1252's œ).
bool latin1_french_letter(unsigned char b) {
  switch (b) {
    case 0xC0:
    case 0xC2:
    case 0xC7:
    case 0xC8:
    case 0xC9:
    case 0xCA:
    case 0xCB:
    case 0xCE:
    case 0xCF:
    case 0xD4:
    case 0xD9:
    case 0xDB:
    case 0xDC:
    case 0xE0:
    case 0xE2:
    case 0xE7:
    case 0xE8:
    case 0xE9:
    case 0xEA:
    case 0xEB:
    case 0xEE:
    case 0xEF:
    case 0xF4:
    case 0xF9:
    case 0xFB:
    case 0xFC:
    case 0xFF:
    case 0x9C:
      return true;
    default:
      return false;
  }
}

// The French letters of code page 437 (0x8C, î, is also Windows-1252's Œ:
// it counts here, where a doubt keeps a file as it always was read).
bool cp437_french_letter(unsigned char b) {
  switch (b) {
    case 0x80:
    case 0x81:
    case 0x82:
    case 0x83:
    case 0x85:
    case 0x87:
    case 0x88:
    case 0x89:
    case 0x8A:
    case 0x8B:
    case 0x8C:
    case 0x90:
    case 0x93:
    case 0x96:
    case 0x97:
    case 0x98:
      return true;
    default:
      return false;
  }
}

// € … ‘ ’ “ ” • – — ™ Œ œ: what a French text in Windows-1252 holds at
// 0x80-0x9F.
bool windows_typography(unsigned char b) {
  switch (b) {
    case 0x80:
    case 0x85:
    case 0x8C:
    case 0x91:
    case 0x92:
    case 0x93:
    case 0x94:
    case 0x95:
    case 0x96:
    case 0x97:
    case 0x99:
    case 0x9C:
      return true;
    default:
      return false;
  }
}

// A text that is neither UTF-8 nor UTF-16: code page 437 or Latin-1, as
// detect_encoding tells.
TextEncoding single_byte_encoding(std::string_view text) {
  int latin1_votes = 0, cp437_votes = 0;
  bool windows_range = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    auto b = static_cast<unsigned char>(text[at]);
    if (b < 0x80) continue;
    // UTF-8 with a stray byte: no Latin-1 text, which would hold "Ã©" for
    // its é; read as it always was rather than half and half.
    char32_t c;
    if (decode_utf8(text, at, c) > 1) return TextEncoding::kCp437;
    if (b < 0xA0) {
      if (kWindows1252High[b - 0x80] == 0) return TextEncoding::kCp437;
      windows_range = true;
      // A French text in Windows-1252 uses this range for its typography;
      // the other characters there are rare in it, and are letters of code
      // page 437.
      if (!windows_typography(b)) ++cp437_votes;
    }
    bool in_word =
        (at > 0 && is_ascii_letter(static_cast<unsigned char>(text[at - 1]))) ||
        (at + 1 < text.size() && is_ascii_letter(static_cast<unsigned char>(text[at + 1])));
    if (!in_word) continue;
    latin1_votes += latin1_french_letter(b);
    cp437_votes += cp437_french_letter(b);
  }
  if (latin1_votes <= cp437_votes) return TextEncoding::kCp437;
  return windows_range ? TextEncoding::kWindows1252 : TextEncoding::kLatin1;
}

}  // namespace

const char* encoding_name(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::kCp437:
      return "code page 437";
    case TextEncoding::kUtf8:
      return "UTF-8";
    case TextEncoding::kUtf16:
      return "UTF-16";
    case TextEncoding::kWindows1252:
      return "Windows-1252";
    case TextEncoding::kLatin1:
      return "ISO-8859-1";
  }
  return "";
}

std::string text_as_utf8(std::string_view bytes, TextEncoding encoding) {
  if (encoding == TextEncoding::kUtf8) return std::string(bytes.substr(utf8_mark_length(bytes)));
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (unsigned char b : bytes) {
    char32_t c = b;
    if (b >= 0x80) {
      if (encoding == TextEncoding::kCp437)
        c = kCp437ToUnicode[b];
      else if (b < 0xA0 && encoding == TextEncoding::kWindows1252 && kWindows1252High[b - 0x80])
        c = kWindows1252High[b - 0x80];
    }
    append_utf8(c, out);
  }
  return out;
}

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
    if (len == 0) return single_byte_encoding(text);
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

std::optional<std::string> read_shown_line(TextStream& file, bool utf8, std::size_t longest) {
  std::optional<std::string> line = file.read_line(utf8 ? kLongestUtf8Line : longest);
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
  if (text.size() > longest) text.resize(longest);
  return text;
}

std::vector<std::string> wrapped_rows(std::string_view text, std::size_t width) {
  std::vector<std::string> rows;
  std::string row;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == ' ') ++at;
    std::size_t end = at;
    while (end < text.size() && text[end] != ' ') ++end;
    std::string_view word = text.substr(at, end - at);
    at = end;
    if (word.empty()) break;
    if (!row.empty() && row.size() + 1 + word.size() > width) {
      rows.push_back(std::move(row));
      row.clear();
    }
    // A word wider than a row, alone on it by now, is cut where it ends.
    while (word.size() > width) {
      rows.emplace_back(word.substr(0, width));
      word.remove_prefix(width);
    }
    if (word.empty()) continue;
    if (!row.empty()) row.push_back(' ');
    row.append(word);
  }
  if (!row.empty() || rows.empty()) rows.push_back(std::move(row));
  return rows;
}

}  // namespace kiz
