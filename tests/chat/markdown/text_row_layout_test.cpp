/*
 * Measures chat rows from their source text and checks the layout width, height, flags and copied
 * text that result. Most tests call TextRowLayout::measure, with or without a render cache, and
 * then ask the returned content for the text of a selection. Two coordinate systems meet here:
 * selections and the start of the note count UTF-16 units of the rendered text, while the start of
 * the held-back rest is a byte offset into the UTF-8 source. The rendered text ends with a line
 * break that the source need not have.
 */
#include "chat/markdown/text_row_layout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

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

  // GoogleTest builds a new fixture for each test, so the cache starts empty and its miss count
  // covers the calls of one test alone.
  TextLayoutCache cache_;
};

// A user row loses 24 and is capped when wide: 1000 gives 696, not 976. A status line loses 10.
// Rows too narrow for that give 0, not a negative width, as with 20 - 24.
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
    // The rendered text has one break more than the line; plainText below does not.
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
  // The second call found the layout of the first. The attributed strings are still separate
  // objects, so the equality below has to come from their contents, not their addresses.
  EXPECT_EQ(cache_.missCount(), 1u);
  EXPECT_NE(first.attributedText.get(), second.attributedText.get());
  EXPECT_EQ(first, second);
  auto streaming = second;
  streaming.isStreaming = true;
  EXPECT_NE(first, streaming);
}

// "hello" renders as six units with the added break at 5, so {0, 6} copies "hello" and {5, 1}
// nothing, but a break that the source itself ends with is kept. A table takes a single unit:
// "before", a break, the table at 7 and "after" make 13. Copying expands that unit to
// tab-separated rows.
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

// `piece` repeated to at least `bytes` bytes, a line break after every `lineBytes` bytes (none
// for 0) written as `lineBreak`.
std::string repeatedText(std::string_view piece, std::size_t bytes, std::size_t lineBytes,
                         std::string_view lineBreak = "\n") {
  std::string text;
  std::size_t lineStart = 0;
  // The line length is tested after whole pieces, so lines can run past lineBytes: pieces of 27
  // bytes with a limit of 40 give lines of 54 bytes and then the break. The result may likewise
  // exceed `bytes`. An empty piece would never end the loop.
  while (text.size() < bytes) {
    text += piece;
    if (lineBytes != 0 && text.size() - lineStart >= lineBytes) {
      text += lineBreak;
      lineStart = text.size();
    }
  }
  return text;
}

// The offset of the `count`th line feed of `text`.
std::size_t lineFeedNumber(std::string_view text, std::size_t count) {
  std::size_t at = std::string_view::npos;
  // npos + 1 wraps to 0, so the first search starts at the front. The text must hold at least
  // `count` line feeds, because after a failed search the next one would start over. A count of 0
  // returns npos.
  for (std::size_t seen = 0; seen < count; ++seen) at = text.find('\n', at + 1);
  return at;
}

