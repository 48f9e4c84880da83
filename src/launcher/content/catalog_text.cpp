#include "launcher/content/catalog_text.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "core/text.h"
#include "core/unicode_text.h"

namespace vorn {

namespace {

// Real project pages, changelogs and server descriptions are a few dozen KiB at most; the
// catalogue itself caps a body at 65,536 characters.
constexpr std::size_t kMarkdownBytes = std::size_t{256} << 10;
// The table extension's work on a row grows with the square of its cells.
constexpr std::size_t kRowPipes = 256;
// What each of the two parsers may take: a 12 KB table fills its empty cells into a gigabyte
// without it.
constexpr std::size_t kParserBytes = std::size_t{64} << 20;
// Each link closed walks back over the image openers ("![" without its end yet) still open in
// its block, so the Markdown parser's time grows with their product.
constexpr std::uint64_t kBracketSteps = 4'000'000;
// The HTML parser's work on an element grows with the depth it stands at.
constexpr std::size_t kNesting = 256;
constexpr std::size_t kRawHtmlBytes = std::size_t{3} << 20;
// The answer, which the interface cleans and lays out once more.
constexpr std::size_t kHtmlBytes = std::size_t{2} << 20;
// How much of a text too big to lay out is shown plain.
constexpr std::size_t kPlainBytes = std::size_t{8} << 10;

// --- Memory with a limit ----------------------------------------------------------------------

// The memory of one parser run. Every block is tracked, so a run that passes its limit is
// abandoned: the allocation jumps back to where the run began (out of the C library's frames,
// which own nothing but these blocks) and the budget frees whatever the parser had taken.
class Budget {
 public:
  explicit Budget(std::size_t limit) : limit_(limit) {}
  Budget(const Budget&) = delete;
  Budget& operator=(const Budget&) = delete;
  ~Budget() {
    while (head_.next != &head_) {
      Block* b = head_.next;
      unlink(b);
      std::free(b);
    }
  }

  // Where a run that passes the limit resumes; set by the run, cleared after it.
  std::jmp_buf* escape = nullptr;

  void* allocate(std::size_t count, std::size_t size, bool zero) {
    if (size != 0 && count > limit_ / size) exhausted();
    const std::size_t n = count * size;
    take(sizeof(Block) + n);
    void* raw = zero ? std::calloc(1, sizeof(Block) + n) : std::malloc(sizeof(Block) + n);
    if (!raw) exhausted();
    auto* b = static_cast<Block*>(raw);
    b->size = n;
    link(b);
    return b + 1;
  }

  void* reallocate(void* p, std::size_t n) {
    if (!p) return allocate(1, n, false);
    Block* b = static_cast<Block*>(p) - 1;
    const std::size_t old = b->size;
    if (n > old) take(n - old);
    unlink(b);
    auto* grown = static_cast<Block*>(std::realloc(b, sizeof(Block) + n));
    if (!grown) {
      link(b);
      exhausted();
    }
    if (n < old) used_ -= old - n;
    grown->size = n;
    link(grown);
    return grown + 1;
  }

  void release(void* p) {
    if (!p) return;
    Block* b = static_cast<Block*>(p) - 1;
    unlink(b);
    used_ -= sizeof(Block) + b->size;
    std::free(b);
  }

 private:
  struct alignas(std::max_align_t) Block {
    Block* prev;
    Block* next;
    std::size_t size;
  };

  // Counts n more bytes, or abandons the run when they do not fit.
  void take(std::size_t n) {
    if (n > limit_ - used_) exhausted();
    used_ += n;
  }
  [[noreturn]] void exhausted() { std::longjmp(*escape, 1); }
  void link(Block* b) {
    b->prev = &head_;
    b->next = head_.next;
    head_.next->prev = b;
    head_.next = b;
  }
  void unlink(Block* b) {
    b->prev->next = b->next;
    b->next->prev = b->prev;
  }

