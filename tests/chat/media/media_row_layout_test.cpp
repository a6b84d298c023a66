#include "chat/media/media_row_layout.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "chat/media/media_test_support.hpp"
#include "chat/text/qt_application.hpp"
#include "chat/text/text_layout_cache.hpp"

namespace brivel::chat {
namespace {

ChatMedia sized(double width, double height) {
  return {.intrinsicSize = ChatMediaIntrinsicSize{width, height}};
}

ChatMediaDisplayAsset assetWithPointSize(double width, double height) {
  return {.id = "asset", .pixelSize = {width, height}, .pointSize = {width, height}};
}

class MediaRowLayoutTest : public ::testing::Test {
 protected:
  MediaRowLayoutTest() { testing::ensureApplication(); }
  TextLayoutCache cache_;
};

TEST(MediaRowLayout, FitsTheBoxToTheWidthAndTheHeightLimit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    std::optional<ChatMediaIntrinsicSize> intrinsic;
    std::optional<ChatMediaDisplayAsset> asset;
    double width;
    SizeF expected;
  } cases[] = {
      {"height-bound photo", ChatMediaIntrinsicSize{4000, 3000}, {}, 700, {480, 360}},
      {"small image enlarged to the width", ChatMediaIntrinsicSize{100, 50}, {}, 700, {700, 350}},
      {"one pixel", ChatMediaIntrinsicSize{1, 1}, {}, 700, {360, 360}},
      {"wide strip keeps its height", ChatMediaIntrinsicSize{2000, 100}, {}, 700, {700, 35}},
      {"both sides floored", ChatMediaIntrinsicSize{3, 1}, {}, 701, {701, 233}},
      {"tall enough at twice the size", ChatMediaIntrinsicSize{1000, 100}, {}, 2000, {2000, 200}},
      {"no width", ChatMediaIntrinsicSize{100, 50}, {}, 0, {0, 180}},
      {"negative width", ChatMediaIntrinsicSize{100, 50}, {}, -5, {0, 180}},
      {"width not a number", ChatMediaIntrinsicSize{100, 50}, {}, nan, {0, 180}},
      {"nothing known", {}, {}, 500, {500, 180}},
      {"unusable intrinsic size wins",
       ChatMediaIntrinsicSize{0, 10},
       assetWithPointSize(320, 240),
       700,
       {700, 180}},
      {"intrinsic size wins over the asset",
       ChatMediaIntrinsicSize{640, 480},
       assetWithPointSize(320, 240),
       700,
       {480, 360}},
      {"asset's stored size", {}, assetWithPointSize(320, 240), 700, {480, 360}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MediaRowLayout::displaySize(c.asset, c.intrinsic, c.width), c.expected);
  }
}

TEST_F(MediaRowLayoutTest, PutsTheCaptionUnderTheBox) {
  auto media = sized(4000, 3000);
  media.caption = "  \n ";
  media.filename = " a.png ";
  const auto withName =
      MediaRowLayout::measure(media_testing::target("m", "p"), media, std::nullopt, 700, cache_);
  ASSERT_TRUE(withName.content.caption);
  EXPECT_EQ(withName.content.caption->attributedString().text(), u"a.png");
  // The caption stays within the box's width, under a 6-point gap.
  EXPECT_LE(withName.content.caption->size().width, 480);
  EXPECT_DOUBLE_EQ(withName.height, 360 + 6 + withName.content.caption->size().height);
  EXPECT_TRUE(withName.flags.contains(ChatRowFlags::anchorable));
  EXPECT_FALSE(withName.flags.contains(ChatRowFlags::stickyCandidate));

  media.filename.reset();
  const auto bare =
      MediaRowLayout::measure(media_testing::target("m", "p"), media, std::nullopt, 700, cache_);
  EXPECT_FALSE(bare.content.caption);
  EXPECT_DOUBLE_EQ(bare.height, 360);

  const auto narrow = MediaRowLayout::measure(media_testing::target("m", "p"), {.caption = "photo"},
                                              std::nullopt, 0, cache_);
  EXPECT_FALSE(narrow.content.caption);
  EXPECT_DOUBLE_EQ(narrow.height, 180);
}

// A caption wraps at the box's width, as a sentence under a picture should; a long one, or one
// of many lines, shows its first few lines and "…".
TEST_F(MediaRowLayoutTest, ACaptionWrapsAtTheBoxToAFewLines) {
  const std::string sentence = "A caption that wraps under a narrow box onto a second line";
  const struct {
    const char* name;
    std::string caption;
    // The whole text shown, or the start of a cut one.
    std::u16string shown;
    bool isCut;
  } cases[] = {
      {"a sentence", sentence, u"A caption that wraps under a narrow box onto a second line",
       false},
      {"a sentence with its own line break", "Plot of the data\r\nfrom May",
       u"Plot of the data\nfrom May", false},
      {"a long text", sentence + " " + sentence + " " + sentence + " " + sentence,
       u"A caption that wraps", true},
      {"many lines", "plot\nof\r\nthe\rdata\n" + std::string(10'000, 'y'), u"plot\nof\nthe\u2026",
       true},
      {"one long word", std::string(100'000, 'y'), u"yyyy", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto measured = MediaRowLayout::measure(media_testing::target("m", "p"),
                                                  {.caption = c.caption}, std::nullopt, 200, cache_);
    ASSERT_TRUE(measured.content.caption);
    const auto& caption = *measured.content.caption;
    const auto& text = caption.attributedString().text();
    EXPECT_GE(caption.lines().size(), 2U);
    EXPECT_LE(caption.lines().size(), MediaRowLayout::maxCaptionLines);
    EXPECT_LE(caption.size().width, 200);
    EXPECT_DOUBLE_EQ(measured.height, 180 + 6 + caption.size().height);
    if (c.isCut) {
      // As much as the lines hold: a cut caption fills them.
      EXPECT_EQ(caption.lines().size(), MediaRowLayout::maxCaptionLines);
      EXPECT_TRUE(text.starts_with(c.shown));
      EXPECT_TRUE(text.ends_with(u"\u2026"));
    } else {
      EXPECT_EQ(text, c.shown);
    }
  }
}

std::string repeated(std::string_view piece, std::size_t bytes) {
  std::string text;
  do {
    text += piece;
  } while (text.size() < bytes);
  return text;
}

// A caption's text without the joiner and the variation selector, which draw nothing but stay
// with the letter before them.
std::u16string drawn(std::u16string text) {
  std::erase_if(text, [](char16_t unit) { return unit == u'\u200D' || unit == u'\uFE0F'; });
  return text;
}

// Characters that draw nothing and line breaks, in runs of any length before, inside and after
// a caption, take no line and no room: the caption shows what draws, a run of line breaks
// between its words as one.
TEST_F(MediaRowLayoutTest, ACaptionShowsWhatDrawsWhateverSurroundsIt) {
  const std::string undrawn[] = {"\u200B", "\uFEFF", "\u202E", "\u2066", "\u200F",
                                 "\u0001", "\u007F", "\u009F", "\u2060", "\u200D",
                                 "\uFE0F", "\u00AD", ""};
  const std::string breaks[] = {"\r", "\n", "\r\n", "\u2028", "\u2029", ""};
  // One piece, a few, past the 64 KB that were once read at most, and far past it.
  const std::size_t lengths[] = {0, 16, 64 * 1024 + 1, 100 * 1024};
  int checked = 0;
  for (const auto& mark : undrawn) {
    for (const auto& lineBreak : breaks) {
      const auto piece = mark + lineBreak;
      if (piece.empty()) continue;
      for (const auto length : lengths) {
        // The long runs with a few of the shapes: each costs a pass over its bytes.
        if (length > 1024 && lineBreak != "\n" && !lineBreak.empty()) continue;
        const auto run = repeated(piece, length);
        const struct {
          const char* where;
          std::string caption;
          std::u16string shown;
        } cases[] = {
            {"before", run + "Harbour at dusk", u"Harbour at dusk"},
            {"after", "Harbour at dusk" + run, u"Harbour at dusk"},
            {"between", "Harbour " + run + "at dusk",
             lineBreak.empty() ? u"Harbour at dusk" : u"Harbour\nat dusk"},
            {"around", run + "Harbour " + run + "at dusk" + run,
             lineBreak.empty() ? u"Harbour at dusk" : u"Harbour\nat dusk"},
        };
        for (const auto& c : cases) {
          SCOPED_TRACE(::testing::PrintToString(piece) + " " + c.where + " " +
                       std::to_string(run.size()));
          const auto measured = MediaRowLayout::measure(
              media_testing::target("m", "p"),
              {.intrinsicSize = ChatMediaIntrinsicSize{4000, 3000}, .caption = c.caption},
              std::nullopt, 700, cache_);
          ASSERT_TRUE(measured.content.caption);
          EXPECT_EQ(drawn(measured.content.caption->attributedString().text()), c.shown);
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 300);
  // As it was found: a byte order mark and three line feeds before the name.
  const auto found = MediaRowLayout::measure(media_testing::target("m", "p"),
                                             {.caption = "\uFEFF\n\n\nHarbour at dusk"},
                                             std::nullopt, 700, cache_);
  ASSERT_TRUE(found.content.caption);
  EXPECT_EQ(found.content.caption->attributedString().text(), u"Harbour at dusk");
}

// A caption of nothing but characters that draw nothing and line breaks is no caption: the file
// name shows under the box instead, as under one with an empty caption.
TEST_F(MediaRowLayoutTest, TheFileNameStandsInForACaptionThatDrawsNothing) {
  const std::string captions[] = {
      "\u200B",
      "\u200E\u200F",
      "\u202E\u2066\u2069\u202C",
      "\n\r\n\u2028\u2029\u0085",
      "\uFEFF\n\u200D\n\u2060",
      "\u3164 \u115F",
      "\U000E0001\U000E0020\uFE0F",
      repeated("\u200B\n", 64 * 1024 + 1),
  };
  for (const auto& caption : captions) {
    SCOPED_TRACE(::testing::PrintToString(caption.substr(0, 24)));
    const auto measured = MediaRowLayout::measure(
        media_testing::target("m", "p"),
        {.intrinsicSize = ChatMediaIntrinsicSize{4000, 3000}, .filename = "a.png",
         .caption = caption},
        std::nullopt, 700, cache_);
    ASSERT_TRUE(measured.content.caption);
    EXPECT_EQ(measured.content.caption->attributedString().text(), u"a.png");
    EXPECT_DOUBLE_EQ(measured.height, 360 + 6 + measured.content.caption->size().height);
  }
  // Fillers draw nothing either, past the 64 KB of drawn characters a caption is read to: the
  // letter after them shows.
  const auto afterFillers = MediaRowLayout::measure(
      media_testing::target("m", "p"),
      {.filename = "a.png", .caption = repeated("\u3164", 100 * 1024) + "x"}, std::nullopt, 700,
      cache_);
  ASSERT_TRUE(afterFillers.content.caption);
  EXPECT_EQ(afterFillers.content.caption->attributedString().text(), u"x");
}

// A caption cut to its lines keeps the cut for the width it was made at: measured again there,
// it lays nothing out, however often.
TEST_F(MediaRowLayoutTest, ACutCaptionIsNotCutAgainAtAnUnchangedWidth) {
  const ChatMedia media{
      .caption = repeated("The harbour at dusk, seen from the lighthouse. ", 2000)};
  const auto measure = [&](double width) {
    return MediaRowLayout::measure(media_testing::target("m", "p"), media, std::nullopt, width,
                                   cache_);
  };
  const auto first = measure(300);
  ASSERT_TRUE(first.content.caption);
  ASSERT_EQ(first.content.caption->lines().size(), MediaRowLayout::maxCaptionLines);
  const auto laidOut = cache_.layoutCount();
  for (int again = 0; again < 3; ++again) {
    const auto measured = measure(300);
    EXPECT_EQ(measured.content, first.content);
    EXPECT_EQ(cache_.layoutCount(), laidOut);
  }
  // Another width is cut anew, once.
  const auto wider = measure(420);
  ASSERT_TRUE(wider.content.caption);
  EXPECT_EQ(wider.content.caption->lines().size(), MediaRowLayout::maxCaptionLines);
  const auto widerLaidOut = cache_.layoutCount();
  EXPECT_GT(widerLaidOut, laidOut);
  EXPECT_EQ(measure(420).content, wider.content);
  EXPECT_EQ(measure(300).content, first.content);
  EXPECT_EQ(cache_.layoutCount(), widerLaidOut);
}

// A cut caption is found as it was cut, first: other texts that fill the cache up to its last
// place leave a caption measured again at its width without a new layout.
TEST_F(MediaRowLayoutTest, ACutCaptionIsFoundAfterOtherTextsFillTheCache) {
  const ChatMedia media{
      .caption = repeated("The harbour at dusk, seen from the lighthouse. ", 2000)};
  for (const int capacity : {2, 3, 16}) {
    SCOPED_TRACE(capacity);
    TextLayoutCache cache(capacity, std::size_t{1} << 24);
    const auto measure = [&](const ChatMedia& shown) {
      return MediaRowLayout::measure(media_testing::target("m", "p"), shown, std::nullopt, 300,
                                     cache);
    };
    const auto first = measure(media);
    ASSERT_TRUE(first.content.caption);
    ASSERT_EQ(first.content.caption->lines().size(), MediaRowLayout::maxCaptionLines);
    for (int other = 1; other < capacity; ++other) {
      ASSERT_TRUE(measure({.caption = "Photo " + std::to_string(other)}).content.caption);
    }
    const auto laidOut = cache.layoutCount();
    EXPECT_EQ(measure(media).content, first.content);
    EXPECT_EQ(cache.layoutCount(), laidOut);
  }
}

TEST_F(MediaRowLayoutTest, KeepsTheBoxAsIntrinsicSizeAndMeasuresAgainToEqualContent) {
  const ChatMedia media{.caption = "A long caption that wraps under a narrow box, twice at least"};
  const auto first =
      MediaRowLayout::measure(media_testing::target("m", "p"), media, std::nullopt, 500, cache_);
  EXPECT_EQ(first.content.displaySize, (SizeF{500, 180}));
  EXPECT_EQ(first.content.intrinsicSize, (ChatMediaIntrinsicSize{500, 180}));
  const auto again =
      MediaRowLayout::measure(media_testing::target("m", "p"), media, std::nullopt, 500, cache_);
  EXPECT_EQ(again.content, first.content);
  EXPECT_EQ(again.height, first.height);
}

}  // namespace
}  // namespace brivel::chat
