/*
 * Checks the plain-text rules behind a tool's row: how long output is cut, which lines a tail
 * keeps, what the status says, and which calls count as edits or writes. The clamp drops from the
 * front, lines first and then bytes, and puts a note for each cut ahead of what it kept, so inputs
 * here are sized to cross one limit, the other or both. Tests share no state; they build their
 * inputs with two small helpers and compare whole strings or their starts.
 */
#include "chat/cards/tool_row_layout.hpp"

#include <gtest/gtest.h>

#include <string>

#include "chat/cards/tool_call_arguments.hpp"

namespace brivel::chat {
namespace {

// The numbers 1 to count joined by line feeds with none at the end, so lines(3) is "1\n2\n3" and
// has exactly three lines.
std::string lines(int count) {
  std::string text;
  for (int index = 1; index <= count; ++index) {
    if (index > 1) text += '\n';
    text += std::to_string(index);
  }
  return text;
}

TEST(ToolRowLayoutClamp, KeepsTheEndAndSaysWhatWasCut) {
  // 20,000 lines of 104 bytes and 20,000 line feeds less one: a little under 2 MiB.
  std::string atLimits;
  // The loop writes 20,000 × 103 + 19,999 = 2,079,999 bytes. It must stay within the byte limit,
  // since the subtraction below is unsigned and would wrap.
  for (int index = 0; index < 20'000; ++index) {
    if (index > 0) atLimits += '\n';
    atLimits += std::string(103, 'x');
  }
  // The last 17,153 bytes lengthen the final line without a line feed, so both limits are met
  // exactly and nothing may be cut.
  atLimits += std::string(ToolRowLayout::kMaxOutputBytes - atLimits.size(), 'y');
  EXPECT_EQ(ToolRowLayout::clampToolOutput(atLimits), atLimits);

  // 20,001 short lines pass the line limit alone, far below the byte limit, so there is no note
  // about bytes.
  const auto oneLineMore = ToolRowLayout::clampToolOutput("first\n" + lines(20'000));
  EXPECT_TRUE(oneLineMore.starts_with("... truncated 1 earlier lines\n1\n2\n"));

  const std::string bytes(ToolRowLayout::kMaxOutputBytes + 1, 'a');
  const auto byteCut = ToolRowLayout::clampToolOutput(bytes);
  EXPECT_EQ(byteCut, "... truncated 1 earlier bytes\n" + std::string(ToolRowLayout::kMaxOutputBytes, 'a'));
}

// The kept part starts at a character's boundary wherever in a character the cut falls: the
// rest of a cut character goes with the cut, counted with it.
TEST(ToolRowLayoutClamp, CutsAtACharactersBoundary) {
  for (const std::string character : {"\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"}) {
    for (std::size_t into = 0; into < character.size(); ++into) {
      SCOPED_TRACE(::testing::Message() << character.size() << "-byte character, cut " << into
                                      << " bytes into it");
      // Ten bytes before the character, and the cut `into` bytes past its start.
      const auto after = ToolRowLayout::kMaxOutputBytes - character.size() + into;
      // The text is 10 + into bytes over the limit, so the plain cut falls `into` bytes inside the
      // character.
      const auto clamped =
          ToolRowLayout::clampToolOutput(std::string(10, 'a') + character + std::string(after, 'b'));
      // For the three-byte character cut one byte in, 11 bytes are over the limit but 13 are
      // reported: the ten before it and the whole character.
      const auto cut = into == 0 ? 10 : 10 + character.size();
      const auto marker = "... truncated " + std::to_string(cut) + " earlier bytes\n";
      // The checks below skip the marker by its length, so a wrong marker ends the test here. Only
      // 40 characters are printed because the text is about 2 MiB.
      ASSERT_TRUE(clamped.starts_with(marker)) << clamped.substr(0, 40);
      const auto keptStart = (into == 0 ? character : std::string()) + "b";
      EXPECT_EQ(clamped.substr(marker.size(), keptStart.size()), keptStart);
      EXPECT_EQ(clamped.find("\xEF\xBF\xBD"), std::string::npos);
    }
  }
}

// Invalid UTF-8 is no reason to grow: bytes that continue no character are kept as they are.
TEST(ToolRowLayoutClamp, InvalidOutputStaysWithinTheByteLimit) {
  const std::string invalid(ToolRowLayout::kMaxOutputBytes + 1, '\x80');
  const auto clamped = ToolRowLayout::clampToolOutput(invalid);
  // Every byte here looks like the middle of a character, so a search for a boundary that never
  // gave up would drop the whole output; only the one excess byte may go.
  const std::string marker = "... truncated 1 earlier bytes\n";
  EXPECT_EQ(clamped, marker + std::string(ToolRowLayout::kMaxOutputBytes, '\x80'));
}

TEST(ToolRowLayoutClamp, OverBothLimitsCountsOnlyTheOutputsOwnBytes) {
  // 30,000 lines of 200 bytes: 10,000 lines cut, then 20,000 × 201 − 1 − 2 MiB bytes.
  std::string output;
  for (int index = 0; index < 30'000; ++index) {
    if (index > 0) output += '\n';
    output += std::string(200, 'z');
  }
  // 4,019,999 bytes remain after the line cut, the last line having no line feed, so 1,922,847
  // more are cut. The first note's own length must not enter that count.
  const auto kept = std::size_t{20'000} * 201 - 1;
  const auto expectedCut = kept - ToolRowLayout::kMaxOutputBytes;
  const auto clamped = ToolRowLayout::clampToolOutput(output);
  const auto markers = "... truncated 10000 earlier lines\n... truncated " + std::to_string(expectedCut) +
                       " earlier bytes\n";
  EXPECT_TRUE(clamped.starts_with(markers));
  // The notes come on top of the byte limit, so a clamped output can be longer than
  // kMaxOutputBytes.
  EXPECT_EQ(clamped.size(), markers.size() + ToolRowLayout::kMaxOutputBytes);
}

TEST(ToolRowLayoutTail, KeepsTheLastLines) {
  // Text with no more lines than asked for comes back untouched, "\r\n" included; once lines are
  // dropped, the rest are joined by "\n" whatever separated them. A final break leaves an empty
  // last line that counts, so the last line of "a\nb\n" is "".
  const struct {
    const char* name;
    std::string text;
    int count;
    std::string tail;
  } cases[] = {
      {"fewer lines", "a\r\nb\nc", 8, "a\r\nb\nc"},
      {"twelve lines", lines(12), 8, "5\n6\n7\n8\n9\n10\n11\n12"},
      {"none", lines(3), 0, ""},
      {"negative", lines(3), -1, ""},
      {"crlf joined by lf", "a\r\nb\r\nc\r\nd", 2, "c\nd"},
      {"blank lines count", "a\n\n\nb", 3, "\n\nb"},
      {"line separator", "a\xE2\x80\xA8" "b\rc", 2, "b\nc"},
      {"trailing break", "a\nb\n", 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToolRowLayout::tailLines(c.text, c.count), c.tail);
  }
}

ChatToolActivity activity(ChatToolState state) {
  ChatToolActivity result;
  result.name = "edit";
  result.state = std::move(state);
  return result;
}

TEST(ToolRowLayoutStatus, StatusTextThenProgressThenState) {
  EditDiffContent diff;
  diff.addedCount = 12;
  diff.removedCount = 3;
  auto withText = activity(ChatToolState::running());
  withText.statusText = "  reading  ";
  auto blankText = activity(ChatToolState::running());
  blankText.statusText = " \n";
  // Without a total, progress shows as the bare count, "3" rather than "3/10".
  auto counted = activity(ChatToolState::running());
  counted.progress = ChatToolProgress{3, std::nullopt};
  // Progress outranks the state even for a failed call, so "boom" gives way to "3/10".
  auto failedWithProgress = activity(ChatToolState::failed("boom"));
  failedWithProgress.progress = ChatToolProgress{3, 10};
  const struct {
    const char* name;
    ChatToolActivity activity;
    std::optional<EditDiffContent> diff;
    const char* status;
  } cases[] = {
      {"status text", withText, std::nullopt, "reading"},
      {"blank status text", blankText, std::nullopt, "running"},
      {"progress", counted, std::nullopt, "3"},
      {"progress of a failure", failedWithProgress, std::nullopt, "3/10"},
      {"pending", activity(ChatToolState::pending()), std::nullopt, "pending"},
      {"succeeded with a diff", activity(ChatToolState::succeeded()), diff, "+12 / -3"},
      {"succeeded without", activity(ChatToolState::succeeded()), std::nullopt, ""},
      {"failed", activity(ChatToolState::failed("\n\n  boom  \nmore")), std::nullopt, "boom"},
      {"failed blank", activity(ChatToolState::failed(" \n")), std::nullopt, "failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToolRowLayout::toolStatusText(c.activity, c.diff), c.status);
  }
  // Only empty lines are skipped at the start. The first line with anything on it is trimmed and
  // used, and if it held only blanks the summary is "failed", even when a real message follows.
  const struct {
    const char* name;
    std::string message;
    std::string summary;
  } summaries[] = {
      {"a line of spaces above", "  \nreal error: disk full", "failed"},
      {"a line of tabs and no-break spaces above", "\t\u00A0\u3000\r\n  boom", "failed"},
      {"blanks around the first line", "\r\n\t\u00A0boom\u2003\nmore", "boom"},
      {"carriage returns", "\r\rfirst\rsecond", "first"},
      {"unicode line separators", "\u2028\u2029\u0085\v\fcause\u2028more", "cause"},
      {"only blanks", " \t\n\u00A0\r\n", "failed"},
  };
  for (const auto& c : summaries) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToolRowLayout::failureSummary(c.message), c.summary);
  }
  // The limit of 80 applies to the message alone; the dots are added after it, giving 83
  // characters.
  const std::string eightyOne(81, 'f');
  EXPECT_EQ(ToolRowLayout::failureSummary(eightyOne), std::string(80, 'f') + "...");
  EXPECT_EQ(ToolRowLayout::failureSummary(""), "failed");
}

TEST(ToolRowLayoutTools, RecognisesEditAndWriteAndReadsWriteContent) {
  for (const auto* name : {"edit", "EDIT", "Edit"}) {
    auto call = activity(ChatToolState::running());
    call.name = name;
    EXPECT_TRUE(ToolRowLayout::isEditTool(call)) << name;
  }
  // The whole name must match, whatever its case; starting with "edit" is not enough.
  auto longer = activity(ChatToolState::running());
  longer.name = "editor";
  EXPECT_FALSE(ToolRowLayout::isEditTool(longer));
  longer.name = "Write";
  EXPECT_TRUE(ToolRowLayout::isWriteTool(longer));

  const auto written = [&](const char* arguments) {
    auto call = activity(ChatToolState::running());
    call.name = "write";
    call.arguments = arguments;
    return ToolCallArguments::read(call);
  };
  // In the raw string \n is a JSON escape, so reading the arguments must turn it into a real line
  // feed.
  const auto content = written(R"({"path":"a","content":"x\ny\n"})");
  ASSERT_TRUE(content.written);
  EXPECT_EQ(content.written->view(), "x\ny\n");
  // Writing an empty file is still a write: its content is present but empty, unlike the cases
  // below, where there is none.
  ASSERT_TRUE(written(R"({"content":""})").written);
  EXPECT_EQ(written(R"({"content":""})").written->view(), "");
  // A missing, null or non-string content and arguments that are not JSON all read as no content,
  // without throwing.
  for (const auto* arguments : {R"({"path":"a"})", R"({"content":null})", R"({"content":1})", "not json", ""}) {
    EXPECT_FALSE(written(arguments).written) << arguments;
  }
}

}  // namespace
}  // namespace brivel::chat
