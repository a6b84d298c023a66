#include "app_runtime/sessions/failure_wording.hpp"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <exception>
#include <optional>
#include <system_error>
#include <utility>

#include "agent/errors/agent_error.hpp"
#include "agent/errors/storage_failure.hpp"
#include "agent/errors/store_held_elsewhere.hpp"
#include "agent/harness/agent_event_log_error.hpp"
#include "agent/harness/event_log_storage_path.hpp"
#include "agent/io/agent_command.hpp"
#include "agent/session/agent_history_store_error.hpp"
#include "agent/session/history_storage_path.hpp"
#include "agent/session/session_library_error.hpp"
#include "agent/session/session_metadata.hpp"
#include "app_runtime/models/resolver_error.hpp"
#include "app_runtime/sessions/attachment_error.hpp"
#include "app_runtime/sessions/quoted_system_error.hpp"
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
  // A working folder whose path no session can be kept under.
  unusableFolder,
  systemError,
  unknown,
};

// What failed: writing the session's changes, or reading its history back.
enum class Step { save, read };

struct Reading {
  Why why = Why::unknown;
  // The system's own words for a system error it has no better name for; for a refused
  // creation of another kind, the error's own.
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

// The system errors told by name, errno values as what a full quota is: a full disk, as far as
// the person can act on it.
constexpr std::array<int, 7> kNamedSystemErrors = {ENOSPC, EDQUOT, EFBIG, EACCES,
                                                   EPERM,  EROFS,  ENOENT};

Why whyOfSystemError(int code) {
  switch (code) {
    case ENOSPC:
    case EDQUOT:
      return Why::diskFull;
    case EFBIG:
      return Why::fileTooLarge;
    case EACCES:
    case EPERM:
      return Why::notPermitted;
    case EROFS:
      return Why::readOnly;
    case ENOENT:
      return Why::missingFile;
    default:
      return Why::systemError;
  }
}

Reading readingOf(const std::error_code& code) {
  for (const int named : kNamedSystemErrors) {
    if (code == std::error_code(named, std::generic_category())) {
      return {whyOfSystemError(named), {}};
    }
  }
  return {Why::systemError, code.message()};
}

// Why a failure read back from storage failed, as far as its stored reason tells: the refusal
// of a store held elsewhere and the system errors told by name are quoted there in words that
// say so; anything else is unknown. (A system error of another kind is not told: its words
// cannot be told apart from the rest of the reason.)
Reading readingOfStoredReason(std::string_view reason) {
  if (agent::holdsStoreHeldElsewhereText(reason)) return {Why::heldElsewhere, {}};
  if (const auto code = quotedSystemError(reason, kNamedSystemErrors)) {
    return {whyOfSystemError(*code), {}};
  }
  return {};
}

const std::string* storedReasonOf(const agent::StorageFailure& failure) {
  if (const auto* write = failure.getIf<agent::StorageFailure::WriteFailed>()) {
    return &write->reason;
  }
  if (const auto* read = failure.getIf<agent::StorageFailure::ReadFailed>()) return &read->reason;
  return nullptr;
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
  // names, and what its stored reason quotes, are all that is known.
  if (storage != nullptr && namesSessionStore(*storage, session)) {
    const auto* reason = storedReasonOf(*storage);
    return std::pair(step, reason != nullptr ? readingOfStoredReason(*reason) : Reading{});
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
    case Why::unusableFolder:
      return {"the folder's path holds a character no session can be kept under",
              "Choose another folder, then try again."};
    case Why::heldElsewhere:
    case Why::unknown:
      return {{}, kTryAgain};
  }
  return {{}, kTryAgain};
}

// Why making a new session failed, told by the error it failed with; the error's own text
// when it tells nothing better.
Reading readingOfCreation(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const agent::SessionLibraryError& refused) {
    using Kind = agent::SessionLibraryError::Kind;
    if (refused.kind() == Kind::invalidWorkingDirectory) return {Why::unusableFolder, {}};
    if (refused.kind() == Kind::sessionNotFound || refused.kind() == Kind::emptySource) {
      return {Why::missingFile, {}};
    }
    return {Why::unknown, refused.what()};
  } catch (const agent::AgentError& failed) {
    if (const auto* storage = failed.getIf<agent::StorageFailure>()) {
      if (auto reading = readingOf(storage->cause())) return std::move(*reading);
      if (const auto* reason = storedReasonOf(*storage)) return readingOfStoredReason(*reason);
    }
    return {Why::unknown, failed.what()};
  } catch (const std::exception& other) {
    if (auto reading = readingOf(error)) return std::move(*reading);
    return {Why::unknown, other.what()};
  } catch (...) {
    return {};
  }
}

