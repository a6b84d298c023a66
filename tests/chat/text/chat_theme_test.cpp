/*
 * Pins the chat theme's column layout, fonts and paragraph styles, partly as numbers and partly as
 * relations between its named values. Tests that turn a font request into a Qt font create the
 * application first, because Qt needs one to work with fonts.
 */
#include "chat/text/chat_theme.hpp"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QString>

#include "chat/text/qt_application.hpp"
#include "chat/text/qt_font.hpp"

namespace brivel::chat {
namespace {

TEST(ChatTheme, TheContentColumnIsCentredAtMost760WideAndAtLeast20In) {
  // The column is the width less 20 on each side, kept between 0 and 760, and the rest is split
  // evenly: 1000 leaves 240, so the left edge is 120. Halves are rounded down, as 801 shows with
  // 20 and not 20.5.
  const struct {
    double width, columnWidth, columnLeft;
  } cases[] = {{0, 0, 20},     {39, 0, 20},    {40, 0, 20},      {500, 460, 20},
               {800, 760, 20}, {801, 760, 20}, {1000, 760, 120}, {1001, 760, 120}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(ChatTheme::Layout::columnWidth(c.width), c.columnWidth);
    EXPECT_EQ(ChatTheme::Layout::columnLeft(c.width), c.columnLeft);
  }
}

TEST(ChatTheme, FontsShareFacesWhereTheLookAsksForIt) {
  using Font = ChatTheme::Font;
  EXPECT_EQ(Font::heading1(), Font::bodyEmphasized());
  EXPECT_EQ(Font::heading3(), Font::bodyEmphasized());
  EXPECT_EQ(Font::codeBlock(), Font::body());
  EXPECT_EQ(Font::inlineCode(), Font::body());
  EXPECT_EQ(Font::body().pixelSize, ChatTheme::FontSize::body);
  EXPECT_TRUE(Font::bodyItalic().italic && !Font::bodyItalic().bold);
  EXPECT_EQ(ChatTheme::Radius::inlineCode(18), 9);
}

TEST(ChatTheme, TheToolHeaderFaceIsMediumAndBoldStillWins) {
  testing::ensureApplication();
  EXPECT_EQ(qtFont(ChatTheme::Font::toolHeader()).weight(), QFont::Medium);
  EXPECT_EQ(qtFont(ChatTheme::Font::body()).weight(), QFont::Normal);
  auto boldMedium = ChatTheme::Font::toolHeader();
  // Bold set on a face that is already medium must replace its weight.
  boldMedium.bold = true;
  EXPECT_EQ(qtFont(boldMedium).weight(), QFont::Bold);
}

// Tool output resolves to a fixed-pitch font, also where the family asked for is missing on the
// machine or not declared fixed pitch; prose does not.
TEST(ChatTheme, ToolOutputIsSetInAFixedPitchFont) {
  testing::ensureApplication();
  using Font = ChatTheme::Font;
  const struct {
    const char* name;
    FontRequest request;
    bool fixedPitch;
  } cases[] = {
      {"tool output", Font::toolOutput(), true},
      {"bold tool output",
       [] {
         auto font = Font::toolOutput();
         font.bold = true;
         return font;
       }(),
       true},
      {"tool diff", Font::toolDiff(), true},
      {"a fixed-pitch family missing here",
       {.family = "Brivel Missing Mono", .pixelSize = 13, .monospaced = true},
       true},
      {"a proportional family asked as fixed pitch",
       {.family = "DejaVu Sans", .pixelSize = 12, .monospaced = true},
       true},
      {"body", Font::body(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto font = qtFont(c.request);
    // The font holds what was asked for; the font info tells what Qt matched on this machine, so a
    // substituted family shows up here.
    const QFontInfo info(font);
    EXPECT_FALSE(info.family().isEmpty());
    EXPECT_EQ(info.fixedPitch(), c.fixedPitch) << info.family().toStdString();
    const QFontMetricsF metrics(font);
    // Four narrow and four wide letters are equally long only in a fixed pitch, so this measures
    // the glyphs besides asking the font about itself.
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("iiii")) ==
                  metrics.horizontalAdvance(QStringLiteral("MMMM")),
              c.fixedPitch);
  }
}

TEST(ChatTheme, ParagraphStylesAreBuiltFromTheNamedConstants) {
  using Typography = ChatTheme::Typography;
  // Comparing with the constants lets their values be tuned without touching the test; the literal
  // 0 and 1.0 below are fixed.
  EXPECT_EQ(Typography::body().lineHeightMultiple, Typography::bodyLineHeightMultiple);
  EXPECT_EQ(Typography::body().paragraphSpacing, Typography::bodyParagraphSpacing);
  EXPECT_EQ(Typography::blockSeparator(), Typography::body());
  EXPECT_EQ(Typography::code().lineHeightMultiple, Typography::codeLineHeightMultiple);
  EXPECT_EQ(Typography::code().paragraphSpacing, 0);
  EXPECT_EQ(Typography::compactOutput().lineHeightMultiple, 1.0);
}

}  // namespace
}  // namespace brivel::chat
