#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "agent/io/agent_failure.hpp"

namespace brivel::agent {
class AgentCommand;
struct SessionMetadata;
}  // namespace brivel::agent

namespace brivel::runtime {

// What a person reads of a failure in a window. A failure's display text is the engine's own
// form, kept as it is in what is stored; for a failure of one of the session's stores that form
// names the engine's parts and calls ("Write failed at AgentEventLog: append failed: …",
// "Internal error: missingCurrentSegment"), which tell the person nothing. The wording tells
// such failures apart by the error they were made from, its type and case, and says what
// failed and what the person can do; `session` is the session the failure happened to, whose
// folder it names where it has one.

/// The failure told as a person reads it: a store held by another window or process says that
/// the session is open elsewhere and where it is stored; another failure to save or read the
/// session's stores says which, why (a full disk, a damaged or missing file, a refused
/// permission) and what to do; a compaction with nothing to summarise says so; a prompt that
/// could not be sent as given (its model choice cannot be resolved: its route gone from the
/// table, its custom endpoint refused; an attachment cannot be read) says what is wrong and
/// what to do instead, and a command sent while no session is open says that; anything else
/// reads as its display text.
[[nodiscard]] std::string failureWording(const agent::AgentFailure& failure,
                                         const agent::SessionMetadata& session);
/// Why a new session could not be made, from the error its making failed with, and what to do:
/// "A new session could not be made: the disk is full. Free some disk space, then try again."
[[nodiscard]] std::string creationFailureWording(const std::exception_ptr& error);
/// "<action> failed: " and the failure's wording, `action` being the session's name for what
/// it was doing ("send", "compact", "eventStream"), told in words where that name is the
/// engine's ("eventStream" reads "loading the session").
[[nodiscard]] std::string actionFailureWording(std::string_view action,
                                               const agent::AgentFailure& failure,
                                               const agent::SessionMetadata& session);
/// The session's name for what `command` does, as the session frames a failure of it ("send"
/// for a prompt, "setModel", "retry").
[[nodiscard]] std::string_view commandAction(const agent::AgentCommand& command);

}  // namespace brivel::runtime
