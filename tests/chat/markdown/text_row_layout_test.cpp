#include "chat/markdown/text_row_layout.hpp"

#include <gtest/gtest.h>

#include "chat/markdown/markdown_render_cache.hpp"
#include "chat/markdown/text_selection_range.hpp"
#include "chat/text/qt_application.hpp"
#include "chat/text/text_layout_cache.hpp"
#include "chat/text/utf16_text.hpp"

namespace brivel::chat {
namespace {

class TextRowLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureApplication(); }

  TextContent contentOf(std::string_view markdown, double width = 400) {
    return TextRowLayout::measure(ChatRole::assistant, markdown, TextContentStyle::body(), false, width, cache_).content;
  }

  TextLayoutCache cache_;
};

TEST_F(TextRowLayoutTest, LayoutWidthLeavesRoomForBubblesAndStatusRails) {
  const auto status = TextContentStyle::statusLine(ChatTerminalStatus::failed);
  const struct {
    ChatRole role;
    TextContentStyle style;
    double row;
    double layout;
  } cases[] = {
      {ChatRole::user, TextContentStyle::body(), 360, 336},
      {ChatRole::user, TextContentStyle::body(), 1000, 696},
      {ChatRole::system, status, 400, 390},
      {ChatRole::assistant, TextContentStyle::body(), 400, 400},
      {ChatRole::user, TextContentStyle::body(), 20, 0},
      {ChatRole::assistant, status, -50, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    EXPECT_EQ(TextRowLayout::layoutWidth(c.role, c.style, c.row), c.layout);
  }
}

// A failed turn's line carries the vendor's words: its markup and links stay characters, in
// either way of measuring, while the same text as a message still renders them.
TEST_F(TextRowLayoutTest, StatusLinesShowTheirTextLiterally) {
  const std::string_view line = "Error: [x](https://evil.example) **bold** https://a.example";
  const auto status = TextContentStyle::statusLine(ChatTerminalStatus::failed);
  MarkdownRenderCache renderCache;
  for (const auto& content :
       {TextRowLayout::measure(ChatRole::system, line, status, false, 500, cache_).content,
        TextRowLayout::measure(ChatRole::system, line, status, false, 500, cache_, renderCache)
            .content}) {
    EXPECT_EQ(content.attributedText->text(), toUtf16(line) + u"\n");
    EXPECT_TRUE(content.entities.empty());
    EXPECT_EQ(content.plainText, line);
  }
  EXPECT_FALSE(contentOf(line).entities.empty());
}

TEST_F(TextRowLayoutTest, HeightIsTheLayoutPlusPaddingAndFlagsFollowStreaming) {
  for (const auto role : {ChatRole::user, ChatRole::assistant, ChatRole::tool}) {
    const auto measured = TextRowLayout::measure(role, "some *text*", TextContentStyle::body(), true, 500, cache_);
    EXPECT_EQ(measured.height, measured.content.textLayout.size().height + 16);
    EXPECT_EQ(measured.flags.raw, ChatRowFlags::anchorable | ChatRowFlags::isStreaming);
  }
  const auto finished = TextRowLayout::measure(ChatRole::assistant, "x", TextContentStyle::body(), false, 500, cache_);
  EXPECT_EQ(finished.flags.raw, ChatRowFlags::anchorable);
  EXPECT_EQ(finished.content.plainText, "x");
}

TEST_F(TextRowLayoutTest, MeasuringAgainReusesTheLayoutAndContentsCompareByValue) {
  const auto first = contentOf("same text");
  const auto second = contentOf("same text");
  EXPECT_EQ(cache_.missCount(), 1u);
  EXPECT_NE(first.attributedText.get(), second.attributedText.get());
  EXPECT_EQ(first, second);
  auto streaming = second;
  streaming.isStreaming = true;
  EXPECT_NE(first, streaming);
}

TEST_F(TextRowLayoutTest, SelectedTextClampsDropsTheRenderedBreakAndExpandsTables) {
  const auto hello = contentOf("hello");
  const auto helloWithBreak = contentOf("hello\n");
  const auto table = contentOf("before\n\n|a|b|\n|-|-|\n|c|d|\n\nafter");
  const auto rule = contentOf("---");
  const struct {
    std::string name;
    const TextContent& content;
    TextRange range;
    std::optional<std::string> text;
  } cases[] = {
      {"no location", hello, {}, std::nullopt},
      {"zero length", hello, {0, 0}, std::nullopt},
      {"negative", hello, {-1, 3}, std::nullopt},
      {"past the end", hello, {6, 2}, std::nullopt},
      {"whole", hello, {0, 6}, "hello"},
      {"clamped", hello, {1, 100}, "ello"},
      {"source ends with a break", helloWithBreak, {0, 6}, "hello\n"},
      {"only the rendered break", hello, {5, 1}, std::nullopt},
      {"over a table", table, {0, 13}, "before\na\tb\nc\td\nafter"},
      {"only a table", table, {7, 1}, "a\tb\nc\td"},
      {"only a rule", rule, {0, 1}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.content.selectedText(c.range), c.text);
  }
}

TEST(TextSelectionRange, EmptyRangesNormaliseToNoLocation) {
  for (const TextRange range : {TextRange{3, 0}, TextRange{3, -2}, TextRange{}}) {
    const TextSelectionRange selection(range);
    EXPECT_TRUE(selection.isEmpty());
    EXPECT_EQ(selection.range, TextRange{});
  }
  EXPECT_EQ(TextSelectionRange({2, 3}).range, (TextRange{2, 3}));
}

}  // namespace
}  // namespace brivel::chat
