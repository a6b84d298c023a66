#include "chat/model/chat_tool_output.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace brivel::chat {
namespace {

constexpr auto kKept = ChatToolOutput::keptBytes;

std::string marker(uint64_t dropped) {
  return "... truncated " + std::to_string(dropped) + " earlier bytes\n";
}

// Appends `pieces` one after the other, checking after each that the output stays within the
// bound, and wherever it dropped something and at the end that it holds the newest part of
// everything appended behind a marker that counts the rest, with its line feeds counted.
void expectBoundedTail(const std::vector<std::string>& pieces) {
  std::string whole;
  ChatToolOutput output;
  for (std::size_t index = 0; index < pieces.size(); ++index) {
    const auto dropped = output.droppedBytes();
    output = output.appending(pieces[index]);
    whole += pieces[index];
    const auto view = output.view();
    ASSERT_LE(view.size(), 2 * kKept + marker(whole.size()).size());
    if (output.droppedBytes() == dropped && index + 1 < pieces.size()) continue;
    SCOPED_TRACE(index);
    EXPECT_EQ(output.lineFeedCount(), static_cast<std::size_t>(std::ranges::count(view, '\n')));
    if (output.droppedBytes() == 0) {
      ASSERT_EQ(view, whole);
      continue;
    }
    const auto opening = marker(output.droppedBytes());
    ASSERT_TRUE(view.starts_with(opening));
    ASSERT_EQ(view.substr(opening.size()), std::string_view(whole).substr(output.droppedBytes()));
    EXPECT_GE(view.size() - opening.size(), kKept - 64 * 1024);
  }
}

TEST(ChatToolOutput, KeepsTheNewestPartBehindAMarkerOfWhatWasDropped) {
  std::vector<std::string> lines;
  for (int index = 0; index < 150'000; ++index) {
    lines.push_back("/usr/share/doc/package-" + std::to_string(index) + "/copyright\n");
  }
  std::vector<std::string> longLines(5, std::string(kKept, 'x'));
  // A long line of two-byte characters, so that a cut must not split one.
  std::string accents;
  while (accents.size() < kKept + 3) accents += "\xC3\xA9";
  const struct {
    const char* name;
    std::vector<std::string> pieces;
  } cases[] = {
      {"many short lines", lines},
      {"pieces longer than the bound", longLines},
      {"no line breaks at all", {accents, accents, "a", accents, accents}},
      {"one huge piece", {std::string(5 * kKept + 1, 'y')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectBoundedTail(c.pieces);
  }
}

TEST(ChatToolOutput, ACutOpensALineWhenOneStartsNearAndNeverSplitsACharacter) {
  std::string lines;
  while (lines.size() < 2 * kKept + 1) lines += "a line of output\n";
  const ChatToolOutput cutAtLine(lines);
  const auto opening = marker(cutAtLine.droppedBytes());
  EXPECT_TRUE(cutAtLine.view().substr(opening.size()).starts_with("a line of output\n"));

  std::string accents;
  while (accents.size() <= 2 * kKept) accents += "\xC3\xA9";
  accents += "a";
  const ChatToolOutput cutInLine(accents);
  const auto kept = cutInLine.view().substr(marker(cutInLine.droppedBytes()).size());
  EXPECT_EQ(kept.substr(0, 2), "\xC3\xA9");
}

TEST(ChatToolOutput, CopiesKeepTheirTextWhileTheNewestGrows) {
  std::string piece(kKept / 3, 'p');
  piece.back() = '\n';
  std::vector<ChatToolOutput> outputs{ChatToolOutput()};
  std::vector<std::string> texts{""};
  for (int step = 0; step < 12; ++step) {
    outputs.push_back(outputs.back().appending(piece));
    texts.emplace_back(outputs.back().view());
  }
  // An older copy grown again goes its own way.
  const auto branch = outputs[3].appending("other");
  for (std::size_t index = 0; index < outputs.size(); ++index) {
    SCOPED_TRACE(index);
    EXPECT_EQ(outputs[index].view(), texts[index]);
  }
  EXPECT_EQ(branch.view(), texts[3] + "other");
  EXPECT_EQ(outputs[4] == outputs[4], true);
  EXPECT_NE(outputs[4], outputs[5]);
}

}  // namespace
}  // namespace brivel::chat
