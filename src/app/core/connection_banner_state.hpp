#pragma once

#include <string>
#include <vector>

#include "app/core/connection_diagnostic_detail.hpp"

namespace brivel::app {

/// What a window's warning button reports: a summary and the lines in display order (none when
/// the state comes from an app-level error text).
struct ConnectionBannerState {
  std::string message;
  std::vector<ConnectionDiagnosticDetail> details;

  bool operator==(const ConnectionBannerState&) const = default;
};

}  // namespace brivel::app