// A prompt of any shape past the composer's bounds lays out only its start and a note, so its
// bubble costs a few pages of layout however large it is; the message stays whole for Copy,
// and a selection that reaches the note copies the rest it stands for.
TEST_F(TextRowLayoutTest, APromptPastTheComposerBoundsShowsItsStartAndANoteForTheRest) {
  constexpr std::size_t kBytes = 300'000;
  // Each line takes 55 bytes with its break, so the 201st line feed is at 11,054, and the limit on
  // lines is met before the 16 KiB one. The rest begins with that line feed, or with the CR before
  // it in the CR LF case.
  const auto shortLines = repeatedText("log line of a pasted file, ", kBytes, 40);
  const auto crlfLines = repeatedText("a line ", kBytes, 40, "\r\n");
  // This is "x" and a break 200 times, 400 bytes in all, and still shows whole. One more break
  // puts the rest at offset 400.
  const auto breaks = repeatedText("x", 400, 1);
  const struct {
    std::string name;
    std::string text;
    std::optional<std::size_t> restStart;  // none: shown whole
    std::string note;                      // empty: not checked
  } cases[] = {
      {"short lines", shortLines, lineFeedNumber(shortLines, 201), ""},
      {"one line", repeatedText("lorem ipsum dolor sit amet ", kBytes, 0), 16 * 1024, ""},
      {"long lines", repeatedText("lorem ipsum dolor sit amet ", kBytes, 10'000), 16 * 1024, ""},
      {"emoji and right-to-left words",
       repeatedText("\u05e9\u05dc\u05d5\u05dd \U0001F469\u200d\U0001F469\u200d\U0001F467 "
                    "\u0645\u0631\u062d\u0628\u0627 \U0001F1EB\U0001F1F7 ",
                    kBytes, 200),
       std::nullopt, ""},
      {"lines ended by CR LF", crlfLines, lineFeedNumber(crlfLines, 201) - 1, ""},
      {"a letter under endless marks", "a" + repeatedText("\u0301", kBytes, 0), std::nullopt, ""},
      {"markdown", repeatedText("Some **bold** and `code` here.\n\n", kBytes, 0),
       std::nullopt, ""},
      {"200 line breaks", breaks, std::nullopt, ""},
      {"201 line breaks", breaks + "\n", 400, "[\u2026 1 more line, 0.0 KB, sent in full]"},
      {"a short prompt", "Fix the **build**", std::nullopt, ""},
  };
  MarkdownRenderCache renderCache;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool isCached : {false, true}) {
      const auto content =
          isCached ? TextRowLayout::measure(ChatRole::user, c.text, TextContentStyle::body(), false,
                                            500, cache_, renderCache)
                         .content
                   : TextRowLayout::measure(ChatRole::user, c.text, TextContentStyle::body(), false,
                                            500, cache_)
                         .content;
      EXPECT_EQ(content.plainText, c.text);
      const auto& shown = content.attributedText->text();
      // Long texts are held back even where restStart is none; for those the exact cut is left
      // open and the limits below are checked instead.
      const bool isHeld = c.text.size() >= kBytes || c.restStart;
      if (!isHeld) {
        EXPECT_FALSE(content.held) << "within the bounds the prompt shows whole";
        continue;
      }
      ASSERT_TRUE(content.held);
      if (c.restStart) EXPECT_EQ(content.held->restStart, *c.restStart);
      EXPECT_LE(shown.size(), 16 * 1024 + 100) << "the start and the note";
      // The start may hold 200 breaks. The other two leave room for the note, whose text ends with
      // a break of its own.
      EXPECT_LE(std::count(shown.begin(), shown.end(), u'\n'), 202);
      const auto note = toUtf8(shown.substr(static_cast<std::size_t>(content.held->noteStart)));
      EXPECT_TRUE(note.starts_with("[\u2026 ")) << note;
      if (!c.note.empty()) EXPECT_EQ(note, c.note + "\n");
      // Everything copies as the start would alone, followed by the rest as written.
      const auto start = c.text.substr(0, content.held->restStart);
      const auto alone =
          TextRowLayout::measure(ChatRole::user, start, TextContentStyle::body(), false, 500, cache_)
              .content;
      EXPECT_FALSE(alone.held);
      const auto startCopy =
          alone.selectedText({0, static_cast<int>(alone.attributedText->length())});
      EXPECT_EQ(content.selectedText({0, static_cast<int>(shown.size())}),
                startCopy.value_or("") + c.text.substr(content.held->restStart));
      // Selecting a single unit of the note is enough to copy the whole rest.
      EXPECT_EQ(content.selectedText({content.held->noteStart, 1}),
                c.text.substr(content.held->restStart));
    }
  }
  // An answer shows whole as far as it is rendered as markdown, and past that as a prompt does.
  EXPECT_FALSE(contentOf(shortLines).held);
  // Answers are cut far later than prompts: the 300,000 bytes above show whole, while this text is
  // just over 1 MiB. It comes to 1,048,599 bytes in whole pieces; less the 16,384 shown, that
  // leaves 1,032,215 bytes, or 1008.0 KB in the note.
  const auto longAnswer = repeatedText("log line of a pasted file, ", (1 << 20) + 1, 0);
  const auto answer = contentOf(longAnswer);
  ASSERT_TRUE(answer.held);
  EXPECT_EQ(answer.held->restStart, 16 * 1024u);
  EXPECT_EQ(toUtf8(answer.attributedText->text().substr(
                static_cast<std::size_t>(answer.held->noteStart))),
            "[\u2026 1008.0 KB more, in Copy Message]\n");
  EXPECT_EQ(answer.selectedText({0, answer.attributedText->length()}), longAnswer);
}

TEST(TextSelectionRange, EmptyRangesNormaliseToNoLocation) {
  // A length of zero or less also discards the location, so a caret at 3 equals a default range
  // and empty selections compare equal wherever they were made.
  for (const TextRange range : {TextRange{3, 0}, TextRange{3, -2}, TextRange{}}) {
    const TextSelectionRange selection(range);
    EXPECT_TRUE(selection.isEmpty());
    EXPECT_EQ(selection.range, TextRange{});
  }
  EXPECT_EQ(TextSelectionRange({2, 3}).range, (TextRange{2, 3}));
}

}  // namespace
}  // namespace brivel::chat
