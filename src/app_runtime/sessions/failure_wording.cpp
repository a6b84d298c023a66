#include "app_runtime/sessions/failure_wording.hpp"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <exception>
#include <optional>
#include <system_error>
#include <utility>

#include "agent/errors/storage_failure.hpp"
#include "agent/harness/agent_event_log_error.hpp"
#include "agent/harness/event_log_storage_path.hpp"
#include "agent/session/agent_history_store_error.hpp"
#include "agent/session/history_storage_path.hpp"
#include "agent/session/session_metadata.hpp"
#include "app_runtime/sessions/session_folder.hpp"
#include "platform/json_decoding_error.hpp"

namespace brivel::runtime {
namespace {

// Why a store of the session failed, as far as the error it failed with tells.
enum class Why {
  heldElsewhere,
  diskFull,
  fileTooLarge,
  notPermitted,
  readOnly,
  missingFile,
  damaged,
  outOfStep,
  systemError,
  unknown,
};

// What failed: writing the session's changes, or reading its history back.
enum class Step { save, read };

struct Reading {
  Why why = Why::unknown;
  // The system's own words for a system error it has no better name for.
  std::string systemWords;
};

Why whyOf(agent::AgentEventLogError::Kind kind) {
  using Kind = agent::AgentEventLogError::Kind;
  switch (kind) {
    case Kind::openElsewhere:
      return Why::heldElsewhere;
    case Kind::missingSegmentFile:
      return Why::missingFile;
    case Kind::missingEntry:
      return Why::outOfStep;
    case Kind::missingSegment:
    case Kind::missingSegmentPath:
    case Kind::cycle:
    case Kind::missingCurrentSegment:
    case Kind::invalidSegmentPath:
      return Why::damaged;
  }
  return Why::damaged;
}

Why whyOf(agent::AgentHistoryStoreError::Kind kind) {
  using Kind = agent::AgentHistoryStoreError::Kind;
  switch (kind) {
    case Kind::openElsewhere:
      return Why::heldElsewhere;
    case Kind::missingSegmentFile:
      return Why::missingFile;
    case Kind::duplicateEntry:
    case Kind::missingEntry:
      return Why::outOfStep;
    case Kind::missingSegment:
    case Kind::cycle:
    case Kind::corruptSegmentLine:
    case Kind::missingCurrentSegment:
    case Kind::unsafeFileName:
      return Why::damaged;
  }
  return Why::damaged;
}

Reading readingOf(const std::error_code& code) {
  const struct {
    std::errc condition;
    Why why;
  } known[] = {
      {std::errc::no_space_on_device, Why::diskFull},
      {std::errc::file_too_large, Why::fileTooLarge},
      {std::errc::permission_denied, Why::notPermitted},
      {std::errc::operation_not_permitted, Why::notPermitted},
      {std::errc::read_only_file_system, Why::readOnly},
      {std::errc::no_such_file_or_directory, Why::missingFile},
  };
  for (const auto& entry : known) {
    if (code == entry.condition) return {entry.why, {}};
  }
  // A full quota is a full disk, as far as the person can act on it.
  if (code == std::error_code(EDQUOT, std::generic_category())) return {Why::diskFull, {}};
  return {Why::systemError, code.message()};
}

// Why `cause` failed, told by its type and case; nothing for an error no store throws.
std::optional<Reading> readingOf(const std::exception_ptr& cause) {
  if (!cause) return std::nullopt;
  try {
    std::rethrow_exception(cause);
  } catch (const agent::AgentEventLogError& error) {
    return Reading{whyOf(error.kind()), {}};
  } catch (const agent::AgentHistoryStoreError& error) {
    return Reading{whyOf(error.kind()), {}};
  } catch (const std::system_error& error) {
    // File-system errors included: the code tells what the system refused.
    return readingOf(error.code());
  } catch (const platform::JsonDecodingError&) {
    return Reading{Why::damaged, {}};
  } catch (...) {
    return std::nullopt;
  }
}

const std::exception_ptr* causeOf(const agent::AgentFailure& failure) {
  if (const auto* storage = failure.getIf<agent::StorageFailure>()) return &storage->cause();
  if (const auto* internal = failure.getIf<agent::AgentFailure::InternalError>()) {
    return &internal->cause;
  }
  return nullptr;
}

// Whether `failure` names one of the session's own stores: its event log, or its history.
bool namesSessionStore(const agent::StorageFailure& failure,
                       const agent::SessionMetadata& session) {
  const auto isSessionStore = [&](const std::string& path) {
    return path == agent::kEventLogStoragePath || path == agent::historyStoragePath(session);
  };
  if (const auto* write = failure.getIf<agent::StorageFailure::WriteFailed>()) {
    return isSessionStore(write->path);
  }
  if (const auto* read = failure.getIf<agent::StorageFailure::ReadFailed>()) {
    return isSessionStore(read->path);
  }
  return false;
}

// What failed and why, for a failure of the session's stores; nothing for another failure,
// which its display text tells well enough.
std::optional<std::pair<Step, Reading>> storeFailureOf(const agent::AgentFailure& failure,
                                                       const agent::SessionMetadata& session) {
  const auto* storage = failure.getIf<agent::StorageFailure>();
  const auto step = storage != nullptr && storage->getIf<agent::StorageFailure::WriteFailed>()
                        ? Step::save
                        : Step::read;
  const auto* cause = causeOf(failure);
  if (cause != nullptr) {
    if (auto reading = readingOf(*cause)) return std::pair(step, std::move(*reading));
  }
  // Read back from storage, or made from an error that tells nothing more: the store it
  // names is all that is known.
  if (storage != nullptr && namesSessionStore(*storage, session)) {
    return std::pair(step, Reading{});
  }
  return std::nullopt;
}

std::string heldElsewhereWording(const std::optional<std::string>& folder) {
  auto text = std::string(
      "This session is open in another Brivel window or process, so it can be read here but "
      "not changed. Close it there, then try again.");
  if (folder) text += fmt::format(" The session is stored in {}.", *folder);
  return text;
}

// The reason after the colon, and what the person can do about it.
std::pair<std::string, std::string> reasonAndRemedy(Step step, const Reading& reading) {
  constexpr auto kTryAgain = "Try again.";
  constexpr auto kReopen = "Reopen the session to read it again.";
  switch (reading.why) {
    case Why::diskFull:
      return {"the disk is full", "Free some disk space, then try again."};
    case Why::fileTooLarge:
      return {"the system would not let its files grow any larger",
              "Free some disk space or lift the limit on file sizes, then try again."};
    case Why::notPermitted:
      return {step == Step::save ? "Brivel is not allowed to write there"
                                 : "Brivel is not allowed to read it",
              "Check the folder's permissions, then try again."};
    case Why::readOnly:
      return {"the disk can only be read", "Make the disk writable, then try again."};
    case Why::missingFile:
      return {step == Step::save ? "a file of its history is missing" : "a file of it is missing",
              kReopen};
    case Why::damaged:
      return {step == Step::save ? "its stored history is damaged" : "it is damaged", kReopen};
    case Why::outOfStep:
      return {"what is stored no longer matches what this window shows",
              "Reopen the session, then try again."};
    case Why::systemError:
      return {fmt::format("the system reported \u201c{}\u201d", reading.systemWords), kTryAgain};
    case Why::heldElsewhere:
    case Why::unknown:
      return {{}, kTryAgain};
  }
  return {{}, kTryAgain};
}

std::string storeWording(Step step, const Reading& reading,
                         const std::optional<std::string>& folder) {
  if (reading.why == Why::heldElsewhere) return heldElsewhereWording(folder);
  auto text = std::string(step == Step::save ? "The session's changes could not be saved"
                                             : "The session's history could not be read");
  if (folder) text += (step == Step::save ? " in " : " from ") + *folder;
  const auto [reason, remedy] = reasonAndRemedy(step, reading);
  if (!reason.empty()) text += ": " + reason;
  return text + ". " + remedy;
}

// The session's names for what it was doing that are the engine's own calls, in words.
std::string_view actionInWords(std::string_view action) {
  constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kWords = {{
      {"eventStream", "loading the session"},
      {"replayCurrentEventBranch", "reloading the session"},
      {"followUp", "follow-up"},
      {"setModel", "model change"},
  }};
  for (const auto& [name, words] : kWords) {
    if (action == name) return words;
  }
  return action;
}

// The harness's refusal of a compaction when the branch holds nothing it would summarise (a
// short conversation, or one just compacted): no fault of the system, though the engine calls
// it an internal error.
bool isNothingToCompact(const agent::AgentFailure& failure) {
  const auto* internal = failure.getIf<agent::AgentFailure::InternalError>();
  return internal != nullptr && internal->description == "Nothing to compact";
}

}  // namespace

std::string failureWording(const agent::AgentFailure& failure,
                           const agent::SessionMetadata& session) {
  if (isNothingToCompact(failure)) return "There is no older history to summarize yet.";
  const auto store = storeFailureOf(failure, session);
  if (!store) return failure.displayMessage();
  return storeWording(store->first, store->second, sessionFolderOf(session));
}

std::string actionFailureWording(std::string_view action, const agent::AgentFailure& failure,
                                 const agent::SessionMetadata& session) {
  return fmt::format("{} failed: {}", actionInWords(action), failureWording(failure, session));
}

}  // namespace brivel::runtime
