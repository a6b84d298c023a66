#include "chat/markdown/markdown_render_cache.hpp"

#include <gtest/gtest.h>

#include "chat/markdown/markdown_renderer.hpp"
#include "chat/text/qt_application.hpp"
#include "chat/text/utf16_text.hpp"

namespace brivel::chat {
namespace {

class MarkdownRenderCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureApplication(); }
};

// Every prefix of each message, fed in order as a streaming reply grows, renders exactly as the
// whole prefix rendered from scratch: settled blocks never change what later text means.
TEST_F(MarkdownRenderCacheTest, AGrowingMessageRendersAsFromScratchAtEveryLength) {
  const struct {
    std::string name;
    std::string markdown;
  } cases[] = {
      {"paragraphs and code spans", "First `a` para.\n\nSecond with `code` and **bold**.\n\nThird `x`."},
      {"heading that starts on a partial line", "para\n#x more\n\n# real\n\nafter"},
      {"setext heading", "para\n\nTitle\n===\n\nnext\n---\n"},
      {"table then code span", "|a|b|\n|-|-|\n|1|2|\n`code` after table\n\nend"},
      {"table from a paragraph", "head|er\n-|-\nx|y\n\ntail"},
      {"fenced code with blank lines", "```\none\n\ntwo\n```\n\nafter `c`"},
      {"lists loose and tight", "- a\n- b\n\n- c\n\n  continued\n\n1. one\n2. two\n\n3) three"},
      {"quotes and lazy lines", "> quoted\nlazy\n\n> > nested\n\nout"},
      {"link reference defined later", "see [the docs][d] here\n\npara\n\n[d]: https://example.org"},
      {"autolinks", "visit https://example.org/a\n\nand www.example.com.\n\n[named](https://x.y)"},
      {"carriage returns", "one\r\n\r\ntwo\r\rthree\r\n- a\r\n- b"},
      {"html blocks", "<div>\n\nstill html?\n\n</div>\n\n<!-- c\n\n-->\n\nafter"},
      {"rules and indented code", "a\n\n---\n\n    code\n\n***\nb"},
      {"blocks begun after blank lines", "- a\n\n*x\n\n> q\n\n>b\n\n- c\n\n  d\n\npara\n\n```x\ny\n```\n\n#z \t\n\n1)"},
      {"non-ASCII", "Ünïcödé `代码` 😀\n\n中文段落\n\n> ελληνικά"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MarkdownRenderCache cache;
    for (std::size_t length = 0; length <= c.markdown.size(); ++length) {
      const std::string_view prefix = std::string_view(c.markdown).substr(0, length);
      // Only whole UTF-8 sequences reach the renderer, as deltas do.
      if (length < c.markdown.size() && (static_cast<unsigned char>(c.markdown[length]) & 0xC0) == 0x80) {
        continue;
      }
      SCOPED_TRACE(std::string(prefix));
      const auto expected = MarkdownRenderer::renderWithEntities(prefix, 400);
      const auto streamed = cache.render(prefix, 400, true);
      ASSERT_EQ(*streamed.attributedString, *expected.attributedString);
      ASSERT_EQ(streamed.entities, expected.entities);
    }
  }
}

TEST_F(MarkdownRenderCacheTest, AnUnchangedMessageIsNotRenderedAgain) {
  MarkdownRenderCache cache;
  const auto first = cache.render("one\n\ntwo", 400, true);
  EXPECT_EQ(cache.render("one\n\ntwo", 400, false).attributedString, first.attributedString);
  // Another width is another table layout: rendered afresh.
  EXPECT_NE(cache.render("one\n\ntwo", 300, false).attributedString, first.attributedString);
}

TEST_F(MarkdownRenderCacheTest, TextTheGuardRejectsStaysPlain) {
  MarkdownRenderCache cache;
  const std::string hostile = "para\n\n" + std::string(30'000, '[');
  const auto result = cache.render(hostile, 400, true);
  EXPECT_EQ(result.attributedString->text(), toUtf16(hostile) + u"\n");
}

}  // namespace
}  // namespace brivel::chat
