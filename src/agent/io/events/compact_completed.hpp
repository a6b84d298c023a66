#pragma once

#include <string>

#include "agent/io/compact_id.hpp"
#include "agent/io/events/event_range.hpp"
#include "agent/io/llm_call_id.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// A compaction run has finished and its summary is recorded in the session; the payload of
/// the durable `compactCompleted` event, so its JSON form is stored in the event log.
/// A plain value.
struct CompactCompleted {
  CompactID id;
  /// The model call that wrote the summary.
  LLMCallID llmCallId;
  /// The stretch that was summarised.
  EventRange range;
  /// The summary as recorded in the session's history.
  std::string summary;

  /// Field by field; the summary by canonical equivalence.
  friend bool operator==(const CompactCompleted& left, const CompactCompleted& right);
};

void to_json(Json& json, const CompactCompleted& value);
void from_json(const Json& json, CompactCompleted& value);

}  // namespace brivel::agent
