#include "chat/markdown/markdown_render_cache.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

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
      {"ordered items after blank lines", "1. Install it.\n\n1. Run it.\n\n1. Check the output."},
      {"bullets after a blank line", "intro\n\n- a\n\n- b\n\nafter"},
      {"paragraph line above a table", "intro\n\npara\n|a|b|\n|-|-|\n|1|2|\n\nafter"},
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

const std::vector<std::string>& streamedTexts() {
  static const std::vector<std::string> texts = {
      "1. Install it.\n\n1. Run it.\n\n1. Check the output.",
      "intro\n\npara\n|a|b|\n|-|-|\n|1|2|",
      "intro\n\nfirst line\nsecond line\n| a | b |\n|---|:-:|\n| `x` | y |\n\ntail",
      "# Title\n\nSome *text* with `code` and [a link](https://example.org).\n\n- one\n- two\n\n"
      "  more of two\n\n3. three\n\n```\nfenced\n\ncode\n```\n\n> quoted\nlazy\n\nSetext\n---\n\nend",
      "para\r\n\r\n- a\r\r- b\r\n\r\n    code\r\n\r\n    more code\r\n\r\nafter",
      "a\n\n* b\n\n  * c\n\n* d\n\n1) e\n\n1) f\n\n+ g",
  };
  return texts;
}

// Each text is fed in random deltas; at a random step it is rendered in one step instead, as when
// a transcript opens or reloads mid-stream, or at another width. A retried reply that went
// another way from a random point is remembered first. Every step renders as its text rendered
// in one piece.
TEST_F(MarkdownRenderCacheTest, TheRenderingOfATextIsTheSameHoweverItArrived) {
  std::mt19937 random(20'261'215);
  for (const auto& text : streamedTexts()) {
    SCOPED_TRACE(text);
    for (int round = 0; round < 16; ++round) {
      MarkdownRenderCache cache;
      const auto at = [&](std::size_t bound) {
        return std::uniform_int_distribution<std::size_t>(0, bound)(random);
      };
      const auto retried = text.substr(0, at(text.size())) + "\nother\n# way\n|x|\n|-|\n";
      (void)cache.render(retried, 400, true);
      std::vector<std::size_t> ends;
      for (auto count = 1 + at(6); count > 0; --count) ends.push_back(at(text.size()));
      ends.push_back(text.size());
      std::ranges::sort(ends);
      const auto oneStep = at(ends.size());
      for (std::size_t step = 0; step < ends.size(); ++step) {
        const auto prefix = std::string_view(text).substr(0, ends[step]);
        SCOPED_TRACE(std::string(prefix));
        const double width = step == oneStep && round % 2 == 0 ? 300 : 400;
        if (step == oneStep && round % 2 == 1) cache = MarkdownRenderCache();
        const auto expected = MarkdownRenderer::renderWithEntities(prefix, width);
        const auto streamed = cache.render(prefix, width, true);
        ASSERT_EQ(*streamed.attributedString, *expected.attributedString);
        ASSERT_EQ(streamed.entities, expected.entities);
      }
    }
  }
}

// A remembered message settled its blocks by the line that followed them: another message
// that shares only the settled bytes renders as its own text.
TEST_F(MarkdownRenderCacheTest, AMessageSharingOnlyTheSettledBytesIsRenderedAsItself) {
  const struct {
    std::string name;
    std::string remembered;
    std::string message;
  } cases[] = {
      {"soft break", "para\n# heading\n", "para\nmore"},
      {"table", "a|b\n# heading\n", "a|b\n-|-\nc|d"},
      {"setext heading", "Title\n# heading\n", "Title\n===\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MarkdownRenderCache cache;
    (void)cache.render(c.remembered, 400, true);
    const auto result = cache.render(c.message, 400, true);
    EXPECT_EQ(*result.attributedString, *MarkdownRenderer::renderWithEntities(c.message, 400).attributedString);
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
