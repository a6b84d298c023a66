#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "agent/session/agent_history_coding.hpp"
#include "agent/session/history_store_test_support.hpp"
#include "agent/session/segmented_agent_history_store.hpp"
#include "agent/session/session_context_builder.hpp"
#include "agent/session/session_manager.hpp"
#include "platform/json_coding.hpp"

namespace brivel::agent {
namespace {

using history_testing::historyMetadata;
using history_testing::ScratchDirectory;

constexpr int kEntries = 50'000;

/// Values compared as their stored text: a message read back carries a fresh identifier.
template <class Value>
std::string textOf(const Value& value) {
  return history_coding::encodeDocument(platform::encode(value));
}

template <class Value>
std::vector<std::string> textsOf(const std::vector<Value>& values) {
  std::vector<std::string> texts;
  texts.reserve(values.size());
  for (const auto& value : values) texts.push_back(textOf(value));
  return texts;
}

/// A long session of every kind of entry: mostly entries the model never sees, a
/// conversation among them, model and level changes, labels and names, a compaction that
/// keeps some entries before it, and a second branch that leaves the first one behind.
std::vector<SessionEntry> longHistory() {
  std::vector<SessionEntry> entries;
  entries.reserve(kEntries);
  std::optional<std::string> parent;
  constexpr int kBranchPoint = 45'000;
  constexpr int kBranchParent = 44'000;
  for (int number = 0; number < kEntries; ++number) {
    const auto id = fmt::format("e{:05}", number);
    // Whole seconds: the store keeps an entry's time to the second.
    const int64_t time = 1'700'000'000'000 + int64_t{number} * 1'000;
    if (number == kBranchPoint) parent = fmt::format("e{:05}", kBranchParent);
    if (number % 500 == 7) {
      entries.push_back(SessionEntry::message(MessageEntry{
          id, parent, time,
          AgentMessage::user(UserMessage{{ContentBlock::text(fmt::format("ask {}", number))}})}));
    } else if (number % 500 == 8) {
      AssistantMessage reply;
      reply.content = {AssistantContentBlock::text(fmt::format("reply {}", number), std::nullopt)};
      reply.api = "anthropic-messages";
      reply.provider = "anthropic";
      reply.model = number < 10'000 ? "first-model" : "later-model";
      entries.push_back(
          SessionEntry::message(MessageEntry{id, parent, time, AgentMessage::assistant(reply)}));
    } else if (number % 10'000 == 9'999) {
      entries.push_back(SessionEntry::modelChange(
          ModelChangeEntry{id, parent, time, "anthropic", fmt::format("model-{}", number)}));
    } else if (number % 7'000 == 3) {
      entries.push_back(SessionEntry::reasoningLevelChange(ReasoningLevelChangeEntry{
          id, parent, time,
          (number / 7'000) % 2 == 0 ? ReasoningLevel::high : ReasoningLevel::low}));
    } else if (number % 4'000 == 11) {
      // Labels of early entries, one of them cleared again later.
      const auto target = fmt::format("e{:05}", (number / 4'000) % 3 * 7);
      const auto text =
          number == 20'011 ? std::optional<std::string>() : fmt::format("L{}", number);
      entries.push_back(SessionEntry::label(LabelEntry{id, parent, time, target, text}));
    } else if (number == 12'345 || number == 33'333) {
      entries.push_back(SessionEntry::sessionInfo(
          SessionInfoEntry{id, parent, time, fmt::format(" name {} ", number)}));
    } else if (number == 40'000) {
      entries.push_back(SessionEntry::compaction(CompactionEntry{
          id, parent, time, "summary so far", "e39007", 1234, std::nullopt, false}));
    } else if (number % 1'000 == 500) {
      entries.push_back(SessionEntry::customMessage(
          CustomMessageEntry{id,
                             parent,
                             time,
                             "note",
                             {ContentBlock::text(fmt::format("note {}", number))},
                             number % 2000 == 500,
                             std::nullopt}));
    } else {
      entries.push_back(
          SessionEntry::custom(CustomEntry{id, parent, time, "filler", std::nullopt}));
    }
    parent = id;
  }
  return entries;
}

/// The branch ending at `leaf`, root first, walked over the entries held whole.
std::vector<SessionEntry> branchOf(const std::vector<SessionEntry>& entries,
                                   const std::string& leaf) {
  std::unordered_map<std::string, const SessionEntry*> byId;
  for (const auto& entry : entries) byId[entry.id()] = &entry;
  std::vector<SessionEntry> branch;
  for (std::optional<std::string> cursor = leaf; cursor;) {
    const auto* entry = byId.at(*cursor);
    branch.push_back(*entry);
    cursor = entry->parentId();
  }
  std::reverse(branch.begin(), branch.end());
  return branch;
}

/// Entries equal field by field, messages by their stored text (a message read back carries
/// a fresh identifier); only the first difference is reported.
void expectSameEntries(const std::vector<SessionEntry>& actual,
                       const std::vector<SessionEntry>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t index = 0; index < actual.size(); ++index) {
    const bool isSame = actual[index].getIf<MessageEntry>() != nullptr
                            ? textOf(actual[index]) == textOf(expected[index])
                            : actual[index] == expected[index];
    if (!isSame) {
      ADD_FAILURE() << "entry " << index << " differs: " << textOf(actual[index]) << " against "
                    << textOf(expected[index]);
      return;
    }
  }
}

void expectSameContext(const SessionContext& actual, const SessionContext& expected) {
  EXPECT_EQ(textsOf(actual.messages), textsOf(expected.messages));
  EXPECT_EQ(actual.reasoningLevel, expected.reasoningLevel);
  EXPECT_EQ(actual.model, expected.model);
}

TEST(SessionManagerLongHistory, AnswersAsTheWholeTreeHeldInMemory) {
  ScratchDirectory scratch;
  const auto root = scratch.path() / "agent-history";
  const auto entries = longHistory();
  {
    SegmentedAgentHistoryStore store(root, historyMetadata());
    for (const auto& entry : entries) store.append(entry);
  }

  SessionManager manager(std::make_shared<SegmentedAgentHistoryStore>(root, historyMetadata()),
                         historyMetadata());
  const auto& leaf = entries.back().id();
  const auto branch = branchOf(entries, leaf);
  ASSERT_LT(branch.size(), entries.size());

  EXPECT_EQ(manager.getLeafId(), leaf);
  // Every entry read whole would double the test's time under a sanitizer: one in every few
  // hundred, of every kind, stands for them, read one by one and in the store's order.
  std::vector<SessionEntry> sample;
  std::vector<SessionEntry> expectedSample;
  for (std::size_t index = 0; index < entries.size(); index += 397) {
    sample.push_back(*manager.getEntry(entries[index].id()));
    expectedSample.push_back(entries[index]);
  }
  expectSameEntries(sample, expectedSample);
  // The tip's branch is checked through the context below; reading it whole again would only
  // double the test's time. A branch that is not the tip's is walked afresh.
  expectSameEntries(manager.getBranch(std::string("e00508")), branchOf(entries, "e00508"));
  EXPECT_EQ(textOf(*manager.getEntry("e40000")), textOf(entries[40'000]));
  EXPECT_EQ(manager.getEntry("nowhere"), std::nullopt);

  std::map<std::string, std::string> labels;
  std::optional<std::string> name;
  for (const auto& entry : entries) {
    if (const auto* label = entry.getIf<LabelEntry>()) {
      if (label->label && !label->label->empty()) {
        labels[label->targetId] = *label->label;
      } else {
        labels.erase(label->targetId);
      }
    } else if (const auto* info = entry.getIf<SessionInfoEntry>()) {
      name = trimSessionName(*info->name);
    }
  }
  ASSERT_FALSE(labels.empty());
  for (const auto* target : {"e00000", "e00007", "e00014", "e00001"}) {
    SCOPED_TRACE(target);
    const auto found = labels.find(target);
    EXPECT_EQ(manager.getLabel(target),
              found == labels.end() ? std::nullopt : std::optional(found->second));
  }
  EXPECT_EQ(manager.getSessionName(), name);

  const auto context = buildSessionContext(branch);
  ASSERT_GT(context.messages.size(), 20U);
  expectSameContext(manager.buildContext(), context);

  // A turn after the open extends the branch the manager keeps for the next rebuild.
  auto extended = branch;
  const auto id =
      manager.appendMessage(AgentMessage::user(UserMessage{{ContentBlock::text("one more")}}));
  extended.push_back(*manager.getEntry(id));
  expectSameContext(manager.buildContext(), buildSessionContext(extended));
  EXPECT_EQ(manager.getLeafId(), id);
}

}  // namespace
}  // namespace brivel::agent