  std::size_t limit_;
  std::size_t used_ = 0;
  Block head_{&head_, &head_, 0};
};

// --- Markdown ---------------------------------------------------------------------------------

// cmark's allocator carries no context of its own: the run on this thread names its budget.
thread_local Budget* t_markdown_budget = nullptr;

void* markdown_calloc(std::size_t count, std::size_t size) {
  return t_markdown_budget->allocate(count, size, true);
}
void* markdown_realloc(void* p, std::size_t size) {
  return t_markdown_budget->reallocate(p, size);
}
void markdown_free(void* p) {
  t_markdown_budget->release(p);
}

// Raw HTML must reach the cleaner, which decides what stays of it.
constexpr int kMarkdownOptions = CMARK_OPT_UNSAFE;

// Between the jump target and the last allocation only C calls and plain pointers live here.
void render_markdown_bounded(Budget& budget, std::string_view markdown,
                             std::optional<std::string>& out) {
  std::jmp_buf escape;
  budget.escape = &escape;
  cmark_mem mem = {markdown_calloc, markdown_realloc, markdown_free};
  if (setjmp(escape) == 0) {
    cmark_parser* parser = cmark_parser_new_with_mem(kMarkdownOptions, &mem);
    for (const char* name : {"table", "strikethrough", "tasklist"})
      if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name))
        cmark_parser_attach_syntax_extension(parser, ext);
    cmark_parser_feed(parser, markdown.data(), markdown.size());
    cmark_node* doc = cmark_parser_finish(parser);
    char* html = cmark_render_html_with_mem(doc, kMarkdownOptions,
                                            cmark_parser_get_syntax_extensions(parser), &mem);
    out.emplace(html ? html : "");
    mem.free(html);
    cmark_node_free(doc);
    cmark_parser_free(parser);
  }
  budget.escape = nullptr;
}

// None when the run passed its memory.
std::optional<std::string> markdown_to_raw_html(std::string_view markdown) {
  static std::once_flag registered;
  std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
  Budget budget(kParserBytes);
  std::optional<std::string> out;
  t_markdown_budget = &budget;
  render_markdown_bounded(budget, markdown, out);
  t_markdown_budget = nullptr;
  return out;
}

bool rows_within_width(std::string_view markdown) {
  std::size_t pipes = 0;
  for (char c : markdown) {
    if (c == '\n')
      pipes = 0;
    else if (c == '|' && ++pipes > kRowPipes)
      return false;
  }
  return true;
}

// Whether the link parsing stays within its steps, told without parsing: a block never spans a
// blank line, so in each part between blank lines the image openers times the closing brackets
// bound the walks over open image openers, whatever code spans or escapes hide of them.
bool brackets_within_steps(std::string_view markdown) {
  std::uint64_t steps = 0, images = 0, closers = 0;
  bool blank_line = true;
  for (std::size_t i = 0; i < markdown.size(); ++i) {
    const char c = markdown[i];
    if (c == '\n') {
      if (blank_line) {
        steps += images * closers;
        images = closers = 0;
      }
      blank_line = true;
      continue;
    }
    if (c != ' ' && c != '\t' && c != '\r') blank_line = false;
    if (c == '[' && i > 0 && markdown[i - 1] == '!') ++images;
    if (c == ']') ++closers;
  }
  steps += images * closers;
  return steps <= kBracketSteps;
}

// --- The allow-list ---------------------------------------------------------------------------

const std::set<std::string_view>& allowed_tags() {
  static const std::set<std::string_view> tags = {
      "a",        "abbr",       "acronym",    "area",    "article", "aside",  "b",       "bdi",
      "bdo",      "blockquote", "br",         "caption", "center",  "cite",   "code",    "col",
      "colgroup", "data",       "dd",         "del",     "details", "dfn",    "div",     "dl",
      "dt",       "em",         "figcaption", "figure",  "font",    "footer", "h1",      "h2",
      "h3",       "h4",         "h5",         "h6",      "header",  "hgroup", "hr",      "i",
      "img",      "ins",        "kbd",        "li",      "map",     "mark",   "nav",     "ol",
      "p",        "pre",        "q",          "rp",      "rt",      "rtc",    "ruby",    "s",
      "samp",     "small",      "span",       "strike",  "strong",  "sub",    "summary", "sup",
      "table",    "tbody",      "td",         "tfoot",   "th",      "thead",  "time",    "tr",
      "tt",       "u",          "ul",         "var",     "wbr"};
  return tags;
}

