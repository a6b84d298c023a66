#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "agent/harness/session/agent_history_index_record.hpp"
#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The whole of a history's index document: one record per stored entry under the entry's id.
/// A plain value.
struct AgentHistoryIndex {
  int64_t version = 1;
  std::map<std::string, AgentHistoryIndexRecord> entries;

  bool operator==(const AgentHistoryIndex&) const = default;
};

void to_json(Json& json, const AgentHistoryIndex& value);
void from_json(const Json& json, AgentHistoryIndex& value);

/// Reads a whole "index.json" document as decode<AgentHistoryIndex>(parseJson(text)) would,
/// with the same errors, in time that grows as n log n with the number of records.
[[nodiscard]] AgentHistoryIndex decodeAgentHistoryIndexDocument(std::string_view text);

}  // namespace brivel::agent
