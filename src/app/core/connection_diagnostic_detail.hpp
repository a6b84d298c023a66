#pragma once

#include <optional>
#include <string>

namespace brivel::app {

/// One line of a window's diagnostics: its source group ("Sessions", "Runtime" or
/// "Resources"), the source's severity text, a headline, the path concerned and the
/// explanation. `id` is unique within one banner state.
struct ConnectionDiagnosticDetail {
  std::string id;
  std::string group;
  std::string severity;
  std::string title;
  std::optional<std::string> path;
  std::string message;

  bool operator==(const ConnectionDiagnosticDetail&) const = default;
};

}  // namespace brivel::app
