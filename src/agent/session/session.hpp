#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agent/messages/agent_message.hpp"
#include "agent/messages/content_block.hpp"
#include "agent/messages/json_value.hpp"
#include "agent/messages/reasoning_level.hpp"
#include "agent/session/branch_summary_draft.hpp"
#include "agent/session/read_only_session.hpp"

namespace brivel::agent {

/// The writes of one session's tree beside its reads. Every append hangs one new entry under
/// the tip, stores it and makes it the tip, and returns its id; failures of the entry store
/// pass through unchanged. Callable from any thread.
class Session : public ReadOnlySession {
 public:
  virtual std::string appendMessage(const AgentMessage& message) = 0;
  virtual std::string appendReasoningLevelChange(ReasoningLevel level) = 0;
  virtual std::string appendModelChange(const std::string& provider,
                                        const std::string& modelId) = 0;
  virtual std::string appendCompaction(const std::string& summary,
                                       const std::string& firstKeptEntryId, int64_t tokensBefore,
                                       const std::optional<JSONValue>& details,
                                       bool fromHook) = 0;
  virtual std::string appendCustomEntry(const std::string& customType,
                                        const std::optional<JSONValue>& data) = 0;
  virtual std::string appendCustomMessageEntry(const std::string& customType,
                                               const std::vector<ContentBlock>& content,
                                               bool display,
                                               const std::optional<JSONValue>& details) = 0;
  /// Fails with SessionManagerError::entryNotFound for a target the session does not hold.
  virtual std::string appendLabel(const std::string& target,
                                  const std::optional<std::string>& label) = 0;
  virtual std::string appendSessionName(const std::string& name) = 0;
  /// Moves the tip to `target` (absent: before the first entry). With a draft, the new
  /// branch-summary entry's id; without one, `target`.
  virtual std::optional<std::string> moveTo(const std::optional<std::string>& target,
                                            const std::optional<BranchSummaryDraft>& summary) = 0;
};

}  // namespace brivel::agent
