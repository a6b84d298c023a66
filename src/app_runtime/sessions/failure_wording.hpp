#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent/io/agent_failure.hpp"

namespace brivel::runtime {

// What a person reads of a failure in a window. A failure's display text is the engine's own
// form, kept as it is in what is stored; for a refused write to one of the session's stores
// that form names the engine's parts ("Write failed at AgentEventLog: append failed: …"),
// which tell the person nothing. `sessionFolder` is the folder the session is stored in, when
// it has one.

/// The failure told as a person reads it: a store held by another window or process says that
/// the session is open elsewhere and where it is stored; another refused write to the
/// session's stores says that its changes could not be saved there, and why; a compaction
/// with nothing to summarise says so; anything else reads as its display text.
[[nodiscard]] std::string failureWording(const agent::AgentFailure& failure,
                                         const std::optional<std::string>& sessionFolder);
/// "<action> failed: " and the failure's wording, save for a session open elsewhere and for a
/// compaction with nothing to summarise, whose wordings tell what happened by themselves.
[[nodiscard]] std::string actionFailureWording(std::string_view action,
                                               const agent::AgentFailure& failure,
                                               const std::optional<std::string>& sessionFolder);

}  // namespace brivel::runtime
