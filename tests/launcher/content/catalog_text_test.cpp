// Catalogue Markdown as cleaned HTML: the three extensions, the allow-list, and texts written
// to cost the launcher (tables that fill in empty cells, nesting the HTML parser walks again
// and again, formatting the parser keeps reopening, expansions, sheer size).
#include "launcher/content/catalog_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "core/text.h"
#include "core/unicode_text.h"
#include "support/peak_memory.h"

namespace vorn {
namespace {

bool has(const std::string& html, std::string_view part) {
  return html.find(part) != std::string::npos;
}

// The markup of a cleaned text: its tags, lower-cased (text is escaped, so it cannot hold any).
std::vector<std::string> tags_of(const std::string& html) {
  std::vector<std::string> tags;
  for (std::size_t open = html.find('<'); open != std::string::npos;
       open = html.find('<', open + 1)) {
    std::string tag = html.substr(open, html.find('>', open) - open + 1);
    for (auto& ch : tag) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    tags.push_back(std::move(tag));
  }
  return tags;
}

TEST(MarkdownHtml, RendersTheThreeExtensionsAndKeepsTheAllowedHtml) {
  struct Case {
    const char* markdown;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const Case cases[] = {
      {"| a | b |\n|---|---|\n| 1 | 2 |", {"<table>", "<thead>", "<tbody>", "<td>1</td>"}, {}},
      {"| a |\n|:-:|\n| 1 |", {"<th align=\"center\">a</th>"}, {}},
      {"~~x~~ and ~y~", {"<del>x</del>", "<del>y</del>"}, {}},
      {"- [x] done\n- [ ] todo", {"done", "todo"}, {"<input"}},
      {"<details><summary>S</summary>t</details>",
       {"<details><summary>S</summary>t</details>"},
       {}},
      {"<center>c</center>", {"<center>c</center>"}, {}},
      {"<font color=\"red\">f</font>", {"<font>f</font>"}, {"color"}},
      {"<img src=\"https://h/i.png\" width=\"10\" height=\"20\" onclick=\"x\">",
       {"src=\"https://h/i.png\"", "width=\"10\"", "height=\"20\""},
       {"onclick"}},
      {"[l](https://e.org)", {"<a href=\"https://e.org\" rel=\"noopener noreferrer\">l</a>"}, {}},
      {"[m](mailto:a@b)", {"href=\"mailto:a@b\"", "rel=\"noopener noreferrer\""}, {}},
      {"[r](docs/page.md)", {"href=\"docs/page.md\""}, {}},
      {"<a href=\"https://e.org\" rel=\"opener\">x</a>",
       {"rel=\"noopener noreferrer\""},
       {"opener\""}},
      {"<div onmouseover=\"x\" align=\"center\">d</div>",
       {"<div align=\"center\">d</div>"},
       {"onmouse"}},
      {"https://bare.example/url", {"https://bare.example/url"}, {"<a"}},
      {"", {}, {"<"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markdown);
    const std::string html = render_markdown_html(c.markdown);
    for (const auto& p : c.present) EXPECT_TRUE(has(html, p)) << html;
    for (const auto& a : c.absent) EXPECT_FALSE(has(html, a)) << html;
  }
  EXPECT_EQ(render_markdown_html(""), "");
}

// Nothing that could run or load script gets through, however it is written.
TEST(MarkdownHtml, NothingActiveGetsThrough) {
  const char* attacks[] = {
      "<script>alert(1)</script>ok",
      "<SCRIPT SRC=//x.example/a.js></SCRIPT>ok",
      "<style>p{background:url(javascript:alert(1))}</style>ok",
      "<img src=x onerror=alert(1)>",
      "<img src=\"javascript:alert(1)\">",
      "<img src=\"data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=\">",
      "[j](javascript:alert(1))",
      "[j](JaVaScRiPt:alert(1))",
      "<a href=\"java&#x09;script:alert(1)\">t</a>",
      "<a href=\" &#14; javascript:alert(1)\">t</a>",
      "<a href=\"vbscript:msgbox(1)\">t</a>",
      "[f](ftp://h/)",
      "<iframe src=\"https://evil.example\"></iframe>ok",
      "<svg onload=alert(1)><script>alert(1)</script><a "
      "xlink:href=\"javascript:alert(1)\">s</a></svg>",
      "<math><mtext><script>alert(1)</script></mtext></math>",
      "<p style=\"background:url(javascript:alert(1))\">p</p>",
      "<object data=\"x.swf\"></object><embed src=\"x.swf\">",
      "<form action=\"https://evil.example\"><input name=q><button "
      "formaction=javascript:alert(1)>b</button></form>",
      "<meta http-equiv=\"refresh\" content=\"0;url=javascript:alert(1)\">",
      "<base href=\"javascript:alert(1)//\">",
      "<link rel=stylesheet href=\"https://evil.example/x.css\">",
      "<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></noscript>",
      "<template><script>alert(1)</script></template>",
      "<!-- <script>alert(1)</script> -->ok",
      "<div onclick=\"alert(1)\" ONCLICK=\"alert(1)\" onpointerdown=x>d</div>",
      "<a href=\"https://e.org\" target=\"_blank\" onmouseover=\"x\">l</a>",
      "<details open ontoggle=alert(1)><summary>s</summary></details>",
      "<table background=\"javascript:alert(1)\"><tr><td>x</td></tr></table>",
  };
  for (const char* attack : attacks) {
    SCOPED_TRACE(attack);
    const std::string html = render_markdown_html(attack);
    for (const auto& tag : tags_of(html)) {
      for (const char* bad :
           {"<script",   "<style",      "<iframe",   "<svg",  "<math", "<object", "<embed",
            "<form",     "<input",      "<button",   "<meta", "<base", "<link",   "<template",
            "<noscript", "javascript:", "vbscript:", "data:", "ftp:",  "<!--"})
        EXPECT_FALSE(has(tag, bad)) << bad << " in " << html;
      // Attribute names, with the (escaped, quoted) values left out.
      const std::string names = std::regex_replace(tag, std::regex("=\"[^\"]*\""), "");
      for (const char* bad : {" on", "style", "xlink", "target", "background", "formaction"})
        EXPECT_FALSE(has(names, bad)) << bad << " in " << html;
    }
    EXPECT_FALSE(has(html, "alert(1)</")) << html;  // no script body left as text either
  }
  EXPECT_EQ(render_markdown_html("<script>alert(1)</script>ok"), "ok\n");
  EXPECT_EQ(render_markdown_html("<style>p{}</style>"), "\n");
}

void core_escape(std::string& out, std::string_view text) {
  core::html_escape_into(out, text, false);
}

std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// Each of these once cost gigabytes, minutes or the process itself; now each is the start of
// its text, plain and escaped, under the note.
TEST(MarkdownHtml, ATextThatWouldCostTheLauncherIsShownPlainAndShort) {
  struct Case {
    const char* name;
    std::string markdown;
  };
  std::string formatting;
  for (int i = 0; i < 2000; ++i) formatting += "<b class=\"c" + std::to_string(i) + "\">";
  formatting += repeat("<p>x", 2000);
  const Case cases[] = {
      // Every short row is filled up to the header's 2,000 cells.
      {"a wide table with many short rows",
       repeat("|a", 2000) + "|\n" + repeat("|-", 2000) + "|\n" + repeat("x\n", 2000)},
      {"a wider one",
       repeat("|a", 11000) + "|\n" + repeat("|-", 11000) + "|\n" + repeat("x\n", 11000)},
      {"a row of 30,000 cells", "|a|b|\n|-|-|\n" + repeat("|", 30000) + "\n"},
      {"13,000 nested divs", repeat("<div>", 13000)},
      // Each bold end leaves its div open inside a new bold element.
      {"bold ended inside every div", repeat("<b><div></b>", 13000)},
      {"distinct bold elements reopened in every paragraph", formatting},
      {"20,000 nested quotes", repeat("> ", 20000) + "a"},
      {"emphasis nested 10,000 deep", repeat("*a **a ", 5000) + "b" + repeat(" a** a*", 5000)},
      {"a reference expanded 60,000 times",
       "[a]: https://example.org/" + std::string(1000, 'x') + "\n\n" + repeat("[a] ", 60000)},
      {"a body of a megabyte", repeat("Words, words and more words.\n\n", 40000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string html = render_markdown_html(c.markdown);
    ASSERT_TRUE(html.starts_with(kShortenedTextNote)) << html.substr(0, 300);
    EXPECT_LT(html.size(), std::size_t{64} << 10);
    // Only the launcher's own markup: the author's tags are text now.
    for (const auto& tag : tags_of(html))
      EXPECT_TRUE(tag == "<p>" || tag == "</p>" || tag == "<br>" ||
                  tag == tags_of(std::string(kShortenedTextNote)).front())
          << tag;
    std::string start;
    core_escape(start, c.markdown.substr(0, c.markdown.find('\n')).substr(0, 40));
    EXPECT_TRUE(has(html, start)) << start;
  }
}

// What the parsers build of a text is held to their budget: an empty cell costs cmark a few
// hundred bytes, a reopened bold element costs gumbo one more element in every block.
TEST(MarkdownHtml, TheParsersStayWithinTheirMemory) {
  std::string reopened = "<div>";
  for (int i = 0; i < 250; ++i) reopened += "<b class=\"c" + std::to_string(i) + "\">";
  reopened += "</div>" + repeat("<div>x</div>", 10000);
  struct Case {
    const char* name;
    std::string markdown;
  };
  const Case cases[] = {
      {"a table of 200 columns and 5,000 short rows",
       repeat("|a", 200) + "|\n" + repeat("|-", 200) + "|\n" + repeat("x\n", 5000)},
      {"250 bold elements reopened in 10,000 divs", reopened},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::reset_peak_memory();
    const std::string html = render_markdown_html(c.markdown);
    EXPECT_LT(test::peak_memory_bytes(), test::kBigInputMemoryBound);
    EXPECT_TRUE(html.starts_with(kShortenedTextNote));
  }
}

// The limits leave real pages alone, big ones included.
TEST(MarkdownHtml, ALongRealPageKeepsItsLayout) {
  const std::string section =
      "## Features\n\nSome *text* with `code`, [a link](https://e.org) and **bold**.\n\n"
      "| Option | Default | Notes |\n|---|:-:|---|\n| speed | 1 | ~~old~~ new |\n| size | 2 | |\n\n"
      "- [x] one\n  - nested\n    > quoted\n\n<details><summary>More</summary>\n\n"
      "<div align=\"center\"><font>text</font> <b><i>deep</i></b></div>\n\n</details>\n\n";
  const std::string markdown = repeat(section, 150);  // about 48 KiB, 150 tables
  ASSERT_GT(markdown.size(), std::size_t{40} << 10);
  const std::string html = render_markdown_html(markdown);
  EXPECT_FALSE(has(html, "text-shortened"));
  std::size_t tables = 0;
  for (std::size_t at = html.find("<table>"); at != std::string::npos;
       at = html.find("<table>", at + 1))
    ++tables;
  EXPECT_EQ(tables, 150u);
  EXPECT_TRUE(has(html, "<div align=\"center\"><font>text</font> <b><i>deep</i></b></div>"));
}

// Every link closed walks back over the image openers still open in its block: a body holding
// more of them times its closing brackets than the bound is shown plain before any parsing,
// and one at the bound, or one whose openers are spread over blocks, keeps its layout.
TEST(MarkdownHtml, ImageOpenersLeftOpenBeforeLinksAreShownPlain) {
  struct Case {
    std::string name;
    std::string markdown;
    bool plain;
  };
  const std::string gallery = repeat("![shot](https://e.org/s.png) ", 1000);
  const Case cases[] = {
      {"a 256 KiB body of unclosed image openers and links", repeat("![[]()", 43690), true},
      {"2,000 openers and 2,000 closers in one block", repeat("![[]()", 2000), false},
      {"2,001 of each", repeat("![[]()", 2001), true},
      {"their lines in one paragraph", repeat("![[]()\n", 2001), true},
      {"1,400 of each in two blocks", repeat("![[]()", 1400) + "\n\n" + repeat("![[]()", 1400),
       false},
      {"a gallery of 1,000 images in one paragraph", gallery, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string html = render_markdown_html(c.markdown);
    EXPECT_EQ(html.starts_with(kShortenedTextNote), c.plain) << html.substr(0, 200);
  }
  EXPECT_TRUE(has(render_markdown_html(gallery), "<img src=\"https://e.org/s.png\" alt=\"shot\">"));
}

// The plain form keeps the text's paragraphs and lines, escaped, and says it is cut.
TEST(MarkdownHtml, ThePlainFormKeepsParagraphsAndEscapes) {
  const std::string markdown = "First <b>line</b>\nsecond & line\n\n\nNext paragraph\n" +
                               repeat("<div>", 300) + "\n\n" + std::string(20000, 'z');
  const std::string html = render_markdown_html(markdown);
  EXPECT_TRUE(html.starts_with(std::string(kShortenedTextNote) +
                               "<p>First &lt;b&gt;line&lt;/b&gt;<br>second &amp; line</p><p>Next "
                               "paragraph<br>&lt;div&gt;&lt;div&gt;"))
      << html.substr(0, 400);
  EXPECT_TRUE(html.ends_with("z …</p>")) << html.substr(html.size() - 40);
}

// The cleaning step alone has the same limits.
TEST(MarkdownHtml, TheCleanerAloneRefusesMarkupNestedTooDeep) {
  const std::string html = sanitize_html(repeat("<blockquote>", 5000) + "x");
  EXPECT_TRUE(html.starts_with(kShortenedTextNote));
  EXPECT_EQ(sanitize_html(repeat("<blockquote>", 50) + "x" + repeat("</blockquote>", 50)),
            repeat("<blockquote>", 50) + "x" + repeat("</blockquote>", 50));
}

// The cleaned answer may reach 2 MiB and no further: escaping makes each '&' five bytes, so a
// small text can pass it; past it the text is shown plain.
TEST(MarkdownHtml, TheCleanedAnswerStopsAtTwoMebibytes) {
  constexpr std::size_t kAnswer = std::size_t{2} << 20;
  const std::size_t amps = kAnswer / 5;
  const std::string at = std::string(amps, '&') + std::string(kAnswer - 5 * amps, 'a');
  const std::string html = sanitize_html(at);
  EXPECT_EQ(html.size(), kAnswer);
  EXPECT_TRUE(html.starts_with("&amp;&amp;")) << html.substr(0, 100);
  EXPECT_FALSE(has(html, "text-shortened"));

  const std::string past = sanitize_html(at + "a");
  EXPECT_TRUE(past.starts_with(std::string(kShortenedTextNote) + "<p>&amp;&amp;"))
      << past.substr(0, 300);
  EXPECT_LT(past.size(), std::size_t{64} << 10);
}

// A row may hold 256 cell bars; one more and the whole text is shown plain.
TEST(MarkdownHtml, ATableRowAtItsWidthRendersAndOnePastFallsBack) {
  const std::string head = repeat("|h", 255) + "|\n" + repeat("|-", 255) + "|\n";
  const std::string at = render_markdown_html(head + repeat("|c", 255) + "|\n");
  EXPECT_TRUE(has(at, "<table>")) << at.substr(0, 300);
  EXPECT_FALSE(has(at, "text-shortened"));
  const auto tags = tags_of(at);
  EXPECT_EQ(std::ranges::count(tags, "<th>"), 255);
  EXPECT_EQ(std::ranges::count(tags, "<td>"), 255);

  const std::string past = render_markdown_html(head + repeat("|c", 256) + "|\n");
  EXPECT_TRUE(past.starts_with(std::string(kShortenedTextNote) + "<p>|h|h|"))
      << past.substr(0, 300);
  EXPECT_FALSE(has(past, "<table>"));
}

// The plain form shows at most 8 KiB of the text and ends at a character's boundary, whatever
// the width of the character the limit falls in.
TEST(MarkdownHtml, ThePlainFormIsCutBetweenCharacters) {
  constexpr std::size_t kShown = std::size_t{8} << 10;
  const std::string too_wide = repeat("|", 257) + "\n";
  for (const std::string ch : {"ж", "€", "😀"}) {
    for (std::size_t lead = 0; lead < ch.size(); ++lead) {
      SCOPED_TRACE(ch + " after " + std::to_string(lead));
      const std::string body = std::string(lead, 'a') + repeat(ch, kShown);
      const std::string html = render_markdown_html(too_wide + body);
      ASSERT_TRUE(html.starts_with(kShortenedTextNote)) << html.substr(0, 300);
      EXPECT_TRUE(core::is_valid_utf8(html));
      EXPECT_FALSE(has(html, "\xEF\xBF\xBD")) << "a character cut in two";
      // Whole characters up to the last one that fits.
      const std::size_t room = kShown - too_wide.size() - lead;
      const std::string shown = std::string(lead, 'a') + repeat(ch, room / ch.size());
      EXPECT_TRUE(html.ends_with("<br>" + shown + " …</p>")) << html.substr(html.size() - 40);
    }
  }
}

}  // namespace
}  // namespace vorn
