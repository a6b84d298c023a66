#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "chat/cards/tool_card_metrics.hpp"
#include "chat/cards/tool_presentation.hpp"
#include "chat/cards/tool_row_layout.hpp"
#include "chat/text/chat_theme.hpp"
#include "chat/text/qt_application.hpp"
#include "chat/text/text_layout_cache.hpp"
#include "chat/text/utf16_text.hpp"
#include "platform/unicode_text.hpp"

namespace brivel::chat {
namespace {

constexpr double kWidth = 600;

std::string numberedLines(int count, const std::string& prefix = "line ") {
  std::string text;
  for (int index = 1; index <= count; ++index) text += prefix + std::to_string(index) + "\n";
  return text;
}

ChatToolActivity call(std::string name, std::string arguments, std::optional<std::string> result,
                      ChatToolState state = ChatToolState::succeeded()) {
  ChatToolActivity activity;
  activity.id = ChatActivityID("abc");
  activity.name = std::move(name);
  activity.arguments = std::move(arguments);
  activity.result = std::move(result);
  activity.state = std::move(state);
  return activity;
}

std::string text(const TextLayout& layout) { return toUtf8(layout.attributedString().text()); }

class ToolRowMeasureTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureApplication(); }

  ToolRowLayout::Measure measure(const ChatToolActivity& activity, bool isExpanded = true,
                                 double width = kWidth) {
    return ToolRowLayout::measure(activity, isExpanded, width, cache_);
  }

  // The height of one line of output.
  double outputLineHeight() {
    return measure(call("bash", "{}", "x")).content.body->size().height;
  }

  TextLayoutCache cache_;
};

TEST_F(ToolRowMeasureTest, ContentValuesCompareFieldByField) {
  const auto card = measure(call("bash", R"({"command":"ls"})", "a\nb")).content;
  auto taller = card;
  taller.cardHeight += 1;
  EXPECT_NE(card, taller);
  auto collapsed = card;
  collapsed.isExpanded = false;
  EXPECT_NE(card, collapsed);
  // The artifact compares by value, not by where it is kept.
  auto copied = card;
  copied.artifact = std::make_shared<const ChatArtifact>(*card.artifact);
  EXPECT_EQ(card, copied);
  // Measuring the same call again gives an equal card; a changed output does not.
  EXPECT_EQ(measure(call("bash", R"({"command":"ls"})", "a\nb")).content, card);
  EXPECT_NE(measure(call("bash", R"({"command":"ls"})", "a\nc")).content, card);

  EditDiffContent diff;
  diff.rows.resize(3);
  diff.width = 123;
  diff.height = 58;
  diff.lineNumberColumnWidth = 18;
  diff.gutterWidth = 8;
  EXPECT_EQ(diff.codeX(), 26);
  EXPECT_EQ(ToolBody::editDiff(diff).size(), (SizeF{123, 58}));
  EXPECT_EQ(card.body->size(), card.body->textIf()->layout.size());
}

