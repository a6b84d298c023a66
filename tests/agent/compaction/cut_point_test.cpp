/*
 * Checks `findCutPoint`, which decides where the kept tail of a branch begins, with a table of
 * small branches. The walk adds up token estimates from the newest entry back until the limit is
 * reached, then settles on a valid cut point at or after the stop, and finally takes in entries
 * just before it that are not messages. The result also says whether the cut falls inside a turn
 * and where that turn began.
 */
#include "agent/compaction/cut_point.hpp"

#include <gtest/gtest.h>

#include "agent/compaction/compaction_test_support.hpp"

namespace brivel::agent {
namespace {

using testing::assistantText;
using testing::BranchBuilder;
using testing::toolResultText;
using testing::kTenTokens;
using testing::userText;

// Every message text below is 40 characters: 10 tokens each.

TEST(CutPoint, TableOfBranches) {
  // Bash and mailbox messages have no maker in the support header, so they are built here with the
  // same 40-character text and weigh 10 tokens like the others.
  BashExecutionMessage bash;
  bash.command = kTenTokens;
  MailboxMessage mailbox{MailboxContent::Kind::job("j"), {ContentBlock::text(kTenTokens)}};
  const struct {
    const char* name;
    BranchBuilder branch;
    // Entries before this index are out of bounds for the turn search too. In the last case the
    // user message at 0 lies before start 1, so the cut at 2 reports no turn start.
    int64_t startIndex;
    // Reaching the limit is enough. With four messages of 10 tokens and a limit of 20, the walk
    // stops at index 2. If index 2 is a tool result the cut moves on to 3, since a result must not
    // be kept without its call.
    int64_t keepRecentTokens;
    // Holds the index of the first kept entry, the index where the cut turn began or -1, and the
    // split flag. In the model change case the walk stops at user entry 4 and moves back over
    // label 3 and model change 2, giving {2, 0, true}. The branch summary case stops at assistant
    // 2 and takes in entry 1, which is itself the turn start.
    CutPointResult result;
  } cases[] = {
      {"empty range", BranchBuilder(), 0, 10, {0, -1, false}},
      {"no valid cut point",
       BranchBuilder().message(toolResultText(kTenTokens)).modelChange().label(),
       0,
       5,
       {0, -1, false}},
      {"everything fits: first valid cut point",
       BranchBuilder()
           .message(toolResultText("r"))
           .message(userText(kTenTokens))
           .message(assistantText(kTenTokens)),
       0,
       1000,
       {1, -1, false}},
      {"total reaching the limit exactly stops there",
       BranchBuilder()
           .message(userText(kTenTokens))
           .message(assistantText(kTenTokens))
           .message(userText(kTenTokens))
           .message(assistantText(kTenTokens)),
       0,
       20,
       {2, -1, false}},
      {"assistant cut inside a turn is split",
       BranchBuilder()
           .message(userText(kTenTokens))
           .message(assistantText(kTenTokens))
           .message(toolResultText(kTenTokens))
           .message(assistantText(kTenTokens)),
       0,
       10,
       {3, 0, true}},
      {"stop at a tool result moves the cut forward",
       BranchBuilder()
           .message(userText(kTenTokens))
           .message(assistantText(kTenTokens))
           .message(toolResultText(kTenTokens))
           .message(assistantText(kTenTokens)),
       0,
       20,
       {3, 0, true}},
      {"newest tool result without later cut point falls back to the first",
       BranchBuilder()
           .message(userText(kTenTokens))
           .message(assistantText(kTenTokens))
           .message(toolResultText(kTenTokens)),
       0,
       0,
       {0, -1, false}},
      {"model change and label before the user message are kept with it",
       BranchBuilder()
           .message(userText(kTenTokens))
           .message(assistantText(kTenTokens))
           .modelChange()
           .label()
           .message(userText(kTenTokens))
           .message(assistantText(kTenTokens)),
       0,
       20,
       {2, 0, true}},
      {"moving back stops at a compaction entry",
       BranchBuilder()
           .message(assistantText(kTenTokens))
           .compaction("e0", "s")
           .modelChange()
           .message(userText(kTenTokens)),
       0,
       10,
       {2, -1, false}},
      {"bash execution is its own turn start",
       BranchBuilder()
           .message(userText(kTenTokens))
           .message(AgentMessage::bashExecution(bash))
           .message(assistantText(kTenTokens)),
       0,
       20,
       {1, 1, true}},
      {"branch summary entry is its own turn start",
       BranchBuilder()
           .message(userText(kTenTokens))
           .branchSummary(kTenTokens)
           .message(assistantText(kTenTokens)),
       0,
       10,
       {1, 1, true}},
      {"assistant without turn start above is not split",
       BranchBuilder().message(assistantText(kTenTokens)).message(assistantText(kTenTokens)),
       0,
       10,
       {1, -1, false}},
      {"mailbox is neither cut point nor turn start",
       BranchBuilder()
           .message(assistantText(kTenTokens))
           .message(AgentMessage::mailbox(mailbox))
           .message(assistantText(kTenTokens)),
       0,
       20,
       {2, -1, false}},
      {"range start bounds the search",
       BranchBuilder()
           .message(userText(kTenTokens))
           .message(assistantText(kTenTokens))
           .message(assistantText(kTenTokens)),
       1,
       10,
       {2, -1, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto& entries = c.branch.entries();
    // The end index is exclusive, so passing the size covers the branch up to its newest entry.
    EXPECT_EQ(findCutPoint(entries, c.startIndex, static_cast<int64_t>(entries.size()),
                           c.keepRecentTokens),
              c.result);
  }
}

}  // namespace
}  // namespace brivel::agent
