/*
 * Checks `prepareCompaction`, which turns a branch and its settings into the input of a
 * compaction: what to summarise, what to keep, the earlier summary, the files touched and the
 * token count. Branches come from BranchBuilder, where the id "eN" is also the index, so the
 * expected ids can be traced by hand. The tests cover a branch with nothing to do, a first
 * compaction, one that continues from an earlier compaction, and one whose earlier kept entry
 * cannot be found.
 */
#include "agent/compaction/prepare_compaction.hpp"

#include <gtest/gtest.h>

#include "agent/compaction/compaction_test_support.hpp"

namespace brivel::agent {
namespace {

using testing::assistantText;
using testing::assistantToolCall;
using testing::BranchBuilder;
using testing::toolResultText;
using testing::kTenTokens;
using testing::userText;


// Changes just the size of the kept tail. The texts used here weigh 10 tokens, so `keeping(20)`
// asks for about two messages.
CompactionSettings keeping(uint32_t keepRecentTokens) {
  CompactionSettings settings;
  settings.keepRecentTokens = keepRecentTokens;
  return settings;
}

// Reduces messages to their roles, which is enough to show which entries were picked, and in what
// order, without comparing contents.
std::vector<AgentMessageRole> rolesOf(const std::vector<AgentMessage>& messages) {
  std::vector<AgentMessageRole> roles;
  for (const auto& message : messages) roles.push_back(message.role());
  return roles;
}

TEST(PrepareCompaction, NothingToCompact) {
  EXPECT_FALSE(prepareCompaction({}, keeping(10)));
  // A branch that ends in a compaction entry has gained nothing since then, so there is no second
  // compaction to prepare.
  const auto branch = BranchBuilder().message(userText("a")).compaction("e0", "s");
  EXPECT_FALSE(prepareCompaction(branch.entries(), keeping(10)));
}

TEST(PrepareCompaction, FirstCompactionSplitsTurnAndCollectsFiles) {
  // The ids run from e0, the first user message, to e9, the last assistant text. The cut at e9
  // leaves e0 to e3 as history and e4 to e8 as the prefix of the split turn.
  const auto branch = BranchBuilder()
                          .message(userText(kTenTokens))
                          .message(assistantToolCall("read", "a.txt"))
                          .message(toolResultText(kTenTokens))
                          .modelChange()
                          .message(userText(kTenTokens))
                          .message(assistantToolCall("edit", "a.txt"))
                          .message(toolResultText(kTenTokens))
                          .message(assistantToolCall("Write", "ignored.txt"))
                          .message(toolResultText(kTenTokens))
                          .message(assistantText(kTenTokens));
  const auto preparation = prepareCompaction(branch.entries(), keeping(20));
  ASSERT_TRUE(preparation);
  // The walk stops at the tool result e8, so the cut moves forward to the assistant e9, inside
  // the turn that e4 began; the model change gives no message.
  EXPECT_EQ(preparation->firstKeptEntryId, "e9");
  EXPECT_TRUE(preparation->isSplitTurn);
  EXPECT_EQ(rolesOf(preparation->messagesToSummarize),
            (std::vector{AgentMessageRole::user, AgentMessageRole::assistant,
                         AgentMessageRole::toolResult}));
  EXPECT_EQ(rolesOf(preparation->turnPrefixMessages),
            (std::vector{AgentMessageRole::user, AgentMessageRole::assistant,
                         AgentMessageRole::toolResult, AgentMessageRole::assistant,
                         AgentMessageRole::toolResult}));
  EXPECT_FALSE(preparation->previousSummary);
  // The files come from the history and the turn prefix together: a.txt is read in e1 and edited
  // in e5. A file that was both read and modified is listed as modified only. Tool names are
  // matched by case, so "Write" adds nothing.
  EXPECT_EQ(preparation->fileOps, (FileOperations{{}, {"a.txt"}}));
  EXPECT_GT(preparation->tokensBefore, 40);
  EXPECT_EQ(preparation->settings, keeping(20));
}

TEST(PrepareCompaction, SecondCompactionStartsAtPreviousKeptEntry) {
  // Details stored by an earlier compaction are read leniently: the number 7 is skipped and the
  // strings beside it are kept. The file named in both lists ends up under modified.
  const auto details =
      JSONValue::object({{"readFiles", JSONValue::array({"old-read.txt", "both.txt", 7})},
                         {"modifiedFiles", JSONValue::array({"both.txt"})}});
  const auto branch = BranchBuilder()
                          .message(userText(kTenTokens))
                          .message(assistantText(kTenTokens))
                          .message(userText(kTenTokens))
                          .message(assistantText(kTenTokens))
                          .compaction("e2", "first summary", details)
                          .message(userText(kTenTokens))
                          .message(assistantText(kTenTokens));
  const auto preparation = prepareCompaction(branch.entries(), keeping(20));
  ASSERT_TRUE(preparation);
  EXPECT_EQ(preparation->previousSummary, "first summary");
  // e6 and e5 make up the 20 tokens, so the walk stops at the user message e5. Moving further back
  // is blocked by the compaction entry e4.
  EXPECT_EQ(preparation->firstKeptEntryId, "e5");
  EXPECT_FALSE(preparation->isSplitTurn);
  // The previously kept e2 and e3 are summarised again; the compaction entry gives nothing.
  EXPECT_EQ(rolesOf(preparation->messagesToSummarize),
            (std::vector{AgentMessageRole::user, AgentMessageRole::assistant}));
  EXPECT_EQ(preparation->fileOps, (FileOperations{{"old-read.txt"}, {"both.txt"}}));
  // Summary (4 tokens) + e2, e3 + e5, e6 as the rebuilt context shows them.
  EXPECT_EQ(preparation->tokensBefore, 4 + 40);
}

TEST(PrepareCompaction, PreviousCompactionFromHookOrWithUnknownKeptEntry) {
  // The entry built from this is marked as coming from a hook. Its summary is still carried
  // forward, but r.txt does not reach the file lists.
  const auto details = JSONValue::object({{"readFiles", JSONValue::array({"r.txt"})}});
  const auto branch = BranchBuilder()
                          .message(userText(kTenTokens))
                          .message(assistantText(kTenTokens))
                          .compaction("missing", "hooked", details, true)
                          .message(userText(kTenTokens))
                          .message(assistantText(kTenTokens));
  const auto preparation = prepareCompaction(branch.entries(), keeping(10));
  ASSERT_TRUE(preparation);
  EXPECT_EQ(preparation->previousSummary, "hooked");
  EXPECT_EQ(preparation->fileOps, FileOperations{});
  // The range starts right after the compaction entry.
  EXPECT_EQ(preparation->firstKeptEntryId, "e4");
  EXPECT_TRUE(preparation->isSplitTurn);
  // The range begins at e3, and e3 is also the start of the split turn. That leaves no older
  // history, and the user message goes into the turn prefix instead.
  EXPECT_TRUE(preparation->messagesToSummarize.empty());
  EXPECT_EQ(rolesOf(preparation->turnPrefixMessages), (std::vector{AgentMessageRole::user}));
}

}  // namespace
}  // namespace brivel::agent
