#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/session/agent_history_index_record.hpp"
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

/// Reads `text` only when it is exactly the history encoder's text for the index it holds;
/// nothing otherwise, which says nothing about its validity. `memberLengths` receives the
/// length of each record's member text (`"id":{...}`), in key order, so that the text can be
/// kept and amended instead of encoded again.
[[nodiscard]] std::optional<AgentHistoryIndex> readStoredIndexDocument(
    std::string_view text, std::vector<std::size_t>& memberLengths);

}  // namespace brivel::agent
