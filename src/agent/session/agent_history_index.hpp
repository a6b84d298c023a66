#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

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
/// nothing otherwise, which says nothing about its validity.
[[nodiscard]] std::optional<AgentHistoryIndex> readStoredIndexDocument(std::string_view text);

/// What readIndexAdditions found in an additions file.
struct AgentHistoryIndexAdditions {
  /// How many whole lines held a record.
  std::size_t recordCount = 0;
  /// Whether a whole line held no record (damage), or text followed the last line feed (a
  /// write cut short, or one still under way in the writer).
  bool isDamaged = false;

  bool operator==(const AgentHistoryIndexAdditions&) const = default;
};

/// Adds the records of an index additions file to `index`: JSON Lines, one record a line in
/// the history encoder's form, in the order written, a later record of an id replacing an
/// earlier one. Only whole lines count; a line that holds no record is passed over.
AgentHistoryIndexAdditions readIndexAdditions(std::string_view text, AgentHistoryIndex& index);

}  // namespace brivel::agent
