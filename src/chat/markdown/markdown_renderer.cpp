#include "chat/markdown/markdown_renderer.hpp"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "chat/markdown/markdown_input_guard.hpp"
#include "chat/markdown/markdown_table_builder.hpp"
#include "chat/markdown/placeholder.hpp"
#include "chat/text/chat_theme.hpp"
#include "chat/text/utf16_text.hpp"

namespace brivel::chat {
namespace {

using Font = ChatTheme::Font;
using Typography = ChatTheme::Typography;

struct NodeDeleter {
  void operator()(cmark_node* node) const noexcept { cmark_node_free(node); }
};
struct ParserDeleter {
  void operator()(cmark_parser* parser) const noexcept { cmark_parser_free(parser); }
};

bool hasTypeString(cmark_node* node, const char* type) {
  const char* name = cmark_node_get_type_string(node);
  return name != nullptr && std::strcmp(name, type) == 0;
}

std::u16string literalOf(cmark_node* node) {
  const char* literal = cmark_node_get_literal(node);
  return literal ? toUtf16(literal) : std::u16string();
}

// The node as markdown text, for what the renderer does not interpret (HTML, images, tables
// without a layout); shown as characters, never as markup.
std::u16string reformatted(cmark_node* node) {
  std::unique_ptr<char, decltype(&std::free)> text(cmark_render_commonmark(node, CMARK_OPT_DEFAULT, 0),
                                                   &std::free);
  std::u16string result = text ? toUtf16(text.get()) : std::u16string();
  while (!result.empty() && result.back() == u'\n') result.pop_back();
  return result;
}

TextAttributes separatorAttributes() {
  return {.font = Font::body(), .paragraphStyle = Typography::blockSeparator()};
}

TextAttributes codeBlockTextAttributes() {
  auto style = Typography::code();
  style.firstLineHeadIndent = MarkdownRenderer::codeHorizontalPadding;
  style.headIndent = MarkdownRenderer::codeHorizontalPadding;
  style.tailIndent = -MarkdownRenderer::codeHorizontalPadding;
  return {.font = Font::codeBlock(), .paragraphStyle = style, .codeBlockLine = true};
}

TextAttributes codeBlockLineBreakAttributes() {
  return {.font = Font::codeBlock(), .codeBlockLine = true};
}

TextAttributes codeSpanAttributes() {
  return {.font = Font::inlineCode(), .paragraphStyle = Typography::body(), .inlineCode = true};
}

FontRequest withBold(FontRequest font) {
  font.bold = true;
  return font;
}

FontRequest withItalic(FontRequest font) {
  font.italic = true;
  return font;
}

void renderInlineChildren(cmark_node* node, const FontRequest& font, AttributedString& out);

void renderInline(cmark_node* node, const FontRequest& font, AttributedString& out) {
  const auto base = MarkdownRenderer::baseAttributes(font);
  switch (cmark_node_get_type(node)) {
    case CMARK_NODE_TEXT:
      out.append(literalOf(node), base);
      return;
    case CMARK_NODE_STRONG:
      renderInlineChildren(node, withBold(font), out);
      return;
    case CMARK_NODE_EMPH:
      renderInlineChildren(node, withItalic(font), out);
      return;
    case CMARK_NODE_CODE:
      out.append(literalOf(node), codeSpanAttributes());
      return;
    case CMARK_NODE_LINK: {
      const int start = out.length();
      renderInlineChildren(node, font, out);
      if (out.length() == start) return;
      const char* url = cmark_node_get_url(node);
      auto destination = url ? linkURL(url) : std::nullopt;
      out.addAttributes({start, out.length() - start}, [&](TextAttributes& attributes) {
        attributes.underline = true;
        if (destination) attributes.link = destination;
      });
      return;
    }
    case CMARK_NODE_SOFTBREAK:
      out.append(u" ", base);
      return;
    case CMARK_NODE_LINEBREAK:
      out.append(u"\n", base);
      return;
    case CMARK_NODE_HTML_INLINE:
      out.append(literalOf(node), base);
      return;
    default:
      break;
  }
  if (hasTypeString(node, "strikethrough")) {
    const int start = out.length();
    renderInlineChildren(node, font, out);
    out.addAttributes({start, out.length() - start},
                      [](TextAttributes& attributes) { attributes.strikethrough = true; });
    return;
  }
  out.append(reformatted(node), base);
}

void renderInlineChildren(cmark_node* node, const FontRequest& font, AttributedString& out) {
  for (auto* child = cmark_node_first_child(node); child; child = cmark_node_next(child)) {
    if (cmark_node_get_type(child) & CMARK_NODE_TYPE_INLINE) renderInline(child, font, out);
  }
}

AttributedString tableCellText(cmark_node* cell, bool header, MarkdownTableAlignment alignment) {
  AttributedString text;
  renderInlineChildren(cell, header ? Font::bodyEmphasized() : Font::body(), text);
  if (text.isEmpty()) text.append(u" ", MarkdownRenderer::baseAttributes(Font::body()));
  auto style = Typography::body();
  style.alignment = alignment == MarkdownTableAlignment::center ? TextAlignment::center
                    : alignment == MarkdownTableAlignment::right ? TextAlignment::right
                                                                 : TextAlignment::left;
  text.addAttributes({0, text.length()}, [&](TextAttributes& a) { a.paragraphStyle = style; });
  return text;
}

std::string tableCellCopyText(cmark_node* cell) {
  AttributedString text;
  renderInlineChildren(cell, Font::body(), text);
  std::u16string copy;
  const auto& units = text.text();
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t c = units[i];
    if (c == u'\uFFFC') continue;
    if (c == u'\r' && i + 1 < units.size() && units[i + 1] == u'\n') ++i;
    copy.push_back(c == u'\t' || c == u'\n' || c == u'\r' ? u' ' : c);
  }
  return toUtf8(copy);
}

std::shared_ptr<const MarkdownTableLayout> makeTableLayout(cmark_node* table, double width) {
  MarkdownTableCells cells;
  const auto columns = cmark_gfm_extensions_get_table_columns(table);
  const auto* alignments = cmark_gfm_extensions_get_table_alignments(table);
  for (std::uint16_t i = 0; alignments && i < columns; ++i) {
    cells.alignments.push_back(alignments[i] == 'c'   ? MarkdownTableAlignment::center
                               : alignments[i] == 'r' ? MarkdownTableAlignment::right
                                                      : MarkdownTableAlignment::left);
  }
  const auto alignmentAt = [&](std::size_t column) {
    return column < cells.alignments.size() ? cells.alignments[column] : MarkdownTableAlignment::left;
  };
  for (auto* row = cmark_node_first_child(table); row; row = cmark_node_next(row)) {
    const bool header = cmark_gfm_extensions_get_table_row_is_header(row) != 0;
    std::vector<AttributedString> texts;
    std::vector<std::string> copies;
    for (auto* cell = cmark_node_first_child(row); cell; cell = cmark_node_next(cell)) {
      texts.push_back(tableCellText(cell, header, alignmentAt(texts.size())));
      copies.push_back(tableCellCopyText(cell));
    }
    if (header) {
      cells.header = std::move(texts);
      cells.headerCopy = std::move(copies);
    } else {
      cells.body.push_back(std::move(texts));
      cells.bodyCopy.push_back(std::move(copies));
    }
  }
  return MarkdownTableBuilder::makeTableLayout(cells, width);
}

// Quotes and lists nest by recursion here (the parser itself does not recurse): deeper ones
// are flattened, so tens of thousands of "> " cannot exhaust the thread's stack.
constexpr int kMaxBlockDepth = 64;

struct IteratorDeleter {
  void operator()(cmark_iter* iterator) const noexcept { cmark_iter_free(iterator); }
};

bool renderBlock(cmark_node* node, AttributedString& out, std::optional<double> width, int depth);

std::u16string listMarker(bool ordered, long number) {
  return ordered ? toUtf16(std::to_string(number) + ". ") : std::u16string(u"\u2022  ");
}

// A quote or list past the nesting limit, walked without recursion: its leaf blocks one per
// line, list items with their markers, inside the style of the quote or list that holds it.
// Linear in its size: writing it back as source would repeat every enclosing marker on each of
// its lines, hundreds of units per line of a lazy paragraph.
void renderFlattened(cmark_node* root, AttributedString& out, std::optional<double> width) {
  const auto base = MarkdownRenderer::baseAttributes(Font::body());
  std::vector<long> listNumbers;  // the next number of each enclosing list, -1 for bullets
  bool lineEnded = false;
  std::unique_ptr<cmark_iter, IteratorDeleter> iterator(cmark_iter_new(root));
  for (auto event = cmark_iter_next(iterator.get()); event != CMARK_EVENT_DONE;
       event = cmark_iter_next(iterator.get())) {
    auto* node = cmark_iter_get_node(iterator.get());
    const auto type = cmark_node_get_type(node);
    if (event == CMARK_EVENT_ENTER) {
      // Items of a list and blocks of an item or quote go on separate lines, as when nested
      // less deep; a first child follows its list marker.
      if (node != root && cmark_node_previous(node) && !lineEnded) out.append(u"\n", base);
      lineEnded = false;
    }
    if (type == CMARK_NODE_LIST) {
      if (event == CMARK_EVENT_ENTER) {
        listNumbers.push_back(cmark_node_get_list_type(node) == CMARK_ORDERED_LIST
                                  ? cmark_node_get_list_start(node)
                                  : -1);
      } else {
        listNumbers.pop_back();
      }
      continue;
    }
    if (event != CMARK_EVENT_ENTER || type == CMARK_NODE_BLOCK_QUOTE) continue;
    if (type == CMARK_NODE_ITEM) {
      auto& number = listNumbers.back();
      out.append(listMarker(number >= 0, number), base);
      if (number >= 0) ++number;
      continue;
    }
    // A leaf block: rendered whole, its children skipped.
    lineEnded = renderBlock(node, out, width, kMaxBlockDepth);
    cmark_iter_reset(iterator.get(), node, CMARK_EVENT_EXIT);
  }
}

void renderList(cmark_node* list, bool ordered, long number, AttributedString& out,
                std::optional<double> width, int depth) {
  const auto base = MarkdownRenderer::baseAttributes(Font::body());
  bool firstItem = true;
  for (auto* item = cmark_node_first_child(list); item; item = cmark_node_next(item)) {
    if (!firstItem) out.append(u"\n", base);
    firstItem = false;
    out.append(listMarker(ordered, number), base);
    ++number;
    bool firstChild = true;
    for (auto* child = cmark_node_first_child(item); child; child = cmark_node_next(child)) {
      if (!firstChild) out.append(u"\n", base);
      firstChild = false;
      renderBlock(child, out, width, depth + 1);
    }
  }
}

void renderQuote(cmark_node* quote, AttributedString& out, std::optional<double> width, int depth) {
  const int start = out.length();
  for (auto* child = cmark_node_first_child(quote); child; child = cmark_node_next(child)) {
    const bool endedLine = renderBlock(child, out, width, depth + 1);
    // Paragraphs of one quote stay apart; the separator lies inside the quote's range.
    if (!endedLine && cmark_node_next(child)) out.append(u"\n", separatorAttributes());
  }
  if (out.length() == start) return;
  const ParagraphStyle quoteStyle{.lineHeightMultiple = 1.18,
                                  .firstLineHeadIndent = MarkdownRenderer::quoteHeadIndent,
                                  .headIndent = MarkdownRenderer::quoteHeadIndent};
  out.addAttributes({start, out.length() - start}, [&](TextAttributes& attributes) {
    attributes.quoteRail = true;
    attributes.paragraphStyle = quoteStyle;
  });
}

bool renderBlock(cmark_node* node, AttributedString& out, std::optional<double> width, int depth) {
  const auto base = MarkdownRenderer::baseAttributes(Font::body());
  const auto type = cmark_node_get_type(node);
  if ((type == CMARK_NODE_LIST || type == CMARK_NODE_BLOCK_QUOTE) && depth >= kMaxBlockDepth) {
    renderFlattened(node, out, width);
    return false;
  }
  switch (type) {
    case CMARK_NODE_PARAGRAPH:
      renderInlineChildren(node, Font::body(), out);
      return false;
    case CMARK_NODE_HEADING: {
      const int level = cmark_node_get_heading_level(node);
      renderInlineChildren(node, level == 1 ? Font::heading1() : level == 2 ? Font::heading2() : Font::heading3(), out);
      return false;
    }
    case CMARK_NODE_CODE_BLOCK: {
      auto code = literalOf(node);
      while (!code.empty() && code.back() == u'\n') code.pop_back();
      out.append(code, codeBlockTextAttributes());
      out.append(u"\n", codeBlockLineBreakAttributes());
      return true;
    }
    case CMARK_NODE_LIST:
      renderList(node, cmark_node_get_list_type(node) == CMARK_ORDERED_LIST,
                 cmark_node_get_list_type(node) == CMARK_ORDERED_LIST ? cmark_node_get_list_start(node) : 1,
                 out, width, depth);
      return false;
    case CMARK_NODE_THEMATIC_BREAK:
      out.append(Placeholder::horizontalRule());
      return false;
    case CMARK_NODE_BLOCK_QUOTE:
      renderQuote(node, out, width, depth);
      return false;
    default:
      break;
  }
  if (hasTypeString(node, "table")) {
    if (width && *width > 0) {
      if (auto layout = makeTableLayout(node, *width)) {
        out.append(Placeholder::markdownTable(std::move(layout)));
        return true;
      }
    }
  }
  out.append(reformatted(node), base);
  return false;
}

bool isNewline(char16_t unit) {
  return (unit >= 0x0A && unit <= 0x0D) || unit == 0x85 || unit == 0x2028 || unit == 0x2029;
}

bool isWhitespace(char16_t unit) {
  return unit == u'\t' || unit == u' ' || unit == 0xA0 || unit == 0x1680 ||
         (unit >= 0x2000 && unit <= 0x200A) || unit == 0x202F || unit == 0x205F || unit == 0x3000;
}

std::optional<AttributedString> inlineCodeBoundaryPlaceholder(char16_t unit) {
  if ((unit >= 0xD800 && unit <= 0xDFFF) || isNewline(unit)) return std::nullopt;
  if (isWhitespace(unit)) return Placeholder::inlineCodePaddingCompensation();
  return Placeholder::inlineCodeOuterSpacing();
}

// Code spans get room beside them so their rounded backgrounds do not touch the text around.
// `precedingUnit` is the unit rendered before `string`, when it continues an earlier piece. The
// text is copied once with the spacers in place: inserting them one by one would move the rest of
// the text for each.
void applyInlineCodeOuterSpacing(AttributedString& string, std::optional<char16_t> precedingUnit) {
  if (string.isEmpty()) return;
  const auto spans = string.rangesOf([](const TextAttributes& a) { return a.inlineCode; });
  if (spans.empty()) return;
  std::vector<std::pair<int, AttributedString>> spacers;
  for (const auto& span : spans) {
    // A piece ends after a block, never inside a code span.
    const auto before = span.location >= 1 ? std::optional<char16_t>(string.at(span.location - 1))
                                           : precedingUnit;
    if (before && (span.location == 0 || !string.attributesAt(span.location - 1).inlineCode)) {
      if (auto spacer = inlineCodeBoundaryPlaceholder(*before)) {
        spacers.emplace_back(span.location, std::move(*spacer));
      }
    }
    if (span.end() < string.length() && !string.attributesAt(span.end()).inlineCode) {
      if (auto spacer = inlineCodeBoundaryPlaceholder(string.at(span.end()))) {
        spacers.emplace_back(span.end(), std::move(*spacer));
      }
    }
  }
  AttributedString spaced;
  spaced.reserve(static_cast<std::size_t>(string.length()) + spacers.size(),
                 string.runCount() + 2 * spacers.size());
  int copied = 0;
  for (const auto& [index, spacer] : spacers) {
    spaced.append(string, {copied, index - copied});
    spaced.append(spacer);
    copied = index;
  }
  spaced.append(string, {copied, string.length() - copied});
  string = std::move(spaced);
}

// The byte where 1-based `line` starts; lines end at LF, CR LF or CR, as the parser counts them.
std::size_t lineStart(std::string_view text, int line) {
  std::size_t index = 0;
  for (int current = 1; current < line && index < text.size(); ++current) {
    const auto end = text.find_first_of("\r\n", index);
    if (end == std::string_view::npos) return text.size();
    index = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return index;
}

// Whether the line before the one starting at `start` holds only spaces and tabs. A blank line
// closes every open paragraph and quote, and no text later on the next line can indent it into a
// list item above.
bool followsBlankLine(std::string_view text, std::size_t start) {
  auto end = start;
  if (end > 0 && text[end - 1] == '\n') --end;
  if (end > 0 && text[end - 1] == '\r') --end;
  if (end == start) return false;
  for (auto index = end; index > 0; --index) {
    const char c = text[index - 1];
    if (c == '\n' || c == '\r') return true;
    if (c != ' ' && c != '\t') return false;
  }
  return true;
}

// Renders the top-level blocks of `markdown` into `rest`, those before the last one into
// `settled` when they are final: a block closes for good once a later one has begun on a complete
// line, or after a blank line, so more text can only change the last block. Returns the bytes the
// settled blocks span.
std::size_t renderDocument(std::string_view markdown, std::optional<double> width,
                           AttributedString& settled, AttributedString& rest, bool canSettle) {
  static std::once_flag registered;
  std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });

