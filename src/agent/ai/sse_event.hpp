#pragma once

#include <optional>
#include <string>

namespace brivel::agent {

/// One server-sent event as a provider sees it: the name of its "event:" line, when the block
/// had one, and its "data:" lines joined by line feeds. A plain value made by SSEDecoder.
struct SSEEvent {
  /// Absent when the block named no event; an "event:" line that trims to nothing gives "".
  std::optional<std::string> event;
  std::string data;

  bool operator==(const SSEEvent&) const = default;
};

}  // namespace brivel::agent
