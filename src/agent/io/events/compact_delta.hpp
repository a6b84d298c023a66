#pragma once

#include <string>

#include "agent/io/compact_id.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// A piece of a compaction summary as it streams; the payload of the live-only `compactDelta`
/// event. Nothing in the engine builds one (a run delivers its summary whole, in
/// `CompactCompleted`), but it is read wherever events are read. A plain value.
struct CompactDelta {
  CompactID id;
  std::string delta;

  /// Field by field; the text by canonical equivalence.
  friend bool operator==(const CompactDelta& left, const CompactDelta& right);
};

void to_json(Json& json, const CompactDelta& value);
void from_json(const Json& json, CompactDelta& value);

}  // namespace brivel::agent