TEST_F(ToolRowMeasureTest, BodiesByStateAndExpansion) {
  const auto edit = call("edit", R"({"path":"a.c"})", "-1 old\n+1 new\n+2 more\n");
  const auto collapsed = measure(edit, false);
  EXPECT_EQ(collapsed.height, 20);
  EXPECT_FALSE(collapsed.content.body);
  EXPECT_FALSE(collapsed.content.artifact);
  EXPECT_FALSE(collapsed.content.collapseLayout);
  // The diff is still read for the status's counts.
  EXPECT_EQ(collapsed.content.statusText, "+2 / -1");
  EXPECT_EQ(collapsed.flags, ChatRowFlags{});

  auto running = call("bash", "{}", std::nullopt, ChatToolState::running());
  running.liveOutput = numberedLines(20);
  const auto live = measure(running).content;
  ASSERT_TRUE(live.body && live.body->textIf());
  EXPECT_EQ(live.body->textIf()->text, "line 13\nline 14\nline 15\nline 16\nline 17\nline 18\nline 19\nline 20");
  EXPECT_TRUE(live.showsBodyRail);
  EXPECT_EQ(live.statusKind, ToolStatusKind::running);
  running.result = "done";
  EXPECT_EQ(measure(running).content.body->textIf()->text, "done");
  // One finished line goes without the rail.
  EXPECT_FALSE(measure(running).content.showsBodyRail);
  // The rail follows the whole output, not the part of it the card lays out: a first line far
  // longer than the preview shows (minified JSON) followed by more lines keeps it.
  const auto longFirstLine = measure(call("bash", "{}", std::string(20'000, 'x') + "\na\nb\nc"));
  ASSERT_TRUE(longFirstLine.content.body && longFirstLine.content.body->textIf());
  EXPECT_TRUE(longFirstLine.content.isBodyTruncated);
  EXPECT_TRUE(longFirstLine.content.showsBodyRail);
  EXPECT_FALSE(measure(call("bash", "{}", std::string(20'000, 'x'))).content.showsBodyRail);

  const auto blank = measure(call("bash", "{}", "\n  \n\t\n"));
  EXPECT_EQ(blank.height, 20);
  EXPECT_FALSE(blank.content.body);

  const auto failedEdit = measure(call("edit", R"({"path":"a.c"})", "-1 old\n+1 new\n",
                                       ChatToolState::failed("no match")))
                              .content;
  ASSERT_TRUE(failedEdit.body);
  EXPECT_TRUE(failedEdit.body->textIf());
  EXPECT_EQ(failedEdit.statusText, "no match");
  EXPECT_EQ(failedEdit.statusKind, ToolStatusKind::failure);
}

TEST_F(ToolRowMeasureTest, DiffsAndTheirArtifacts) {
  const auto edit = measure(call("edit", R"({"path":"a.c"})", "-1 old\n+1 new\n")).content;
  ASSERT_TRUE(edit.body && edit.body->editDiffIf());
  EXPECT_EQ(edit.body->editDiffIf()->width, kWidth - ToolCardMetrics::bodyPaddingH);
  ASSERT_TRUE(edit.artifact);
  EXPECT_EQ(edit.artifact->style, ChatArtifactStyle::diff);
  EXPECT_EQ(edit.artifact->content, "-1 old\n+1 new");
  EXPECT_FALSE(edit.showsBodyRail);

  // A written file is shown as an all-added diff and opens as the text it is, all of it: a
  // markdown list must not read as removed lines.
  const std::string written = "# Notes\n- first\n- second\n";
  const auto write = measure(call("write", R"({"path":"n.md","content":"# Notes\n- first\n- second\n"})",
                                  "Wrote 3 lines"))
                         .content;
  ASSERT_TRUE(write.body && write.body->editDiffIf());
  EXPECT_EQ(write.body->editDiffIf()->addedCount, 3);
  EXPECT_EQ(write.statusText, "+3 / -0");
  ASSERT_TRUE(write.artifact);
  EXPECT_EQ(write.artifact->style, ChatArtifactStyle::text);
  EXPECT_EQ(write.artifact->content, "# Notes\n- first\n- second");

  // A result that is no diff falls back to text.
  const auto notDiff = measure(call("edit", R"({"path":"a.c"})", "Edited a.c")).content;
  ASSERT_TRUE(notDiff.body && notDiff.body->textIf());
  EXPECT_EQ(notDiff.artifact->style, ChatArtifactStyle::text);
}

TEST_F(ToolRowMeasureTest, ArtifactNamesAndSizes) {
  const auto card = measure(call("bash", R"({"command":"  ls\n -la "})", "a\nb\nc")).content;
  EXPECT_EQ(card.artifact->id, "tool-abc");
  EXPECT_EQ(card.artifact->title, "Bash ls -la");
  EXPECT_EQ(measure(call("custom_tool", "{}", "x")).content.artifact->title, "Custom tool");

  const struct {
    std::string content;
    const char* subtitle;
  } cases[] = {
      {std::string(10, 'x'), "1 lines, 10 B"},
      {std::string(1023, 'x'), "1 lines, 1023 B"},
      {"a\nb\n" + std::string(2044, 'x'), "3 lines, 2.0 KB"},
      {std::string(1'048'576, 'x'), "1 lines, 1.0 MB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.subtitle);
    EXPECT_EQ(ToolRowLayout::artifactSubtitle(c.content), c.subtitle);
  }
}

TEST_F(ToolRowMeasureTest, BodiesAreCutAtThePreviewHeight) {
  const double line = outputLineHeight();
  const auto fitting = static_cast<int>(ToolCardMetrics::maxBodyPreviewHeight / line);
  const auto shown = measure(call("bash", "{}", numberedLines(fitting))).content;
  EXPECT_FALSE(shown.isBodyTruncated);
  EXPECT_LE(shown.bodyDisplayHeight, ToolCardMetrics::maxBodyPreviewHeight);
  EXPECT_EQ(shown.cardHeight, 24 + shown.bodyDisplayHeight);
  EXPECT_FALSE(shown.collapseLayout);
  EXPECT_FALSE(shown.fullOutputLayout);

  const auto cut = measure(call("bash", "{}", numberedLines(fitting + 1))).content;
  EXPECT_TRUE(cut.isBodyTruncated);
  EXPECT_EQ(cut.bodyDisplayHeight, 300);
  EXPECT_EQ(cut.cardHeight, 346);
  ASSERT_TRUE(cut.collapseLayout && cut.fullOutputLayout);
  EXPECT_EQ(text(*cut.collapseLayout), "Collapse");
  EXPECT_EQ(text(*cut.fullOutputLayout), "Show full output");
  EXPECT_EQ(cut.fullOutputLayout->width(), 160);
  EXPECT_EQ(cut.collapseLayout->width(), 80);
}

// A running call's card is measured at every fragment of its output, so it reads only the end:
// the tail it shows must still be the tail of the clamped whole, and its artifact the output as
// kept, shared rather than copied, described by the same subtitle a count would give.
TEST_F(ToolRowMeasureTest, ALiveTailReadsOnlyTheEndYetShowsWhatTheClampedWholeWould) {
  const auto bound = ToolRowLayout::kMaxOutputBytes;
  std::string longLast = numberedLines(30) + std::string(bound + 10, 'z');
  std::string manyLines = numberedLines(25'000, "l");
  std::string manyThenLong = numberedLines(25'000, "l") + std::string(bound, 'w') + "\nend";
  std::string crlf;
  for (int line = 0; line < 20; ++line) crlf += "row " + std::to_string(line) + "\r\n";
  std::string fewLongLines;
  for (int line = 0; line < 4; ++line) fewLongLines += std::string(bound / 3, 'a') + "\n";
  const struct {
    const char* name;
    std::string output;
  } cases[] = {
      {"short", numberedLines(5)},
      {"more lines than the line bound", manyLines},
      {"a last line longer than the byte bound", longLast},
      {"many lines, then a long one", manyThenLong},
      {"carriage returns and line feeds", crlf},
      {"few lines longer than the byte bound together", fewLongLines},
      {"newlines around", "\n\n" + numberedLines(12) + "\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto running = call("bash", "{}", std::nullopt, ChatToolState::running());
    running.liveOutput = c.output;
    const auto kept = std::string(running.liveOutput.view());
    auto trimmed = kept.substr(kept.find_first_not_of("\r\n"));
    trimmed.resize(trimmed.find_last_not_of("\r\n") + 1);
    EXPECT_EQ(ToolRowLayout::toolBodyText(running, true),
              ToolRowLayout::tailLines(ToolRowLayout::clampToolOutput(trimmed),
                                       ToolCardMetrics::liveTailLineCount));

    const auto card = measure(running).content;
    ASSERT_TRUE(card.artifact);
    EXPECT_EQ(card.artifact->content, trimmed);
    EXPECT_EQ(card.artifact->subtitle, ToolRowLayout::artifactSubtitle(trimmed));
    const auto shared = running.liveOutput.view();
    EXPECT_GE(card.artifact->content.view().data(), shared.data());
    EXPECT_LE(card.artifact->content.view().data(), shared.data() + shared.size());
  }
}

// However long the output, only a line past the preview is laid out, and what is shown is what
// the whole output would show.
TEST_F(ToolRowMeasureTest, LongOutputsAreLaidOutOnlyAsFarAsTheyShow) {
  std::string oneLongLine;
  while (oneLongLine.size() < 200'000) oneLongLine += "word ";
  const struct {
    const char* name;
    std::string output;
  } cases[] = {{"many lines", numberedLines(6'000, "output line number ")},
               {"one long line", oneLongLine}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto card = measure(call("bash", "{}", c.output)).content;
    ASSERT_TRUE(card.isBodyTruncated);
    const auto& body = *card.body->textIf();
    EXPECT_LT(body.text.size(), 20'000u);
    EXPECT_EQ(card.artifact->content.size(), c.output.find_last_not_of('\n') + 1);

    const TextLayout whole(
        std::make_shared<const AttributedString>(
            toUtf16(c.output.substr(0, c.output.find_last_not_of('\n') + 1)),
            TextAttributes{.font = ChatTheme::Font::toolOutput(),
                           .paragraphStyle = ChatTheme::Typography::compactOutput()}),
        body.layout.width());
    std::size_t compared = 0;
    for (std::size_t index = 0; index < body.layout.lines().size(); ++index) {
      const auto& shownLine = body.layout.lines()[index];
      if (shownLine.origin.y >= ToolCardMetrics::maxBodyPreviewHeight) break;
      ASSERT_LT(index, whole.lines().size());
      EXPECT_EQ(shownLine, whole.lines()[index]);
      EXPECT_EQ(shownLine.range, whole.lines()[index].range);
      ++compared;
    }
    EXPECT_GT(compared, 10u);
  }
}

TEST_F(ToolRowMeasureTest, HeaderSharesItsWidth) {
  const auto font = ChatTheme::Font::toolHeader();
  const auto verbWidth = ToolRowLayout::measuredWidth("Bash", font);
  std::string longCommand;
  for (int i = 0; i < 30; ++i) longCommand += "segment" + std::to_string(i) + " ";

  // With a target, the status takes at most a third of the width; the target the rest.
  auto running = call("bash", R"({"command":")" + longCommand + R"("})", std::nullopt,
                      ChatToolState::running());
  running.statusText = std::string(200, 's');
  const auto both = measure(running, false, 400).content;
  ASSERT_TRUE(both.headerTargetLayout && both.headerStatusLayout);
  EXPECT_LE(both.headerStatusLayout->width(), std::round(400 * 0.34));
  EXPECT_NE(text(*both.headerTargetLayout).find("..."), std::string::npos);
  EXPECT_LE(both.headerTargetLayout->size().width + both.headerStatusLayout->size().width,
            400 - verbWidth - 12);

  // Without a target, the status may take everything after the verb and its gap.
  auto untargeted = call("Agent2", "{}", std::nullopt, ChatToolState::running());
  untargeted.statusText = std::string(200, 's');
  const auto statusOnly = measure(untargeted, false, 400).content;
  EXPECT_FALSE(statusOnly.headerTargetLayout);
  EXPECT_EQ(statusOnly.headerStatusLayout->width(),
            400 - ToolRowLayout::measuredWidth("Agent2", font) - 6);

  // No width: the verb at 0, target and status present but empty.
  const auto none = measure(running, false, 0).content;
  EXPECT_EQ(none.headerVerbLayout.width(), 0);
  ASSERT_TRUE(none.headerTargetLayout && none.headerStatusLayout);
  EXPECT_EQ(text(*none.headerTargetLayout), "");
  EXPECT_EQ(text(*none.headerStatusLayout), "");

  // Inner line breaks and runs of spaces become single spaces.
  EXPECT_EQ(ToolRowLayout::normalizeToolHeaderFragment("  a \n\t b  c "), "a b c");
}

// An unknown tool shows its name as the verb; a 165-character one is shortened in the middle as
// a known tool's target is, instead of wrapping inside the one-line header and being clipped.
TEST_F(ToolRowMeasureTest, ALongUnknownToolNameIsShortenedToOneLine) {
  std::string name;
  while (name.size() < 165) name += "mcp_server_tool_";
  name.resize(165);
  auto running = call(name, "{}", std::nullopt, ChatToolState::running());
  running.statusText = "Running";
  for (const double width : {600.0, 300.0}) {
    SCOPED_TRACE(width);
    const auto header = measure(running, false, width).content;
    ASSERT_EQ(header.headerVerbLayout.lines().size(), 1u);
    EXPECT_NE(text(header.headerVerbLayout).find("..."), std::string::npos);
    ASSERT_TRUE(header.headerStatusLayout);
    EXPECT_EQ(text(*header.headerStatusLayout), "Running");
    EXPECT_LE(header.headerVerbLayout.size().width + 6 + header.headerStatusLayout->size().width,
              width);
  }
  // A name that fits is left whole.
  EXPECT_EQ(text(measure(call("my_tool", "{}", "ok"), false).content.headerVerbLayout), "My tool");
}

// A target of any length is measured and laid out only as far as the header can show it, also
// when most of its characters draw nothing and the whole would measure narrow.
TEST_F(ToolRowMeasureTest, AHeaderLaysOutOnlyWhatItCanShow) {
  const auto repeated = [](std::string_view piece, int count) {
    std::string text;
    for (int index = 0; index < count; ++index) text += piece;
    return text;
  };
  const struct {
    const char* name;
    std::string escapedPath;
  } cases[] = {
      {"control characters", "/src/" + repeated("\\u0001", 100'000) + "/tail.txt"},
      {"ideographs between control characters",
       "/src/" + repeated("\u4E2D\\u0002", 5'000) + "/tail.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto card =
        measure(call("read", R"({"path":")" + c.escapedPath + R"("})", "x"), false).content;
    // The card keeps no more of the target than a header could show, the two ends of a path.
    ASSERT_TRUE(card.target);
    EXPECT_LE(card.target->size(), 1024U + 3);
    EXPECT_TRUE(card.target->starts_with("/src/"));
    EXPECT_TRUE(card.target->ends_with("/tail.txt"));
    ASSERT_TRUE(card.headerTargetLayout);
    const auto shown = text(*card.headerTargetLayout);
    // The most that can show at each end, around the ellipsis.
    EXPECT_LE(platform::countGraphemes(shown),
              2 * kWidth / ToolCardMetrics::narrowestCharacter + 3);
    EXPECT_TRUE(shown.starts_with("/src/")) << shown.substr(0, 20);
    EXPECT_TRUE(shown.ends_with("/tail.txt"));
    EXPECT_NE(shown.find("..."), std::string::npos);
  }
}

// The card shows the end of a long file; its count is of every line the write wrote, as the
// edit tool counts lines.
TEST_F(ToolRowMeasureTest, AWriteCountsEveryLineItWrote) {
  const auto repeated = [](std::string_view line, int count) {
    std::string text;
    for (int index = 0; index < count; ++index) text += line;
    return text;
  };
  const struct {
    const char* name;
    std::string escapedContent;
    const char* status;
  } cases[] = {
      {"one line", "a", "+1 / -0"},
      {"a last line feed ends the last line", "a\\nb\\n", "+2 / -0"},
      {"more lines than the card shows", repeated("y\\n", 25'000), "+25000 / -0"},
      {"the same without the last line feed", repeated("y\\n", 25'000) + "y", "+25001 / -0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto card = measure(call("write", R"({"path":"a.txt","content":")" + c.escapedContent +
                                                R"("})",
                                   "Wrote"),
                              false)
                          .content;
    EXPECT_EQ(card.statusText, c.status);
  }
}

// A write card numbers each line it shows with that line's number in the file, whatever the
// line holds (a written diff is text, its "@@" lines too), also after the note that tells how
// many earlier lines a long file leaves out.
TEST_F(ToolRowMeasureTest, AWriteCardNumbersEachLineAsTheFileDoes) {
  const auto lines = [](int first, int last, std::string_view ending) {
    std::string text;
    for (int number = first; number <= last; ++number) {
      text += std::to_string(number);
      text += ending;
    }
    return text;
  };
  constexpr int bound = static_cast<int>(ToolRowLayout::kMaxOutputLines);
  const std::string longLine(999, 'x');
  std::string longLines;
  for (int index = 0; index < 3'000; ++index) longLines += longLine + "\n";
  std::string oneHugeLine;
  while (oneHugeLine.size() <= ToolRowLayout::kMaxOutputBytes) oneHugeLine += "\xC3\xA9";
  const struct {
    const char* name;
    std::string content;
    std::size_t leftOut;
  } cases[] = {
      {"one line without a line feed", "a", 0},
      {"one line", "a\n", 0},
      {"a blank last line", "a\n\n", 0},
      {"as many lines as the card holds", lines(1, bound, "\n"), 0},
      {"the same without the last line feed", lines(1, bound, ""), 0},
      {"one line more", lines(1, bound + 1, "\n"), 1},
      {"one line more without the last line feed", lines(1, bound - 1, "\n") + "a\nb", 1},
      {"seq 1 30000", lines(1, 30'000, "\n"), 10'000},
      {"carriage returns and line feeds", lines(1, bound + 2, "\r\n"), 2},
      {"more bytes than the card holds", longLines, 3'000 - 2'097},
      {"one line of more bytes than the card holds", oneHugeLine, 0},
      {"a unified diff",
       "--- a/f.c\n+++ b/f.c\n@@ -1,3 +1,3 @@\n a\n-b\n+c\n\\ No newline at end of file\n", 0},
  };
  for (const auto& c : cases) [&] {
    SCOPED_TRACE(c.name);
    // The file's lines as the edit tool counts them.
    std::vector<std::string> fileLines;
    for (std::size_t start = 0;;) {
      const auto end = c.content.find('\n', start);
      auto line = c.content.substr(start, end == std::string::npos ? end : end - start);
      if (line.ends_with('\r')) line.pop_back();
      fileLines.push_back(std::move(line));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    if (c.content.ends_with('\n')) fileLines.pop_back();
    const nlohmann::json arguments{{"path", "out.txt"}, {"content", c.content}};
    const auto card = measure(call("write", arguments.dump(), "Wrote")).content;
    ASSERT_TRUE(card.body && card.body->editDiffIf());
    const auto& rows = card.body->editDiffIf()->rows;
    EXPECT_EQ(card.statusText, "+" + std::to_string(fileLines.size()) + " / -0");
    std::size_t shown = 0;
    if (c.leftOut > 0) {
      ASSERT_FALSE(rows.empty());
      EXPECT_EQ(rows.front(),
                (EditDiffRow{EditDiffRow::Kind::skipped, std::nullopt,
                             "... truncated " + std::to_string(c.leftOut) + " earlier lines"}));
      shown = 1;
    }
    ASSERT_EQ(rows.size() - shown, fileLines.size() - c.leftOut);
    for (auto index = c.leftOut; index < fileLines.size(); ++index, ++shown) {
      const auto& row = rows[shown];
      ASSERT_EQ(row.kind, EditDiffRow::Kind::added) << "line " << index + 1;
      ASSERT_EQ(row.lineNumber, std::to_string(index + 1));
      // A line too long to keep keeps its start, which is what the card shows of it.
      ASSERT_TRUE(fileLines[index].starts_with(row.text)) << "line " << index + 1;
      ASSERT_LE(row.text.size(), ToolRowLayout::kMaxOutputBytes);
      ASSERT_GE(row.text.size(), std::min(fileLines[index].size(),
                                          ToolRowLayout::kMaxOutputBytes - 1));
    }
  }();
}

TEST_F(ToolRowMeasureTest, StatusCountsCarryTheirTints) {
  const auto card =
      measure(call("edit", R"({"path":"a.c"})", "-1 a\n-2 b\n-3 c\n+1 d\n")).content;
  ASSERT_TRUE(card.headerStatusLayout);
  const auto& status = card.headerStatusLayout->attributedString();
  ASSERT_EQ(toUtf8(status.text()), "+1 / -3");
  EXPECT_EQ(status.attributesAt(0).tint, TextTint::added);
  EXPECT_EQ(status.attributesAt(1).tint, TextTint::added);
  EXPECT_EQ(status.attributesAt(3).tint, TextTint::none);
  EXPECT_EQ(status.attributesAt(5).tint, TextTint::removed);
  EXPECT_EQ(status.attributesAt(6).tint, TextTint::removed);
  // The glyphs are split by tint, so each run draws in its own colour.
  std::vector<TextTint> tints;
  for (const auto& run : *card.headerStatusLayout->lines().front().glyphRuns) {
    if (tints.empty() || tints.back() != run.tint) tints.push_back(run.tint);
  }
  EXPECT_EQ(tints, (std::vector{TextTint::added, TextTint::none, TextTint::removed}));
}

TEST_F(ToolRowMeasureTest, MiddleEllipsisKeepsWholeCharacters) {
  const struct {
    const char* text;
    int keeping;
    const char* expected;
  } cases[] = {
      {"abcdefghij", 5, "abc...ij"},
      {"abcdefghij", 0, "..."},
      {"abcdefghij", 10, "abcdefghij"},
      {"abcdefghij", 12, "abcdefghij"},
      {"a\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD" "bcd\xC3\xA9" "f", 4, "a\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD...\xC3\xA9" "f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ToolRowLayout::middleEllipsis(c.text, c.keeping, "..."), c.expected);
  }
  const auto font = ChatTheme::Font::toolHeader();
  EXPECT_EQ(ToolRowLayout::clippedMiddle("anything", 0, font), "");
  EXPECT_EQ(ToolRowLayout::clippedMiddle("short", 500, font), "short");
  const auto clipped = ToolRowLayout::clippedMiddle(std::string(100, 'w'), 80, font);
  EXPECT_NE(clipped.find("..."), std::string::npos);
  EXPECT_LE(ToolRowLayout::measuredWidth(clipped, font), 80);
}

}  // namespace
}  // namespace brivel::chat
