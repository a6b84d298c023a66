#pragma once

#include "agent/io/compact_id.hpp"
#include "agent/io/events/compact_reason.hpp"
#include "agent/io/events/event_range.hpp"
#include "agent/io/llm_call_id.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// A compaction run has begun; the payload of the live-only `compactStarted` event.
/// A plain value.
struct CompactStarted {
  CompactID id;
  /// The model call that writes the summary.
  LLMCallID llmCallId;
  /// The stretch to be summarised.
  EventRange range;
  CompactReason reason = CompactReason::automatic;

  bool operator==(const CompactStarted&) const = default;
};

void to_json(Json& json, const CompactStarted& value);
void from_json(const Json& json, CompactStarted& value);

}  // namespace brivel::agent
