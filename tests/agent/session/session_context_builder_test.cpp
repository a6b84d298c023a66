/*
 * Table-driven and direct checks of how buildSessionContext turns a branch, an ordered list of
 * session entries, into messages plus a reasoning level and an optional model. Small helpers build
 * entries with fixed times and predictable strings, and names() reduces the resulting messages to
 * short strings so that content and order can be compared in one assertion. The first test covers
 * compaction, branch summaries and settings; the second covers timestamps, message ids and custom
 * message fields.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "agent/session/session_context_builder.hpp"

namespace brivel::agent {
namespace {

SessionEntry user(const std::string& id, const std::string& text) {
  return SessionEntry::message(MessageEntry{
      id, std::nullopt, 1000, AgentMessage::user(UserMessage{{ContentBlock::text(text)}})});
}

// The model id is derived from the provider, so "p1" gives "p1-model". The first test relies on
// this pattern to check both from one expected string.
SessionEntry reply(const std::string& id, const std::string& provider) {
  AssistantMessage message;
  message.provider = provider;
  message.model = provider + "-model";
  return SessionEntry::message(MessageEntry{id, std::nullopt, 1000,
                                            AgentMessage::assistant(message)});
}

SessionEntry modelChange(const std::string& provider) {
  return SessionEntry::modelChange(
      ModelChangeEntry{"m-" + provider, std::nullopt, 0, provider, provider + "-model"});
}

// firstKept is the id of the earliest entry that should survive the compaction. The time 7000
// differs from the other helpers' 1000, so a summary message's timestamp can be traced back to
// this entry.
SessionEntry compaction(const std::string& id, const std::string& firstKept) {
  return SessionEntry::compaction(
      CompactionEntry{id, std::nullopt, 7000, "summary " + id, firstKept, 10, std::nullopt, std::nullopt});
}

// A short name per message: the entry id for stored messages, the summary for made ones.
std::vector<std::string> names(const SessionContext& context) {
  std::vector<std::string> result;
  for (const auto& message : context.messages) {
    if (const auto* summary = message.getIf<CompactionSummaryMessage>()) {
      result.push_back(summary->summary);
    } else if (const auto* branch = message.getIf<BranchSummaryMessage>()) {
      result.push_back("branch " + branch->fromId);
    } else if (const auto* u = message.getIf<UserMessage>()) {
      // Needs a user message whose first block is text: front() requires non-empty content, and
      // the getIf result is dereferenced without a check.
      result.push_back(u->content.front().getIf<ContentBlock::Text>()->text);
    } else if (const auto* a = message.getIf<AssistantMessage>()) {
      result.push_back("reply " + a->provider);
    } else {
      result.push_back(std::string(toString(message.role())));
    }
  }
  return result;
}

TEST(SessionContextBuilder, BranchesWithCompactionsSummariesAndSettings) {
  const auto u1 = user("u1", "U1");
  const auto a1 = reply("a1", "p1");
  const auto u2 = user("u2", "U2");
  const auto label = SessionEntry::label(LabelEntry{"l", std::nullopt, 0, "u1", "x"});
  const auto level = SessionEntry::reasoningLevelChange(
      ReasoningLevelChangeEntry{"r", std::nullopt, 0, ReasoningLevel::high});
  // Given "u1" as its origin, this entry is expected to show up as "branch u1" in the names.
  const auto summary = SessionEntry::branchSummary(
      BranchSummaryEntry{"b", std::nullopt, 0, "u1", "left", std::nullopt, false});
  // In the compaction rows the newest summary comes first, then entries from the kept id up to the
  // compaction, then later ones. With u1, a1, compaction("c", "a1"), u2 the result is "summary c",
  // "reply p1", "U2". An unknown kept id leaves nothing from before the compaction. An explicit
  // model change beats a reply's provider on either side of it, and settings count even when
  // compaction hides their entries.
  const struct {
    const char* name;
    std::vector<SessionEntry> branch;
    std::vector<std::string> messages;
    ReasoningLevel level;
    // Empty means the context must have no model at all.
    std::optional<std::string> provider;
  } cases[] = {
      {"empty", {}, {}, ReasoningLevel::off, std::nullopt},
      {"settings only",
       {modelChange("p1"), level, label,
        SessionEntry::custom(CustomEntry{"c", std::nullopt, 0, "t", std::nullopt}),
        SessionEntry::sessionInfo(SessionInfoEntry{"s", std::nullopt, 0, "n"})},
       {},
       ReasoningLevel::high,
       "p1"},
      {"first reply decides", {a1, reply("a2", "p2")}, {"reply p1", "reply p2"},
       ReasoningLevel::off, "p1"},
      {"change before reply wins", {modelChange("p1"), reply("a2", "p2")}, {"reply p2"},
       ReasoningLevel::off, "p1"},
      {"change after reply wins", {reply("a2", "p2"), modelChange("p1")}, {"reply p2"},
       ReasoningLevel::off, "p1"},
      {"kept from reply", {u1, a1, compaction("c", "a1"), u2}, {"summary c", "reply p1", "U2"},
       ReasoningLevel::off, "p1"},
      {"kept from start", {u1, a1, compaction("c", "u1"), u2},
       {"summary c", "U1", "reply p1", "U2"}, ReasoningLevel::off, "p1"},
      {"kept from itself", {u1, a1, compaction("c", "c"), u2}, {"summary c", "U2"},
       ReasoningLevel::off, "p1"},
      {"kept id unknown", {u1, a1, compaction("c", "zz"), u2}, {"summary c", "U2"},
       ReasoningLevel::off, "p1"},
      {"hidden settings still apply", {level, u1, modelChange("p9"), compaction("c", "c"), u2},
       {"summary c", "U2"}, ReasoningLevel::high, "p9"},
      {"earlier compaction kept", {u1, compaction("c1", "u1"), a1, compaction("c2", "u1"), u2},
       {"summary c2", "U1", "summary c1", "reply p1", "U2"}, ReasoningLevel::off, "p1"},
      {"earlier compaction dropped", {u1, compaction("c1", "u1"), a1, compaction("c2", "a1"), u2},
       {"summary c2", "reply p1", "U2"}, ReasoningLevel::off, "p1"},
      {"branch summary and label", {u1, summary, label, u2}, {"U1", "branch u1", "U2"},
       ReasoningLevel::off, std::nullopt},
  };
  for (const auto& c : cases) {
    // Adds the row's name to failure output, since all rows share the same assertions.
    SCOPED_TRACE(c.name);
    const auto context = buildSessionContext(c.branch);
    EXPECT_EQ(names(context), c.messages);
    EXPECT_EQ(context.reasoningLevel, c.level);
    // Compared separately because the block below is skipped when either side is empty, which
    // would otherwise let a missing model pass.
    EXPECT_EQ(context.model.has_value(), c.provider.has_value());
    if (context.model && c.provider) {
      EXPECT_EQ(context.model->provider, *c.provider);
      EXPECT_EQ(context.model->modelId, *c.provider + "-model");
    }
  }
}

TEST(SessionContextBuilder, MadeMessagesCarryEntryTimeAndFreshIds) {
  const std::vector<SessionEntry> branch = {
      SessionEntry::context(ContextEntry{"x", std::nullopt, 5000, {ContentBlock::text("ctx")}}),
      SessionEntry::customMessage(CustomMessageEntry{"y", "x", 6000, "note", {}, false,
                                                     JSONValue(3)}),
      compaction("z", "x")};
  const auto first = buildSessionContext(branch);
  const auto second = buildSessionContext(branch);
  // Must stop the test on a mismatch, as the lines below index up to element 2.
  ASSERT_EQ(first.messages.size(), 3U);
  // The summary made from the last entry moves to the front, so the times run 7000, then 5000 for
  // the kept context entry.
  EXPECT_EQ(first.messages[0].timestamp(), 7000);
  EXPECT_EQ(first.messages[1].timestamp(), 5000);
  const auto* custom = first.messages[2].getIf<CustomMessage>();
  ASSERT_NE(custom, nullptr);
  EXPECT_EQ(custom->customType, "note");
  EXPECT_FALSE(custom->display);
  EXPECT_EQ(custom->details, JSONValue(3));
  // Building twice from the same branch must give different ids at each position, so made messages
  // cannot be matched across builds by id.
  for (std::size_t index = 0; index < 3; ++index) {
    EXPECT_NE(first.messages[index].messageId(), second.messages[index].messageId());
  }
}

}  // namespace
}  // namespace brivel::agent