  std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(CMARK_OPT_DEFAULT));
  for (const char* name : {"table", "strikethrough"}) {
    if (auto* extension = cmark_find_syntax_extension(name)) {
      cmark_parser_attach_syntax_extension(parser.get(), extension);
    }
  }
  cmark_parser_feed(parser.get(), markdown.data(), markdown.size());
  std::unique_ptr<cmark_node, NodeDeleter> document(cmark_parser_finish(parser.get()));

  auto* first = cmark_node_first_child(document.get());
  auto* last = cmark_node_last_child(document.get());
  auto* unsettled = last;  // the first block that more text may still change
  std::size_t settledBytes = 0;
  if (canSettle && last) {
    const int lastLine = cmark_node_get_start_line(last);
    // A table takes over the paragraph lines above its header; the parser puts what it leaves of
    // that paragraph before the table without a line of its own, and the two change together.
    while (auto* previous = cmark_node_previous(unsettled)) {
      const int line = cmark_node_get_start_line(previous);
      if (line > 0 && line < lastLine) break;
      unsettled = previous;
    }
    auto start = lineStart(markdown, lastLine);
    const bool isLineComplete = markdown.find_first_of("\r\n", start) != std::string_view::npos;
    if (!isLineComplete && followsBlankLine(markdown, start)) {
      // A line begun after a blank one may still become the next item of the list above it.
      auto* previous = cmark_node_previous(unsettled);
      if (previous && cmark_node_get_type(previous) == CMARK_NODE_LIST) {
        unsettled = previous;
        start = lineStart(markdown, cmark_node_get_start_line(previous));
      }
      settledBytes = start;
    } else if (isLineComplete) {
      settledBytes = start;
    }
    if (unsettled == first) settledBytes = 0;
  }
  bool isSettled = settledBytes > 0;
  for (auto* block = first; block; block = cmark_node_next(block)) {
    if (block == unsettled) isSettled = false;
    auto& out = isSettled ? settled : rest;
    if (!renderBlock(block, out, width, 0)) out.append(u"\n", separatorAttributes());
  }
  return settledBytes;
}

