#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/json_fwd.hpp"

namespace brivel::agent {

/// The id of one segment file of a session's history (a lower-case UUID as the store makes it,
/// but any text is accepted). Written in JSON as a bare string. A plain value.
struct AgentHistorySegmentID {
  std::string rawValue;

  bool operator==(const AgentHistorySegmentID&) const = default;
};

void to_json(Json& json, const AgentHistorySegmentID& value);
void from_json(const Json& json, AgentHistorySegmentID& value);

}  // namespace brivel::agent

template <>
struct std::hash<brivel::agent::AgentHistorySegmentID> {
  std::size_t operator()(const brivel::agent::AgentHistorySegmentID& id) const noexcept {
    return std::hash<std::string>{}(id.rawValue);
  }
};
