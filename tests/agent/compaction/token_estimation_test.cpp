/*
 * Checks the token arithmetic behind compaction at three levels: the estimate for one message, the
 * estimate for a whole context, and the decision to compact. A message is estimated from its
 * character count, while a context prefers the usage reported by a reply and estimates just the
 * messages after it. The numbers are exact, so a change in rounding or in what is counted shows up
 * here.
 */
#include "agent/compaction/token_estimation.hpp"

#include <gtest/gtest.h>

#include "agent/compaction/compaction_test_support.hpp"

namespace brivel::agent {
namespace {

using testing::assistantText;
using testing::userText;

// `userText` covers plain text; this one is for messages that mix text with images or files.
AgentMessage userBlocks(std::vector<ContentBlock> blocks) {
  UserMessage message;
  message.content = std::move(blocks);
  return AgentMessage::user(std::move(message));
}

TEST(TokenEstimation, SingleMessages) {
  // An image in a tool result counts as a flat 1000 tokens whatever its data, hence 2000 for two.
  ToolResultMessage twoImages;
  twoImages.content = {ContentBlock::image("image/png", "A"),
                       ContentBlock::image("image/png", "B")};
  ContextMessage contextWithImage;
  // The same image adds nothing in a context message, so only "abcd" counts, as 1 token.
  contextWithImage.content = {ContentBlock::text("abcd"), ContentBlock::image("image/png", "A")};
  BashExecutionMessage bash;
  bash.command = "ls";
  bash.output = "a\nb\nc\n";
  // Leaving the output out of the context does not leave it out of the estimate: 2 characters of
  // command and 6 of output make 8, or 2 tokens.
  bash.excludeFromContext = true;
  MailboxMessage mailbox{MailboxContent::Kind::external("x"),
                         {ContentBlock::text("12345"), ContentBlock::audio("audio/wav", "A")}};
  AssistantMessage withCall;
  withCall.content = {AssistantContentBlock::toolCall(
      AgentToolCallBlock{"c1", "read", JSONValue::object({{"path", "a.txt"}}), std::nullopt})};
  AssistantMessage mixed;
  mixed.content = {
      AssistantContentBlock::reasoning("think", std::nullopt, true),
      AssistantContentBlock::text("ok", std::nullopt),
      AssistantContentBlock::toolCall(AgentToolCallBlock{
          "c2", "f", JSONValue::object({{"n", JSONValue(2.0)}, {"l", JSONValue::array({1, 2})}}),
          std::nullopt})};

  const struct {
    const char* name;
    AgentMessage message;
    // Four characters make a token, and the sum is rounded up once per message: 19 characters over
    // several blocks give 5. Characters are counted as the reader sees them, so five accented
    // letters written as ten code points count as 5 and give 2 tokens.
    int64_t tokens;
  } cases[] = {
      {"empty user", userText(""), 0},
      {"five characters", userText("hello"), 2},
      {"eight characters", userText("12345678"), 2},
      {"nine characters", userText("123456789"), 3},
      {"combining accents count once", userText("e\u0301e\u0301e\u0301e\u0301e\u0301"), 2},
      {"text and image", userBlocks({ContentBlock::text("abcd"), ContentBlock::image("i/p")}),
       1001},
      {"file block", userBlocks({ContentBlock::file("application/pdf")}), 0},
      {"tool result with two images", AgentMessage::toolResult(twoImages), 2000},
      {"context media counts nothing", AgentMessage::context(contextWithImage), 1},
      {"excluded bash still counts", AgentMessage::bashExecution(bash), 2},
      {"mailbox text and audio", AgentMessage::mailbox(mailbox), 1002},
      // "read" + "path" + "\"a.txt\"" = 4 + 4 + 7.
      {"tool call", AgentMessage::assistant(withCall), 4},
      // "think" 5 + "ok" 2 + "f" 1 + "n" 1 + "2.0" 3 + "l" 1 + "[1,2]" counted as 6 = 19.
      {"reasoning, text and arguments", AgentMessage::assistant(mixed), 5},
      {"compaction summary", AgentMessage::compactionSummary({"abcde", 9}), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(estimateTokens(c.message), c.tokens);
  }
}

TEST(TokenEstimation, ContextTakesNewestUsableUsage) {
  EXPECT_EQ(estimateContextTokens({}), (ContextUsageEstimate{0, 0, 0, std::nullopt}));
  // The fields are the total, the part taken from usage, the part estimated after it, and the
  // index of the reply that gave the usage. A usage of 0 is not usable, so both texts are
  // estimated, 2 + 1, and there is no index.
  EXPECT_EQ(estimateContextTokens({userText("12345678"), assistantText("1234", 0)}),
            (ContextUsageEstimate{3, 0, 3, std::nullopt}));
  // Failed and aborted replies are passed over as a source of usage, but their text still counts.
  // The anchor is the reply at index 1 with 500, and the three messages after it add 3 + 1 + 1.
  EXPECT_EQ(
      estimateContextTokens({userText("12345678"), assistantText("1234", 500),
                             userText("123456789"), assistantText("x", 900, StopReason::error),
                             assistantText("y", 700, StopReason::aborted)}),
      (ContextUsageEstimate{505, 500, 5, 1}));
  // The newest usage already covers what came before it, so the earlier 100 is not added.
  EXPECT_EQ(estimateContextTokens({assistantText("1234", 100), assistantText("1234", 200)}),
            (ContextUsageEstimate{200, 200, 0, 1}));
  Usage parts;
  parts.input = 10;
  parts.output = 5;
  parts.cacheRead = 3;
  parts.cacheWrite = 2;
  EXPECT_EQ(calculateContextTokens(parts), 20);
  // A reported total takes precedence over the sum of the parts, even where the two disagree; the
  // sum of 20 is used while the total is unset.
  parts.totalTokens = 7;
  EXPECT_EQ(calculateContextTokens(parts), 7);
}

TEST(TokenEstimation, ThresholdIsStrictAndHonoursEnabled) {
  CompactionSettings settings;
  settings.reserveTokens = 1000;
  // The limit is the window less the reserve, 10000 - 1000 = 9000. Exactly 9000 tokens still fit,
  // and 9001 is the first count that triggers a compaction.
  EXPECT_FALSE(shouldCompact(9000, 10000, settings));
  EXPECT_TRUE(shouldCompact(9001, 10000, settings));
  // The switch overrides the threshold, however far the context is over it.
  settings.enabled = false;
  EXPECT_FALSE(shouldCompact(99999, 10000, settings));
}

}  // namespace
}  // namespace brivel::agent