// The text as one paragraph in the body font, every character as written.
AttributedString bodyParagraph(std::string_view text) {
  AttributedString string(toUtf16(text), MarkdownRenderer::baseAttributes(Font::body()));
  if (!string.isEmpty()) string.append(u"\n", separatorAttributes());
  return string;
}

}  // namespace

TextAttributes MarkdownRenderer::baseAttributes(const FontRequest& font) {
  return {.font = font, .paragraphStyle = Typography::body()};
}

MarkdownRenderResult MarkdownRenderer::renderLiteral(std::string_view text) {
  return {std::make_shared<const AttributedString>(bodyParagraph(text)), {}};
}

MarkdownRenderResult MarkdownRenderer::renderPlainText(std::string_view text) {
  auto string = bodyParagraph(text);
  auto entities = collectEntities(string);
  return {std::make_shared<const AttributedString>(std::move(string)), std::move(entities)};
}

MarkdownRenderResult MarkdownRenderer::renderWithEntities(std::string_view markdown,
                                                          std::optional<double> layoutWidth) {
  if (!MarkdownInputGuard::isSafeToParse(markdown)) return renderPlainText(markdown);
  AttributedString unused;
  AttributedString out;
  (void)renderDocument(markdown, layoutWidth, unused, out, false);
  applyInlineCodeOuterSpacing(out, std::nullopt);
  auto entities = collectEntities(out);
  return {std::make_shared<const AttributedString>(std::move(out)), std::move(entities)};
}

MarkdownRenderer::Piece MarkdownRenderer::renderPiece(std::string_view markdown,
                                                      std::optional<double> layoutWidth,
                                                      std::optional<char16_t> precedingUnit) {
  Piece piece;
  piece.settledBytes = renderDocument(markdown, layoutWidth, piece.settled, piece.rest,
                                      !mayDefineLinkReferences(markdown));
  const auto restPreceding =
      piece.settled.isEmpty() ? precedingUnit
                              : std::optional<char16_t>(piece.settled.at(piece.settled.length() - 1));
  applyInlineCodeOuterSpacing(piece.settled, precedingUnit);
  applyInlineCodeOuterSpacing(piece.rest, restPreceding);
  return piece;
}

bool MarkdownRenderer::mayDefineLinkReferences(std::string_view markdown) {
  return markdown.find("]:") != std::string_view::npos;
}

AttributedString MarkdownRenderer::render(std::string_view markdown) {
  return *renderWithEntities(markdown, std::nullopt).attributedString;
}

}  // namespace brivel::chat
