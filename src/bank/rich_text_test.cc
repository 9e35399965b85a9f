/*
 * Checks shown_text on a table of markup and expected text, then format_tag and
 * in_character_reference on single calls with edge cases.
 */
#include "bank/rich_text.h"

#include <gtest/gtest.h>

namespace kiz {
namespace {

TEST(RichTextTest, TextACandidateReads) {
  struct Case {
    RichFormat format;
    const char* text;
    const char* shown;
  } cases[] = {
      {RichFormat::kHtml, "<p>un</p><p>deux<br/>trois</p>", "un deux trois"},
      {RichFormat::kHtml, "<span title=\"a > b\">x</span><!-- <p> -->y", "xy"},
      {RichFormat::kHtml, "a < b et c <3", "a < b et c <3"},
      {RichFormat::kHtml, "&#233;&#xE9;&#XE9;&#160;&Eacute;&rsquo;&shy;", "ééé É’"},
      {RichFormat::kHtml, "&#0; &#xD800; &#; &nom; & ;", "&#0; &#xD800; &#; &nom; & ;"},
      {RichFormat::kMoodle, "  l&#39;&nbsp;&nbsp;eau\n ", "l' eau"},
      {RichFormat::kMarkdown, "***tout*** (*ici*) a*b _____", "tout (ici) a*b _____"},
      {RichFormat::kPlain, " <b>&amp;</b>  *x* ", "<b>&amp;</b> *x*"},
  };
  // The source text is printed on failure, since the cases have no names.
  for (const Case& c : cases) EXPECT_EQ(c.shown, shown_text(c.text, c.format)) << c.text;
}

TEST(RichTextTest, TagsAndReferences) {
  EXPECT_EQ(RichFormat::kMarkdown, format_tag("[markdown]x", RichFormat::kPlain).format);
  EXPECT_EQ(10u, format_tag("[markdown]x", RichFormat::kPlain).length);
  // Tags match in lower case only, so "[HTML]" counts as ordinary text and has length 0.
  EXPECT_EQ(0u, format_tag("[HTML]x", RichFormat::kHtml).length);
  EXPECT_EQ(RichFormat::kHtml, format_tag("x", RichFormat::kHtml).format);
  EXPECT_TRUE(in_character_reference("l&#39;eau", 2));
  // Neither a "&#" with no digits after it nor a '#' without its '&' makes a reference.
  EXPECT_FALSE(in_character_reference("&#bien", 1));
  EXPECT_FALSE(in_character_reference("a#39;", 1));
}

}  // namespace
}  // namespace kiz
