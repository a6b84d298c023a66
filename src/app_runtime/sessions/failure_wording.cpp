#include "app_runtime/sessions/failure_wording.hpp"

#include <fmt/format.h>

#include "agent/errors/storage_failure.hpp"
#include "agent/errors/store_held_elsewhere.hpp"

namespace brivel::runtime {
namespace {

// The name under which the engine reports its event log's refused writes.
constexpr std::string_view kEventLogPath = "AgentEventLog";

bool isHeldElsewhere(const agent::AgentFailure& failure) {
  return agent::tellsStoreHeldElsewhere(failure.displayMessage());
}

// The harness's refusal of a compaction when the branch holds nothing it would summarise (a
// short conversation, or one just compacted): no fault of the system, though the engine calls
// it an internal error.
bool isNothingToCompact(const agent::AgentFailure& failure) {
  const auto* internal = failure.getIf<agent::AgentFailure::InternalError>();
  return internal != nullptr && internal->description == "Nothing to compact";
}

// A file system error's reason without the library's framing: "filesystem error: <step>:
// <why> [<path>]" reads as <why>, the system's own words ("File too large"); the folder is
// told apart.
std::string_view systemReason(std::string_view reason) {
  constexpr std::string_view kFraming = "filesystem error: ";
  if (!reason.starts_with(kFraming)) return reason;
  auto why = reason;
  if (const auto paths = why.find(" ["); paths != std::string_view::npos) {
    why = why.substr(0, paths);
  }
  const auto step = why.rfind(": ");
  return step == std::string_view::npos ? reason : why.substr(step + 2);
}

// " in <folder>", or nothing without one.
std::string inFolder(const std::optional<std::string>& sessionFolder) {
  return sessionFolder ? fmt::format(" in {}", *sessionFolder) : std::string();
}

}  // namespace

std::string failureWording(const agent::AgentFailure& failure,
                           const std::optional<std::string>& sessionFolder) {
  if (isNothingToCompact(failure)) {
    return "Nothing to compact: there is no older history to summarize yet.";
  }
  if (isHeldElsewhere(failure)) {
    auto text = std::string(
        "This session is open in another Brivel window or process, so it can be read here but "
        "not changed. Close it there, then try again.");
    if (sessionFolder) text += fmt::format(" The session is stored in {}.", *sessionFolder);
    return text;
  }
  const auto* storage = failure.getIf<agent::StorageFailure>();
  const auto* write =
      storage != nullptr ? storage->getIf<agent::StorageFailure::WriteFailed>() : nullptr;
  // The event log's writes, or the history's, whose path is the session's folder. The reason
  // leads with the engine's name for the step that failed ("append failed: ", "append
  // message: "); what follows tells why.
  const bool isSessionStore =
      write != nullptr && (write->path == kEventLogPath || write->path == sessionFolder);
  if (!isSessionStore) return failure.displayMessage();
  const std::string_view reason = write->reason;
  const auto step = reason.find(": ");
  const auto why = step == std::string_view::npos ? reason : reason.substr(step + 2);
  return fmt::format("The session's changes could not be saved{}: {}", inFolder(sessionFolder),
                     systemReason(why));
}

std::string actionFailureWording(std::string_view action, const agent::AgentFailure& failure,
                                 const std::optional<std::string>& sessionFolder) {
  auto wording = failureWording(failure, sessionFolder);
  if (isHeldElsewhere(failure) || isNothingToCompact(failure)) return wording;
  return fmt::format("{} failed: {}", action, wording);
}

}  // namespace brivel::runtime