// The reason and remedy of a refused creation, where they differ from a refused save's.
std::pair<std::string, std::string> creationReasonAndRemedy(const Reading& reading) {
  switch (reading.why) {
    case Why::notPermitted:
      return {"Brivel is not allowed to write in the folder where sessions are kept",
              "Check the folder's permissions, then try again."};
    case Why::missingFile:
      return {"a file of it went missing while it was being made", "Try again."};
    case Why::unknown: {
      // The error's own words, as the engine gives them: better than none.
      auto words = reading.systemWords;
      while (!words.empty() && words.back() == '.') words.pop_back();
      return {std::move(words), "Try again."};
    }
    default:
      return reasonAndRemedy(Step::save, reading);
  }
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
  constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kWords = {{
      {"eventStream", "loading the session"},
      {"replayCurrentEventBranch", "reloading the session"},
      {"followUp", "follow-up"},
      {"setModel", "model change"},
      {"setReasoning", "reasoning change"},
      {"setTools", "tool change"},
      {"deliver", "message delivery"},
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

// A prompt the session could not send as it was given, which it reports as an internal error:
// a model choice that could not be turned into a model to send to, or an attachment that could
// not be read; what was wrong, and what to do instead. A command sent while no session was
// open says that.
std::optional<std::string> promptWording(const agent::AgentFailure& failure) {
  const auto* internal = failure.getIf<agent::AgentFailure::InternalError>();
  if (internal == nullptr) return std::nullopt;
  if (internal->description == "No active session") {
    return "The session is not open. Open it again, then try again.";
  }
  if (!internal->cause) return std::nullopt;
  try {
    std::rethrow_exception(internal->cause);
  } catch (const AttachmentError& unreadable) {
    return fmt::format(
        "The {} attachment could not be read: its data is damaged. Remove it and attach the "
        "file again, then try again.",
        unreadable.mediaType());
  } catch (const ResolverError& refused) {
    switch (refused.kind()) {
      case ResolverError::Kind::unknownRoute:
        return fmt::format(
            "The chosen model\u2019s route \u201c{}\u201d is no longer available. Choose another "
            "model, then try again.",
            refused.route());
      case ResolverError::Kind::unsafeEndpoint:
        return fmt::format(
            "The custom endpoint saved for \u201c{}\u201d is not used: a key goes only over "
            "https, or over http to this computer. Correct the endpoint in Settings, or choose "
            "another model, then try again.",
            refused.route());
    }
    return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

std::string failureWording(const agent::AgentFailure& failure,
                           const agent::SessionMetadata& session) {
  if (isNothingToCompact(failure)) return "There is no older history to summarize yet.";
  if (auto prompt = promptWording(failure)) return std::move(*prompt);
  const auto store = storeFailureOf(failure, session);
  if (!store) return failure.displayMessage();
  return storeWording(store->first, store->second, sessionFolderOf(session));
}

std::string creationFailureWording(const std::exception_ptr& error) {
  const auto [reason, remedy] = creationReasonAndRemedy(readingOfCreation(error));
  auto text = std::string("A new session could not be made");
  if (!reason.empty()) text += ": " + reason;
  return text + ". " + remedy;
}

std::string actionFailureWording(std::string_view action, const agent::AgentFailure& failure,
                                 const agent::SessionMetadata& session) {
  return fmt::format("{} failed: {}", actionInWords(action), failureWording(failure, session));
}

std::string_view commandAction(const agent::AgentCommand& command) {
  using Kind = agent::AgentCommand::Kind;
  switch (command.kind()) {
    case Kind::prompt:
      return "send";
    case Kind::deliver:
      return "deliver";
    case Kind::abort:
      return "abort";
    case Kind::retry:
      return "retry";
    case Kind::compact:
      return "compact";
    case Kind::setModel:
      return "setModel";
    case Kind::setReasoning:
      return "setReasoning";
    case Kind::setTools:
      return "setTools";
  }
  return "send";
}

}  // namespace brivel::runtime