bool generic_attribute(std::string_view name) {
  return name == "lang" || name == "title" || name == "align" || name == "width" ||
         name == "height";
}

bool tag_attribute(std::string_view tag, std::string_view name) {
  static const std::set<std::pair<std::string_view, std::string_view>> allowed = {
      {"a", "href"},        {"a", "hreflang"},       {"bdo", "dir"},       {"blockquote", "cite"},
      {"q", "cite"},        {"col", "char"},         {"col", "charoff"},   {"col", "span"},
      {"colgroup", "char"}, {"colgroup", "charoff"}, {"colgroup", "span"}, {"del", "cite"},
      {"del", "datetime"},  {"ins", "cite"},         {"ins", "datetime"},  {"hr", "size"},
      {"img", "alt"},       {"img", "src"},          {"ol", "start"},      {"table", "char"},
      {"table", "charoff"}, {"table", "summary"},    {"tbody", "char"},    {"tbody", "charoff"},
      {"thead", "char"},    {"thead", "charoff"},    {"tfoot", "char"},    {"tfoot", "charoff"},
      {"tr", "char"},       {"tr", "charoff"},       {"td", "char"},       {"td", "charoff"},
      {"td", "colspan"},    {"td", "headers"},       {"td", "rowspan"},    {"th", "char"},
      {"th", "charoff"},    {"th", "colspan"},       {"th", "headers"},    {"th", "rowspan"},
      {"th", "scope"}};
  return allowed.contains({tag, name});
}

bool url_attribute(std::string_view name) {
  return name == "href" || name == "src" || name == "cite" || name == "longdesc";
}

