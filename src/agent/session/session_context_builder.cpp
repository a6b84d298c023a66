/*
 * Rebuilds what the model is given from one branch in two passes: settings are read over the whole
 * branch, while messages come from a selected and reordered subset of its entries.
 * buildSessionContext runs both and converts each selected entry, dropping the kinds that give no
 * message. Between the steps entries travel as pointers into the caller's storage, so that storage
 * must outlive the lists made here. Nothing is kept from one call to the next.
 */
#include "agent/session/session_context_builder.hpp"

#include <cstddef>
#include <type_traits>
#include <utility>
#include <variant>

namespace brivel::agent {

std::optional<AgentMessage> agentMessageFromEntryForContext(const SessionEntry& entry) {
  return std::visit(
      [](const auto& record) -> std::optional<AgentMessage> {
        using Record = std::decay_t<decltype(record)>;
        if constexpr (std::is_same_v<Record, MessageEntry>) {
          return record.message;
        } else if constexpr (std::is_same_v<Record, CompactionEntry>) {
          return AgentMessage::compactionSummary(
              CompactionSummaryMessage{record.summary, record.tokensBefore, record.timestamp});
        } else if constexpr (std::is_same_v<Record, BranchSummaryEntry>) {
          return AgentMessage::branchSummary(
              BranchSummaryMessage{record.summary, record.fromId, record.timestamp});
        } else if constexpr (std::is_same_v<Record, ContextEntry>) {
          return AgentMessage::context(ContextMessage{record.content, record.timestamp});
        } else if constexpr (std::is_same_v<Record, CustomMessageEntry>) {
          return AgentMessage::custom(CustomMessage{record.customType, record.content,
                                                    record.display, record.details,
                                                    record.timestamp});
        } else {
          // A kind added to the variant lands here without a compile error, so one that should
          // reach the model needs its own branch above.
          return std::nullopt;
        }
      },
      entry.storage());
}

SessionContext buildSessionContext(const std::vector<SessionEntry>& branch) {
  std::vector<const SessionEntry*> entries;
  entries.reserve(branch.size());
  // The loop variable must stay a reference: the address of a per-iteration copy would dangle once
  // the loop moves on.
  for (const auto& entry : branch) entries.push_back(&entry);
  return buildSessionContext(entries);
}

SessionContext buildSessionContext(const std::vector<const SessionEntry*>& branch) {
  // Takes the full branch, not the selected entries, so a model or level set before a compaction
  // still holds after its entry is left out.
  auto context = buildSessionSettings(branch);
  const auto entries = sessionContextEntries(branch);
  context.messages.reserve(entries.size());
  for (const auto* entry : entries) {
    if (auto message = agentMessageFromEntryForContext(*entry)) {
      context.messages.push_back(std::move(*message));
    }
  }
  return context;
}

SessionContext buildSessionSettings(const std::vector<const SessionEntry*>& branch) {
  SessionContext context;
  for (const auto* entry : branch) {
    if (const auto* change = entry->getIf<ModelChangeEntry>()) {
      context.model = ModelRef{change->provider, change->modelId};
    } else if (const auto* message = entry->getIf<MessageEntry>()) {
      // Only the first reply names the model of a branch without model changes: a later
      // reply from another provider (a fallback route, say) does not switch the session.
      const auto* reply = message->message.getIf<AssistantMessage>();
      // Model changes assign without this test and so win on either side of a reply: reply from A,
      // change to B, reply from C ends with B.
      if (reply != nullptr && !context.model) {
        context.model = ModelRef{reply->provider, reply->model};
      }
    } else if (const auto* level = entry->getIf<ReasoningLevelChangeEntry>()) {
      context.reasoningLevel = level->reasoningLevel;
    }
  }
  return context;
}

std::vector<const SessionEntry*> sessionContextEntries(
    const std::vector<const SessionEntry*>& branch) {
  std::optional<std::size_t> compactionIndex;
  for (std::size_t index = 0; index < branch.size(); ++index) {
    // Each match overwrites the last, leaving the latest compaction. An earlier one counts as an
    // ordinary entry and still gives its summary if it lies in the kept range.
    if (branch[index]->getIf<CompactionEntry>() != nullptr) compactionIndex = index;
  }
  if (!compactionIndex) return branch;

  std::vector<const SessionEntry*> entries;
  const auto append = [&entries, &branch](std::size_t begin, std::size_t end) {
    entries.insert(entries.end(), branch.begin() + static_cast<std::ptrdiff_t>(begin),
                   branch.begin() + static_cast<std::ptrdiff_t>(end));
  };
  const auto& compaction = *branch[*compactionIndex]->getIf<CompactionEntry>();
  // The summary goes ahead of the entries kept from before it. With a, b, c, K, d, where K is the
  // compaction and its first kept entry is b, the result is K, b, c, d.
  append(*compactionIndex, *compactionIndex + 1);
  for (std::size_t index = 0; index < branch.size(); ++index) {
    if (branch[index]->id() != compaction.firstKeptEntryId) continue;
    // A first kept entry after the compaction (only a hand-edited history holds one) keeps
    // nothing before it; the entries after the compaction follow as always.
    if (index < *compactionIndex) append(index, *compactionIndex);
    break;
  }
  // When the compaction ends the branch, both bounds equal the branch size and nothing is added.
  append(*compactionIndex + 1, branch.size());
  return entries;
}

}  // namespace brivel::agent
