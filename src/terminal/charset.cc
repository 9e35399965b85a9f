/*
 * Translates code page 437 bytes into what the user's terminal can show, and high bytes typed
 * there back into the code page. The environment's locale gives a character set name, from which
 * the constructor builds two tables: the characters of the set's upper half, then a glyph for each
 * code page byte. Output and typed bytes afterwards need only lookups in them, while UTF-8
 * bypasses both tables. The caller owns the GlyphState and passes the same one along a stream,
 * closing it at the end so that the terminal is not left in its line-drawing set.
 */
#include "terminal/charset.h"

#include <iconv.h>
#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <cwchar>

#include "terminal/cp437.h"
#include "terminal/glyphs.h"

namespace kiz {

namespace {

// What a character of the code page becomes where the character set lacks
// it: the VT100 name of its piece of line drawing (0: none) and its
// look-alike in plain ASCII. Double lines are drawn single: the VT100 set has
// no other. Every look-alike takes one column, as the grid has it.
struct Fold {
  char32_t c;
  char drawing;
  char plain;
};

// Consulted last, after ASCII and the set's own characters: '°' goes out as 0xB0 in Latin-1 and
// becomes piece 'f' only in a set without it.
constexpr Fold kFolds[] = {
    // The frames.
    {U'─', 'q', '-'},
    {U'═', 'q', '-'},
    {U'│', 'x', '|'},
    {U'║', 'x', '|'},
    {U'┌', 'l', '+'},
    {U'╔', 'l', '+'},
    {U'╒', 'l', '+'},
    {U'╓', 'l', '+'},
    {U'┐', 'k', '+'},
    {U'╗', 'k', '+'},
    {U'╕', 'k', '+'},
    {U'╖', 'k', '+'},
    {U'└', 'm', '+'},
    {U'╚', 'm', '+'},
    {U'╘', 'm', '+'},
    {U'╙', 'm', '+'},
    {U'┘', 'j', '+'},
    {U'╝', 'j', '+'},
    {U'╛', 'j', '+'},
    {U'╜', 'j', '+'},
    {U'├', 't', '+'},
    {U'╠', 't', '+'},
    {U'╞', 't', '+'},
    {U'╟', 't', '+'},
    {U'┤', 'u', '+'},
    {U'╣', 'u', '+'},
    {U'╡', 'u', '+'},
    {U'╢', 'u', '+'},
    {U'┬', 'w', '+'},
    {U'╦', 'w', '+'},
    {U'╤', 'w', '+'},
    {U'╥', 'w', '+'},
    {U'┴', 'v', '+'},
    {U'╩', 'v', '+'},
    {U'╧', 'v', '+'},
    {U'╨', 'v', '+'},
    {U'┼', 'n', '+'},
    {U'╬', 'n', '+'},
    {U'╪', 'n', '+'},
    {U'╫', 'n', '+'},
    // Shades, blocks and the signs the VT100 set also has.
    {U'░', 'a', '#'},
    {U'▒', 'a', '#'},
    {U'▓', 'a', '#'},
    {U'█', '0', '#'},
    {U'▄', 0, '#'},
    {U'▌', 0, '#'},
    {U'▐', 0, '#'},
    {U'▀', 0, '#'},
    {U'■', 0, '#'},
    {U'°', 'f', 'o'},
    {U'±', 'g', '+'},
    {U'·', '~', '.'},
    {U'∙', '~', '.'},
    {U'≤', 'y', '<'},
    {U'≥', 'z', '>'},
    {U'π', '{', 'p'},
    {U'£', '}', 'L'},
    {U'♦', '`', '?'},
    {U'►', '+', '>'},
    {U'◄', ',', '<'},
    {U'→', '+', '>'},
    {U'←', ',', '<'},
    {U'↑', '-', '^'},
    {U'↓', '.', 'v'},
    {U'▲', '-', '^'},
    {U'▼', '.', 'v'},
    // Letters and signs.
    {U'Ç', 0, 'C'},
    {U'ü', 0, 'u'},
    {U'é', 0, 'e'},
    {U'â', 0, 'a'},
    {U'ä', 0, 'a'},
    {U'à', 0, 'a'},
    {U'å', 0, 'a'},
    {U'ç', 0, 'c'},
    {U'ê', 0, 'e'},
    {U'ë', 0, 'e'},
    {U'è', 0, 'e'},
    {U'ï', 0, 'i'},
    {U'î', 0, 'i'},
    {U'ì', 0, 'i'},
    {U'Ä', 0, 'A'},
    {U'Å', 0, 'A'},
    {U'É', 0, 'E'},
    {U'æ', 0, 'a'},
    {U'Æ', 0, 'A'},
    {U'ô', 0, 'o'},
    {U'ö', 0, 'o'},
    {U'ò', 0, 'o'},
    {U'û', 0, 'u'},
    {U'ù', 0, 'u'},
    {U'ÿ', 0, 'y'},
    {U'Ö', 0, 'O'},
    {U'Ü', 0, 'U'},
    {U'¢', 0, 'c'},
    {U'¥', 0, 'Y'},
    {U'₧', 0, 'P'},
    {U'ƒ', 0, 'f'},
    {U'á', 0, 'a'},
    {U'í', 0, 'i'},
    {U'ó', 0, 'o'},
    {U'ú', 0, 'u'},
    {U'ñ', 0, 'n'},
    {U'Ñ', 0, 'N'},
    {U'ª', 0, 'a'},
    {U'º', 0, 'o'},
    {U'⌐', 0, '-'},
    {U'¬', 0, '-'},
    {U'¡', 0, '!'},
    {U'«', 0, '<'},
    {U'»', 0, '>'},
    {U'α', 0, 'a'},
    {U'ß', 0, 's'},
    {U'Γ', 0, 'G'},
    {U'Σ', 0, 'S'},
    {U'σ', 0, 's'},
    {U'µ', 0, 'u'},
    {U'τ', 0, 't'},
    {U'Φ', 0, 'F'},
    {U'Θ', 0, 'O'},
    {U'Ω', 0, 'O'},
    {U'δ', 0, 'd'},
    {U'φ', 0, 'f'},
    {U'ε', 0, 'e'},
    {U'∩', 0, 'n'},
    {U'≡', 0, '='},
    {U'⌠', 0, '|'},
    {U'⌡', 0, '|'},
    {U'÷', 0, '/'},
    {U'≈', 0, '~'},
    {U'√', 0, 'v'},
    {U'ⁿ', 0, 'n'},
    {U'²', 0, '2'},
    {U'\u00A0', 0, ' '},
    {U'•', 0, '*'},
    {U'○', 0, 'o'},
    {U'☼', 0, '*'},
    {U'↕', 0, '|'},
    {U'‼', 0, '!'},
    {U'▬', 0, '-'},
    {U'↨', 0, '|'},
    {U'∟', 0, 'L'},
    {U'↔', 0, '-'},
};

const Fold* fold_of(char32_t c) {
  for (const Fold& f : kFolds)
    if (f.c == c) return &f;
  return nullptr;
}

// The byte the terminal takes for a VT100 piece in its line-drawing set, or
// 0: only a printable ASCII byte, as every terminal's acsc has today (old
// entries named code page bytes there).
unsigned char drawing_byte(const LineDrawing& d, char name) {
  // Pairs are a name, then its byte; an odd trailing name is ignored. The first match decides:
  // with "llk\xBFqq", 'k' finds 0xBF and yields 0, so '┐' falls back to '+'.
  for (std::size_t k = 0; k + 1 < d.pairs.size(); k += 2) {
    auto b = static_cast<unsigned char>(d.pairs[k + 1]);
    if (d.pairs[k] == name) return b >= 0x20 && b < 0x7F ? b : 0;
  }
  return 0;
}

}  // namespace

bool utf8_output(const char* loaded, const char* codeset) {
  // Tested before the codeset, because the C locale reports an ASCII name that would otherwise
  // turn UTF-8 off.
  if (loaded == nullptr || std::strcmp(loaded, "C") == 0 || std::strcmp(loaded, "POSIX") == 0)
    return true;
  return codeset == nullptr || std::strcmp(codeset, "UTF-8") == 0;
}

std::string locale_codeset() {
  // The character category alone: a locale missing only its dates or its
  // messages still says what the terminal shows.
  const char* loaded = std::setlocale(LC_CTYPE, "");
  std::string name = loaded != nullptr ? loaded : "";
  const char* codeset = loaded != nullptr ? nl_langinfo(CODESET) : nullptr;
  // A null codeset makes utf8_output true, so the second string is never built from a null
  // pointer. The result is a copy, made before the next setlocale can invalidate what nl_langinfo
  // returned.
  std::string result = utf8_output(loaded != nullptr ? name.c_str() : nullptr, codeset)
                           ? std::string("UTF-8")
                           : std::string(codeset);
  std::setlocale(LC_ALL, "C");
  return result;
}

bool locale_wants_utf8() { return locale_codeset() == "UTF-8"; }

Charset locale_charset(const LineDrawing& drawing) { return Charset(locale_codeset(), drawing); }

Charset::Charset(std::string_view codeset, const LineDrawing& drawing) {
  // The tables stay zeroed and drawing_ empty here, so glyph() means something only when utf8() is
  // false.
  if (codeset == "UTF-8") return;
  utf8_ = false;
  if (drawing.usable()) drawing_ = drawing;
  // The characters of the upper half, 0xA0-0xFF, each from its byte alone:
  // a set of several bytes a character leaves them all unknown.
  std::string name(codeset);
  // An unknown name leaves upper_ all zero; the glyph loop below still runs and finds ASCII, line
  // drawing or look-alikes.
  iconv_t cd = ::iconv_open("WCHAR_T", name.c_str());
  if (cd != reinterpret_cast<iconv_t>(-1)) {
    for (int b = 0xA0; b <= 0xFF; ++b) {
      char in[1] = {static_cast<char>(b)};
      // Room for two characters, so that a byte converting to more than one shows in out_left and
      // is turned down.
      wchar_t wide[2] = {};
      char* inp = in;
      char* outp = reinterpret_cast<char*>(wide);
      std::size_t in_left = 1, out_left = sizeof wide;
      ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
      std::size_t r = ::iconv(cd, &inp, &in_left, &outp, &out_left);
      // Accepts a byte only if it was consumed whole and gave exactly one character, no control or
      // ASCII. In Latin-1, 0xE9 gives U+00E9, stored at index 0x49.
      if (r != static_cast<std::size_t>(-1) && in_left == 0 && out_left == sizeof(wchar_t) &&
          wide[0] >= 0xA0)
        upper_[static_cast<std::size_t>(b - 0xA0)] = static_cast<char32_t>(wide[0]);
    }
    ::iconv_close(cd);
  }
  for (int b = 0; b < 256; ++b) {
    char32_t c = kCp437ToUnicode[static_cast<std::size_t>(b)];
    Glyph& g = glyphs_[static_cast<std::size_t>(b)];
    // Stays '?' when none of the three choices below applies. Their order matters: a character's
    // own byte wins over any substitute.
    g = {'?', false};
    if (c >= 0x20 && c < 0x7F) {
      g.byte = static_cast<unsigned char>(c);
    } else if (int own = own_byte(c); own >= 0) {
      g.byte = static_cast<unsigned char>(own);
    } else if (const Fold* f = fold_of(c); f != nullptr) {
      // Uses drawing_, not the parameter: it is empty when the line drawing was unusable, and
      // every piece then takes its plain form.
      unsigned char piece = f->drawing != 0 ? drawing_byte(drawing_, f->drawing) : 0;
      g = piece != 0 ? Glyph{piece, true} : Glyph{static_cast<unsigned char>(f->plain), false};
    }
  }
}

int Charset::own_byte(char32_t c) const {
  // Zero marks an empty slot in upper_, so without this guard character 0 would match one and go
  // out as a high byte.
  if (c < 0xA0) return -1;
  for (std::size_t k = 0; k < upper_.size(); ++k)
    if (upper_[k] == c) return static_cast<int>(0xA0 + k);
  return -1;
}

void Charset::put(unsigned char cp437, GlyphState& state, std::string& out) const {
  if (utf8_) {
    append_glyph(cp437, out);
    return;
  }
  Glyph g = glyphs_[cp437];
  if (g.line_drawing && !state.drawing) {
    // Sent once per state, whereas enter is sent for each run: '┌', '─', 'é' give enable, enter,
    // two pieces, exit, then the letter.
    if (!state.enabled) out += drawing_.enable;
    state.enabled = true;
    out += drawing_.enter;
    state.drawing = true;
  } else if (!g.line_drawing) {
    close(state, out);
  }
  out.push_back(static_cast<char>(g.byte));
}

void Charset::put_foreign(char32_t c, GlyphState& state, std::string& out) const {
  if (utf8_) {
    // Anything not one column wide becomes '?', which keeps the columns that follow in place.
    if (one_column_character(c)) {
      append_utf8(c, out);
    } else {
      out.push_back('?');
    }
    return;
  }
  close(state, out);
  int own = own_byte(c);
  out.push_back(own >= 0 ? static_cast<char>(own) : '?');
}

std::string Charset::text(std::string_view cp437) const {
  std::string out;
  out.reserve(cp437.size() + cp437.size() / 4);
  GlyphState state;
  for (char c : cp437) {
    auto b = static_cast<unsigned char>(c);
    // Line ends must bypass put, which would turn them into the code page's pictures for those
    // bytes. The drawing state is left as it is.
    if (b == '\n' || b == '\r') {
      out.push_back(c);
    } else if (b == '\t') {
      out.push_back(' ');  // a question's tab, a blank as on the screens
    } else {
      put(b, state, out);
    }
  }
  close(state, out);
  return out;
}

void Charset::close(GlyphState& state, std::string& out) const {
  // Does nothing outside the set, so callers need not check first. The enabled flag survives, and
  // a later piece needs only enter.
  if (state.drawing) out += drawing_.exit;
  state.drawing = false;
}

int Charset::typed(unsigned char byte) const {
  // Under UTF-8 a high byte is just part of a character and cannot be translated alone.
  if (utf8_ || byte < 0xA0) return -1;
  char32_t c = upper_[static_cast<std::size_t>(byte - 0xA0)];
  // In Latin-1, 0xE9 is looked up as 'é' and returns 0x82; an empty slot gives -1.
  int cp = c != 0 ? unicode_to_cp437(c) : -1;
  return cp >= 0x80 ? cp : -1;
}

}  // namespace kiz