// A URL keeps its attribute when it is relative or its scheme is http, https or mailto. The
// scheme is read the way browsers read it: control characters and blanks do not count.
bool allowed_url(std::string_view url) {
  std::string compact;
  for (unsigned char c : url)
    if (c > 0x20 && c != 0x7f) compact += static_cast<char>(c);
  const std::size_t colon = compact.find(':');
  if (colon == std::string::npos) return true;
  const std::size_t stop = compact.find_first_of("/?#");
  if (stop != std::string::npos && stop < colon) return true;
  const std::string scheme = core::ascii_lower(std::string_view(compact).substr(0, colon));
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

// Elements whose content goes with them.
bool dropped_with_content(GumboTag tag) {
  return tag == GUMBO_TAG_SCRIPT || tag == GUMBO_TAG_STYLE || tag == GUMBO_TAG_TEMPLATE;
}

bool void_element(std::string_view tag) {
  return tag == "br" || tag == "hr" || tag == "img" || tag == "wbr" || tag == "col" ||
         tag == "area";
}

// Whether the markup stays within the nesting limit, told from its tags alone and never below
// what the HTML parser builds of them: a start tag opens an element (unless it is void, or its
// end is implied and it never nests inside itself); an end tag closes the nearest open element
// of its name when no table or other scope lies between, a formatting element alone, any
// other together with what was opened inside it except formatting elements, which the parser
// opens again. Foreign content (SVG, MathML) may close its elements itself. Text inside
// comments and scripts counts like markup, which only errs towards too deep.
bool markup_within_nesting(std::string_view html) {
  static const std::set<std::string_view> not_nesting = {
      "p",     "li",     "dt",    "dd",    "tr",     "td",       "th",      "option",   "optgroup",
      "rb",    "rp",     "rt",    "rtc",   "tbody",  "thead",    "tfoot",   "colgroup", "br",
      "hr",    "img",    "wbr",   "col",   "area",   "input",    "meta",    "link",     "base",
      "embed", "source", "track", "param", "keygen", "basefont", "bgsound", "frame"};
  static const std::set<std::string_view> formatting = {"a",      "b",      "big",  "code", "em",
                                                        "font",   "i",      "nobr", "s",    "small",
                                                        "strike", "strong", "tt",   "u"};
  static const std::set<std::string_view> scope = {
      "applet", "caption", "html",   "table",         "td",
      "th",     "marquee", "object", "template",      "mi",
      "mo",     "mn",      "ms",     "mtext",         "svg",
      "math",   "desc",    "title",  "foreignobject", "annotation-xml"};
  std::vector<std::string> open;
  std::size_t i = 0;
  while ((i = html.find('<', i)) != std::string_view::npos) {
    const bool closing = i + 1 < html.size() && html[i + 1] == '/';
    const std::size_t name_at = i + (closing ? 2 : 1);
    std::size_t name_end = name_at;
    while (name_end < html.size() &&
           (std::isalnum(static_cast<unsigned char>(html[name_end])) || html[name_end] == '-'))
      ++name_end;
    const std::size_t close = html.find('>', name_end);
    if (name_end == name_at || close == std::string_view::npos) {
      i = name_at;
      continue;
    }
    std::string name = core::ascii_lower(html.substr(name_at, name_end - name_at));
    i = close + 1;
    if (closing) {
      auto it = open.rbegin();
      while (it != open.rend() && *it != name && !scope.contains(*it)) ++it;
      if (it == open.rend() || *it != name) continue;
      const auto at = static_cast<std::size_t>(std::next(it).base() - open.begin());
      std::vector<std::string> reopened;
      if (!formatting.contains(name))
        for (std::size_t k = at + 1; k < open.size(); ++k)
          if (formatting.contains(open[k])) reopened.push_back(std::move(open[k]));
      if (formatting.contains(name)) {
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(at));
      } else {
        open.resize(at);
        std::ranges::move(reopened, std::back_inserter(open));
      }
      continue;
    }
    if (html[close - 1] == '/' &&
        std::ranges::any_of(open, [](const std::string& e) { return e == "svg" || e == "math"; }))
      continue;
    if (not_nesting.contains(name)) continue;
    open.push_back(std::move(name));
    if (open.size() > kNesting) return false;
  }
  return true;
}

void* html_allocate(void* budget, std::size_t size) {
  return static_cast<Budget*>(budget)->allocate(1, size, false);
}
void html_free(void* budget, void* p) {
  static_cast<Budget*>(budget)->release(p);
}

// Null when the run passed its memory; only the parser's C frames lie between.
GumboOutput* parse_html_bounded(Budget& budget, const GumboOptions& options,
                                std::string_view html) {
  std::jmp_buf escape;
  budget.escape = &escape;
  GumboOutput* parsed = nullptr;
  if (setjmp(escape) == 0) parsed = gumbo_parse_with_options(&options, html.data(), html.size());
  budget.escape = nullptr;
  return parsed;
}

// The walk over the parsed markup, writing what the allow-list keeps, until the answer's limit.
class Cleaner {
 public:
  bool over() const { return over_; }
  std::string take() { return std::move(out_); }

  void children(const GumboVector& list, int depth) {
    for (unsigned i = 0; i < list.length && !over_; ++i)
      node(static_cast<const GumboNode*>(list.data[i]), depth + 1);
    if (out_.size() > kHtmlBytes) over_ = true;
  }

 private:
  void node(const GumboNode* n, int depth) {
    // Deeper than any real page: the rest is left out rather than walked.
    if (depth > 400) return;
    switch (n->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        core::html_escape_into(out_, n->v.text.text, false);
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE:
        element(n->v.element, depth);
        break;
      case GUMBO_NODE_DOCUMENT:
        children(n->v.document.children, depth);
        break;
      case GUMBO_NODE_COMMENT:
        break;
    }
  }

