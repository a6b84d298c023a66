#pragma once

#include <string_view>

namespace brivel::agent {

/// The agent engine's version text.
struct AgentVersion {
  static constexpr std::string_view value = "0.0.1-port-in-progress";
};

}  // namespace brivel::agent
