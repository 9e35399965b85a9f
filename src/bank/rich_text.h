// The text formats of the learning platforms (Moodle's [html], [moodle],
// [markdown] and [plain]) brought down to the plain text a candidate reads:
// a question file has no markup, and its 72-character limit counts what the
// screen shows, never the tags around it.
#pragma once

#include <string>
#include <string_view>

namespace kiz {

enum class RichFormat {
  kPlain,     // the text as it is
  kHtml,      // Moodle's editor: tags, attributes and character references
  kMoodle,    // Moodle's own auto-format: HTML allowed, read as [html]
  kMarkdown,  // emphasis marks around words
};

// The format a "[html]"-style tag names, and the tag's length in `text`'s
// first bytes; the length is 0, and the format `otherwise`, when the text
// opens with no such tag.
struct FormatTag {
  RichFormat format = RichFormat::kPlain;
  std::size_t length = 0;
};
FormatTag format_tag(std::string_view text, RichFormat otherwise);

// The text a candidate reads, on one line: for HTML, tags removed (a line
// break, a paragraph or a list item standing as a blank), character
// references decoded (named, decimal and hexadecimal; a non-breaking space
// is a blank), an unknown one left as written; for Markdown, the * and _
// of emphasis removed. Runs of blanks are one blank, none at the ends.
std::string shown_text(std::string_view text, RichFormat format);

// Whether the '#' at `at` stands inside a numeric character reference
// ("&#39;"), where a format with references needs it as text.
bool in_character_reference(std::string_view text, std::size_t at);

}  // namespace kiz