  void element(const GumboElement& el, int depth) {
    if (dropped_with_content(el.tag)) return;
    const std::string_view tag = gumbo_normalized_tagname(el.tag);
    // Foreign content (SVG, MathML) and unknown tags keep only their text.
    if (el.tag_namespace != GUMBO_NAMESPACE_HTML || tag.empty() || !allowed_tags().contains(tag))
      return children(el.children, depth);

    out_ += '<';
    out_ += tag;
    for (unsigned i = 0; i < el.attributes.length; ++i) {
      const auto* attr = static_cast<const GumboAttribute*>(el.attributes.data[i]);
      if (attr->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE) continue;
      const std::string name = core::ascii_lower(attr->name);
      if (name.starts_with("on") || name == "rel") continue;
      if (!generic_attribute(name) && !tag_attribute(tag, name)) continue;
      if (url_attribute(name) && !allowed_url(attr->value)) continue;
      out_ += ' ';
      out_ += name;
      out_ += "=\"";
      core::html_escape_into(out_, attr->value, true);
      out_ += '"';
    }
    if (tag == "a") out_ += " rel=\"noopener noreferrer\"";
    out_ += '>';
    if (void_element(tag)) return;
    children(el.children, depth);
    out_ += "</";
    out_ += tag;
    out_ += '>';
  }

  std::string out_;
  bool over_ = false;
};

// None when the markup is past a limit.
std::optional<std::string> clean_html(std::string_view html) {
  if (html.empty()) return std::string();
  if (html.size() > kRawHtmlBytes || !markup_within_nesting(html)) return std::nullopt;
  Budget budget(kParserBytes);
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = html_allocate;
  options.deallocator = html_free;
  options.userdata = &budget;
  options.fragment_context = GUMBO_TAG_DIV;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  // Parse errors are not read, and each one would keep a copy of the open elements.
  options.max_errors = 0;
  GumboOutput* parsed = parse_html_bounded(budget, options, html);
  if (!parsed) return std::nullopt;
  Cleaner cleaner;
  if (parsed->root && parsed->root->type == GUMBO_NODE_ELEMENT)
    cleaner.children(parsed->root->v.element.children, 0);
  gumbo_destroy_output(&options, parsed);
  if (cleaner.over()) return std::nullopt;
  return cleaner.take();
}

// The start of the text, escaped, its paragraphs and lines kept, under the note.
std::string plain_text_html(std::string_view text) {
  const std::string_view shown = core::utf8_prefix_bytes(text, kPlainBytes);
  std::string out(kShortenedTextNote);
  bool in_paragraph = false, after_blank = false;
  for (std::string_view line : core::text_lines(shown)) {
    if (core::trim_unicode(line).empty()) {
      after_blank = true;
      continue;
    }
    if (!in_paragraph)
      out += "<p>";
    else
      out += after_blank ? "</p><p>" : "<br>";
    in_paragraph = true;
    after_blank = false;
    core::html_escape_into(out, core::utf8_lossy(line), false);
  }
  if (shown.size() < text.size()) out += in_paragraph ? " …" : "<p>…";
  if (in_paragraph || shown.size() < text.size()) out += "</p>";
  return out;
}

}  // namespace

std::string sanitize_html(std::string_view html) {
  if (auto cleaned = clean_html(html)) return std::move(*cleaned);
  return plain_text_html(html);
}

std::string render_markdown_html(std::string_view markdown) {
  if (markdown.empty()) return {};
  if (markdown.size() > kMarkdownBytes || !rows_within_width(markdown) ||
      !brackets_within_steps(markdown))
    return plain_text_html(markdown);
  auto raw = markdown_to_raw_html(markdown);
  if (!raw) return plain_text_html(markdown);
  if (auto cleaned = clean_html(*raw)) return std::move(*cleaned);
  return plain_text_html(markdown);
}

}  // namespace vorn
