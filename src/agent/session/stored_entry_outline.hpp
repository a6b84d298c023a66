#pragma once

#include <optional>
#include <string>

namespace brivel::agent {

/// What a history store knows of one stored entry without reading its line: its id, its
/// parent and its kind's "type" text. The session manager keeps these for every entry and
/// reads an entry whole only when it is asked for. A plain value.
struct StoredEntryOutline {
  std::string id;
  std::optional<std::string> parentId;
  std::string kind;

  bool operator==(const StoredEntryOutline&) const = default;
};

}  // namespace brivel::agent
