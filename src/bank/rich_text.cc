/*
 * Turns a question or answer written in HTML, Markdown or plain text into plain UTF-8 on one line.
 * A caller first asks which format a leading tag names and how long that tag is, then passes the
 * text after it with that format. HTML goes through one left-to-right scan that drops tags and
 * decodes character references; Markdown goes through another that drops emphasis marks; each
 * result ends in one_line. Markup that isn't recognised stays as text, so a stray '<', '&' or '*'
 * is not lost. No state is kept between calls.
 */
#include "bank/rich_text.h"

#include <array>
#include <utility>

#include "bank/question_bank.h"
#include "terminal/glyphs.h"

namespace kiz {

namespace {

// Digits count as letters: tag names such as h1 need them, and the '*' of "2*3" then has a letter
// on both sides and stays.
bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The references an editor writes for French text and its typography; the
// others come as numbers.
constexpr std::array<std::pair<std::string_view, char32_t>, 74> kNamedReferences = {{
    {"amp", U'&'},    {"lt", U'<'},     {"gt", U'>'},     {"quot", U'"'},   {"apos", U'\''},
    {"nbsp", U' '},   {"ensp", U' '},   {"emsp", U' '},   {"thinsp", U' '}, {"shy", 0},
    {"agrave", U'à'}, {"aacute", U'á'}, {"acirc", U'â'},  {"auml", U'ä'},   {"aring", U'å'},
    {"aelig", U'æ'},  {"ccedil", U'ç'}, {"egrave", U'è'}, {"eacute", U'é'}, {"ecirc", U'ê'},
    {"euml", U'ë'},   {"igrave", U'ì'}, {"iacute", U'í'}, {"icirc", U'î'},  {"iuml", U'ï'},
    {"ntilde", U'ñ'}, {"ograve", U'ò'}, {"oacute", U'ó'}, {"ocirc", U'ô'},  {"ouml", U'ö'},
    {"oelig", U'œ'},  {"ugrave", U'ù'}, {"uacute", U'ú'}, {"ucirc", U'û'},  {"uuml", U'ü'},
    {"yuml", U'ÿ'},   {"Agrave", U'À'}, {"Acirc", U'Â'},  {"Auml", U'Ä'},   {"Aring", U'Å'},
    {"AElig", U'Æ'},  {"Ccedil", U'Ç'}, {"Egrave", U'È'}, {"Eacute", U'É'}, {"Ecirc", U'Ê'},
    {"Euml", U'Ë'},   {"Icirc", U'Î'},  {"Iuml", U'Ï'},   {"Ntilde", U'Ñ'}, {"Ocirc", U'Ô'},
    {"Ouml", U'Ö'},   {"OElig", U'Œ'},  {"Ugrave", U'Ù'}, {"Ucirc", U'Û'},  {"Uuml", U'Ü'},
    {"laquo", U'«'},  {"raquo", U'»'},  {"lsquo", U'‘'},  {"rsquo", U'’'},  {"ldquo", U'“'},
    {"rdquo", U'”'},  {"hellip", U'…'}, {"ndash", U'–'},  {"mdash", U'—'},  {"deg", U'°'},
    {"times", U'×'},  {"divide", U'÷'}, {"plusmn", U'±'}, {"sup2", U'²'},   {"frac12", U'½'},
    {"middot", U'·'}, {"euro", U'€'},   {"micro", U'µ'},  {"szlig", U'ß'},
}};

// The reference at text[at] == '&': its character and length, or length 0
// when it is none (a plain ampersand, or a name this table lacks).
std::pair<char32_t, std::size_t> reference_at(std::string_view text, std::size_t at) {
  std::size_t end = text.find(';', at + 1);
  // The ';' must come within 12 bytes of the '&', so a plain ampersand does not pair with a
  // distant semicolon.
  if (end == std::string_view::npos || end - at > 12) return {0, 0};
  std::string_view name = text.substr(at + 1, end - at - 1);
  if (name.size() >= 2 && name[0] == '#') {
    bool hex = lower(name[1]) == 'x';
    std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return {0, 0};
    char32_t value = 0;
    for (char c : digits) {
      int d = c >= '0' && c <= '9'                        ? c - '0'
              : hex && lower(c) >= 'a' && lower(c) <= 'f' ? lower(c) - 'a' + 10
                                                          : -1;
      // The range is tested before each multiplication, so value never exceeds 0x10FFFF * 16 + 15
      // and cannot wrap in 32 bits. "&#xE9;" gives 14 * 16 + 9 = 233 with length 6.
      if (d < 0 || value > 0x10FFFF) return {0, 0};
      value = value * (hex ? 16 : 10) + static_cast<char32_t>(d);
    }
    // Zero is refused because a zero character with a length means "show nothing", as "shy" does;
    // surrogates are no characters.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return {0, 0};
    return {value == 0xA0 ? U' ' : value, end - at + 1};
  }
  // Names are compared with their case, which alone separates "eacute" from "Eacute".
  for (const auto& [known, c] : kNamedReferences)
    if (name == known) return {c, end - at + 1};
  return {0, 0};
}

// The tags that part words on the page.
bool parts_words(std::string_view name) {
  // The names are in lower case, so the argument must come from tag_name.
  for (std::string_view tag : {"br", "p", "li", "div", "tr", "td", "th", "ul", "ol", "table", "hr",
                               "blockquote", "h1", "h2", "h3", "h4", "h5", "h6"})
    if (name == tag) return true;
  return false;
}

// Where the tag opening at text[at] == '<' ends (just after its '>'), or 0
// when the '<' is text ("a < b").
std::size_t tag_end(std::string_view text, std::size_t at) {
  // A comment is tried first because it may hold '>' before its "-->".
  if (text.substr(at).starts_with("<!--")) {
    std::size_t end = text.find("-->", at + 4);
    return end == std::string_view::npos ? 0 : end + 3;
  }
  std::size_t k = at + 1;
  if (k < text.size() && (text[k] == '/' || text[k] == '!')) ++k;
  if (k >= text.size() || !is_letter(text[k])) return 0;
  char quote = 0;
  for (; k < text.size(); ++k) {
    // Inside a quoted attribute a '>' does not end the tag: <a title="x>y"> is one tag.
    if (quote != 0) {
      if (text[k] == quote) quote = 0;
    } else if (text[k] == '"' || text[k] == '\'') {
      quote = text[k];
    } else if (text[k] == '>') {
      return k + 1;
    }
  }
  return 0;
}

// "</P>" and "<br/>" give "p" and "br"; a comment gives an empty name, which parts no words.
std::string tag_name(std::string_view tag) {
  std::string name;
  for (std::size_t k = 1; k < tag.size(); ++k) {
    if (tag[k] == '/' && name.empty()) continue;
    if (!is_letter(tag[k])) break;
    name.push_back(lower(tag[k]));
  }
  return name;
}

// "un<br>deux" becomes "un deux", while "<b>a</b>b" becomes "ab". Decoded characters are not
// scanned again, so "&lt;b&gt;" shows as "<b>" and isn't taken for a tag.
std::string html_text(std::string_view text) {
  std::string out;
  for (std::size_t k = 0; k < text.size();) {
    if (text[k] == '<') {
      if (std::size_t end = tag_end(text, k)) {
        if (parts_words(tag_name(text.substr(k, end - k)))) out.push_back(' ');
        k = end;
        continue;
      }
    } else if (text[k] == '&') {
      auto [c, length] = reference_at(text, k);
      if (length != 0) {
        if (c != 0) append_utf8(c, out);
        k += length;
        continue;
      }
    }
    out.push_back(text[k++]);
  }
  return out;
}

// A side of a run of marks that is no letter: the text's end, a blank or
// punctuation. Bytes of UTF-8 sequences are letters.
bool is_edge(std::string_view text, std::size_t at) {
  if (at >= text.size()) return true;
  unsigned char c = static_cast<unsigned char>(text[at]);
  return c < 0x80 && !is_letter(text[at]);
}

// A run of * or _ is emphasis when it has a letter on one side only:
// "**gras**" and "_mot_" lose their marks; "2 * 3", "a*b", "nom_de_code" and
// the "_____" of a missing word keep theirs.
std::string markdown_text(std::string_view text) {
  std::string out;
  for (std::size_t k = 0; k < text.size();) {
    char c = text[k];
    if (c != '*' && c != '_') {
      out.push_back(c);
      ++k;
      continue;
    }
    std::size_t end = k;
    while (end < text.size() && text[end] == c) ++end;
    bool edge_before = k == 0 || is_edge(text, k - 1);
    bool edge_after = is_edge(text, end);
    // The run is kept or dropped whole. In "**gras**" the first run has the text's start before it
    // and 'g' after it, so it goes; in "2 * 3" both sides are blanks, so it stays.
    if (edge_before == edge_after) out.append(text.substr(k, end - k));
    k = end;
  }
  return out;
}

}  // namespace

// The tag must open the text, in lower case. Its length is returned for the caller to skip; the
// text itself is not cut.
FormatTag format_tag(std::string_view text, RichFormat otherwise) {
  static constexpr std::array<std::pair<std::string_view, RichFormat>, 4> kTags = {{
      {"[html]", RichFormat::kHtml},
      {"[moodle]", RichFormat::kMoodle},
      {"[markdown]", RichFormat::kMarkdown},
      {"[plain]", RichFormat::kPlain},
  }};
  for (const auto& [tag, format] : kTags)
    if (text.starts_with(tag)) return {format, tag.size()};
  return {otherwise, 0};
}

std::string shown_text(std::string_view text, RichFormat format) {
  switch (format) {
    case RichFormat::kHtml:
    case RichFormat::kMoodle:
      return one_line(html_text(text));
    case RichFormat::kMarkdown:
      return one_line(markdown_text(text));
    case RichFormat::kPlain:
      break;
  }
  return one_line(text);
}

// True only for the character right after the '&': in "&#233;" that is the '#' at 1, which
// therefore belongs to the reference.
bool in_character_reference(std::string_view text, std::size_t at) {
  if (at == 0 || text[at - 1] != '&') return false;
  return reference_at(text, at - 1).second != 0;
}

}  // namespace kiz
