#include "app_runtime/sessions/failure_wording.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "agent/errors/agent_error.hpp"
#include "agent/errors/storage_failure.hpp"
#include "agent/harness/agent_event_log_error.hpp"
#include "agent/harness/event_log_storage_path.hpp"
#include "agent/io/public_failure.hpp"
#include "agent/session/agent_history_store_error.hpp"
#include "agent/session/session_library_error.hpp"
#include "agent/session/session_metadata.hpp"

namespace brivel::runtime {
namespace {

constexpr auto kFolder = "/home/ada/.brivel/sessions/s-1";
constexpr auto kId = "s-1";

agent::SessionMetadata storedSession() {
  agent::SessionMetadata session;
  session.id = kId;
  session.filePath = kFolder;
  return session;
}

// A session kept in no folder of its own: its history's failures name its id.
agent::SessionMetadata sessionWithoutFolder() {
  agent::SessionMetadata session;
  session.id = kId;
  return session;
}

template <class Error>
std::exception_ptr thrown(const Error& error) {
  return std::make_exception_ptr(error);
}

std::exception_ptr systemError(int code) {
  return thrown(std::filesystem::filesystem_error("write",
                                                  std::string(kFolder) + "/events/0001.jsonl",
                                                  std::error_code(code, std::generic_category())));
}

std::string whatOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& caught) {
    return caught.what();
  }
}

// The failures as the engine reaches the session with them: a refused write of the event log
// or of the history as the harness wraps it, and a failed read (a stream's start, a replay) as
// the error the log threw.
agent::AgentFailure logWriteFailed(const std::exception_ptr& error) {
  return agent::publicFailure(agent::AgentError::storage(
      agent::StorageFailure::writeFailed(std::string(agent::kEventLogStoragePath),
                                         "append failed: " + whatOf(error))
          .causedBy(error)));
}
agent::AgentFailure historyWriteFailed(const std::exception_ptr& error,
                                       const std::string& path = kFolder) {
  return agent::publicFailure(agent::AgentError::storage(
      agent::StorageFailure::writeFailed(path, "append message: " + whatOf(error))
          .causedBy(error)));
}
agent::AgentFailure readFailed(const std::exception_ptr& error) {
  return agent::publicFailure(error);
}

// Words that are the engine's, never a person's: a name written in camel case (a class, a
// call, a case) and the engine's frames of a failure.
std::vector<std::string> engineWordsIn(const std::string& text) {
  std::vector<std::string> found;
  std::string word;
  const auto endWord = [&] {
    for (std::size_t index = 1; index < word.size(); ++index) {
      if (std::islower(static_cast<unsigned char>(word[index - 1])) != 0 &&
          std::isupper(static_cast<unsigned char>(word[index])) != 0) {
        found.push_back(word);
        break;
      }
    }
    word.clear();
  };
  for (const char character : text) {
    if (std::isalnum(static_cast<unsigned char>(character)) != 0) {
      word += character;
    } else {
      endWord();
    }
  }
  endWord();
  for (const auto* frame : {"Write failed at", "Internal error", "append failed", "append message",
                            "filesystem error", "Agent", "jsonl"}) {
    if (text.find(frame) != std::string::npos) found.emplace_back(frame);
  }
  return found;
}

const std::string kHeldElsewhere =
    "This session is open in another Brivel window or process, so it can be read here but not "
    "changed. Close it there, then try again. The session is stored in " +
    std::string(kFolder) + ".";
const std::string kSaved = "The session's changes could not be saved in " + std::string(kFolder);
const std::string kRead = "The session's history could not be read from " + std::string(kFolder);
const std::string kReopen = " Reopen the session to read it again.";
const std::string kDiskFull = ": the disk is full. Free some disk space, then try again.";

struct Case {
  std::string name;
  std::string action;
  agent::AgentFailure failure;
  agent::SessionMetadata session;
  std::string shown;
};

// A failure as the log holds it once read back: the failure `live` would store, without the
// error it was made from.
agent::AgentFailure readBack(const agent::AgentFailure& live) {
  const auto& storage = *live.getIf<agent::StorageFailure>();
  if (const auto* write = storage.getIf<agent::StorageFailure::WriteFailed>()) {
    return agent::AgentFailure::storage(
        agent::StorageFailure::writeFailed(write->path, write->reason));
  }
  const auto& read = *storage.getIf<agent::StorageFailure::ReadFailed>();
  return agent::AgentFailure::storage(agent::StorageFailure::readFailed(read.path, read.reason));
}

// Each failure a store refuses a write with, as the log holds it once read back: what its
// stored reason quotes tells why, as the error did live; a reason that quotes a told error
// only as a path's words, or an error told by no name, tells nothing.
std::vector<Case> storedFailureCases() {
  using LogError = agent::AgentEventLogError;
  using HistoryError = agent::AgentHistoryStoreError;
  const auto untold = "send failed: " + kSaved + ". Try again.";
  const struct {
    std::string name;
    agent::AgentFailure live;
    std::string shown;
  } stored[] = {
      {"log held elsewhere",
       logWriteFailed(thrown(LogError::openElsewhere(std::string(kFolder) + "/events"))),
       "send failed: " + kHeldElsewhere},
      {"history held elsewhere",
       historyWriteFailed(thrown(HistoryError::openElsewhere(std::string(kFolder) + "/h"))),
       "send failed: " + kHeldElsewhere},
      {"log, disk full", logWriteFailed(systemError(ENOSPC)), "send failed: " + kSaved + kDiskFull},
      {"history, quota full", historyWriteFailed(systemError(EDQUOT)),
       "send failed: " + kSaved + kDiskFull},
      {"log, file size limit", logWriteFailed(systemError(EFBIG)),
       "send failed: " + kSaved +
           ": the system would not let its files grow any larger. Free some disk space or lift "
           "the limit on file sizes, then try again."},
      {"history, permission", historyWriteFailed(systemError(EPERM)),
       "send failed: " + kSaved +
           ": Brivel is not allowed to write there. Check the folder's permissions, then try "
           "again."},
      {"log, read-only disk",
       logWriteFailed(thrown(std::system_error(EROFS, std::generic_category(), "open segment"))),
       "send failed: " + kSaved +
           ": the disk can only be read. Make the disk writable, then try again."},
      {"history, a file removed", historyWriteFailed(systemError(ENOENT)),
       "send failed: " + kSaved + ": a file of its history is missing." + kReopen},
      // The error's words come first; the path after them names a folder, not a cause.
      {"log, disk full, a path that reads as another error",
       logWriteFailed(thrown(
           std::filesystem::filesystem_error("write", "/home/ada/x: Permission denied",
                                             std::error_code(ENOSPC, std::generic_category())))),
       "send failed: " + kSaved + kDiskFull},
      {"log, an error told by no name", logWriteFailed(systemError(EIO)), untold},
      {"log, damaged", logWriteFailed(thrown(LogError::missingCurrentSegment())), untold},
      {"log, a path alone that reads as an error",
       logWriteFailed(thrown(LogError::missingSegmentFile("/home/ada/No space left on device"))),
       untold},
  };
  std::vector<Case> cases;
  for (const auto& [name, live, shown] : stored) {
    cases.push_back({"stored " + name, "send", readBack(live), storedSession(), shown});
  }
  return cases;
}

std::vector<Case> storeFailureCases() {
  using LogError = agent::AgentEventLogError;
  using HistoryError = agent::AgentHistoryStoreError;
  std::vector<Case> cases = {
      {"log held elsewhere", "send",
       logWriteFailed(thrown(LogError::openElsewhere(std::string(kFolder) + "/events"))),
       storedSession(), "send failed: " + kHeldElsewhere},
      {"history held elsewhere", "send",
       historyWriteFailed(thrown(HistoryError::openElsewhere(std::string(kFolder) + "/h"))),
       storedSession(), "send failed: " + kHeldElsewhere},
      {"log held elsewhere, no folder", "compact",
       logWriteFailed(thrown(LogError::openElsewhere("/tmp/brivel-event-logs/s-1"))),
       sessionWithoutFolder(),
       "compact failed: This session is open in another Brivel window or process, so it can be "
       "read here but not changed. Close it there, then try again."},
      {"log, disk full", "send", logWriteFailed(systemError(ENOSPC)), storedSession(),
       "send failed: " + kSaved + kDiskFull},
      {"history, disk full", "followUp", historyWriteFailed(systemError(ENOSPC)), storedSession(),
       "follow-up failed: " + kSaved + kDiskFull},
      {"history, quota full", "retry", historyWriteFailed(systemError(EDQUOT)), storedSession(),
       "retry failed: " + kSaved + kDiskFull},
      {"history, no folder, disk full", "send", historyWriteFailed(systemError(ENOSPC), kId),
       sessionWithoutFolder(), "send failed: The session's changes could not be saved" + kDiskFull},
      {"log, file size limit", "setModel", logWriteFailed(systemError(EFBIG)), storedSession(),
       "model change failed: " + kSaved +
           ": the system would not let its files grow any larger. Free some disk space or lift "
           "the limit on file sizes, then try again."},
      {"log, permission", "send", logWriteFailed(systemError(EACCES)), storedSession(),
       "send failed: " + kSaved +
           ": Brivel is not allowed to write there. Check the folder's permissions, then try "
           "again."},
      {"history, read-only disk", "send", historyWriteFailed(systemError(EROFS)), storedSession(),
       "send failed: " + kSaved +
           ": the disk can only be read. Make the disk writable, then try again."},
      {"log, another system error", "send", logWriteFailed(systemError(EIO)), storedSession(),
       "send failed: " + kSaved + ": the system reported \u201c" +
           std::generic_category().message(EIO) + "\u201d. Try again."},
      {"history, damaged", "compact",
       historyWriteFailed(thrown(HistoryError::missingCurrentSegment())), storedSession(),
       "compact failed: " + kSaved + ": its stored history is damaged." + kReopen},
      {"stream start, a file removed", "eventStream", readFailed(systemError(ENOENT)),
       storedSession(),
       "loading the session failed: " + kRead + ": a file of it is missing." + kReopen},
      {"replay, damaged", "replayCurrentEventBranch", readFailed(thrown(LogError::cycle("e-1"))),
       storedSession(), "reloading the session failed: " + kRead + ": it is damaged." + kReopen},
      {"stream start, no folder", "eventStream",
       readFailed(thrown(LogError::missingCurrentSegment())), sessionWithoutFolder(),
       "loading the session failed: The session's history could not be read: it is damaged." +
           kReopen},
      // Read back from the log, a failure has no error of its own: the store it names and
      // what its stored reason quotes are all there is to tell.
      {"stored log failure, unknown reason", "send",
       agent::AgentFailure::storage(agent::StorageFailure::writeFailed(
           std::string(agent::kEventLogStoragePath), "append failed: unknown error")),
       storedSession(), "send failed: " + kSaved + ". Try again."},
  };
  for (auto& stored : storedFailureCases()) cases.push_back(std::move(stored));
  // Each case of each store's own errors, as a read for the log and as a write for the history.
  const struct {
    LogError error;
    std::string reason;
  } logErrors[] = {
      {LogError::missingSegment("seg-1"), "it is damaged." + kReopen},
      {LogError::missingSegmentPath("seg-1"), "it is damaged." + kReopen},
      {LogError::missingSegmentFile(std::string(kFolder) + "/events/seg-1.jsonl"),
       "a file of it is missing." + kReopen},
      {LogError::missingEntry("e-1"),
       "what is stored no longer matches what this window shows. Reopen the session, then try "
       "again."},
      {LogError::cycle("e-1"), "it is damaged." + kReopen},
      {LogError::missingCurrentSegment(), "it is damaged." + kReopen},
      {LogError::invalidSegmentPath("seg-1"), "it is damaged." + kReopen},
  };
  for (const auto& [error, reason] : logErrors) {
    cases.push_back({"log's " + std::string(agent::toString(error.kind())), "eventStream",
                     readFailed(thrown(error)), storedSession(),
                     "loading the session failed: " + kRead + ": " + reason});
  }
  const struct {
    HistoryError error;
    std::string reason;
  } historyErrors[] = {
      {HistoryError::duplicateEntry("m-1"),
       "what is stored no longer matches what this window shows. Reopen the session, then try "
       "again."},
      {HistoryError::missingEntry("m-1"),
       "what is stored no longer matches what this window shows. Reopen the session, then try "
       "again."},
      {HistoryError::missingSegment("seg-1"), "its stored history is damaged." + kReopen},
      {HistoryError::missingSegmentFile(std::string(kFolder) + "/agent-history/seg-1.jsonl"),
       "a file of its history is missing." + kReopen},
      {HistoryError::cycle("m-1"), "its stored history is damaged." + kReopen},
      {HistoryError::corruptSegmentLine("m-1"), "its stored history is damaged." + kReopen},
      {HistoryError::missingCurrentSegment(), "its stored history is damaged." + kReopen},
      {HistoryError::unsafeFileName("../x"), "its stored history is damaged." + kReopen},
  };
  for (const auto& [error, reason] : historyErrors) {
    cases.push_back({"history's " + std::string(error.what()), "send",
                     historyWriteFailed(thrown(error)), storedSession(),
                     "send failed: " + kSaved + ": " + reason});
  }
  return cases;
}

// Each kind of failure of a session's stores, as the window shows it: what failed, why and
// what to do, with the session's folder where it has one, and none of the engine's words.
TEST(FailureWording, EachStoreFailureSaysWhatFailedAndWhatToDoInAPersonsWords) {
  for (const auto& c : storeFailureCases()) {
    SCOPED_TRACE(c.name);
    const auto shown = actionFailureWording(c.action, c.failure, c.session);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(engineWordsIn(shown), std::vector<std::string>{}) << shown;
    // Told without an action, as a turn's or a command's failure is, it is the same words.
    const auto frame = c.shown.find(" failed: ");
    EXPECT_EQ(failureWording(c.failure, c.session), c.shown.substr(frame + 9));
  }
}

// Failures that are not the session's stores' read as the engine's display text, which their
// cases word for a person; the action keeps its name.
TEST(FailureWording, OtherFailuresKeepTheirDisplayText) {
  const struct {
    const char* name;
    agent::AgentFailure failure;
    std::string shown;
  } cases[] = {
      {"another file",
       agent::AgentFailure::storage(
           agent::StorageFailure::writeFailed("/tmp/notes.txt", "Permission denied")),
       "compact failed: Write failed at /tmp/notes.txt: Permission denied"},
      {"no storage", agent::AgentFailure::internalError("No assistant response"),
       "compact failed: Internal error: No assistant response"},
      {"an error no store throws", readFailed(thrown(std::runtime_error("route nope"))),
       "compact failed: Internal error: route nope"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(actionFailureWording("compact", c.failure, storedSession()), c.shown);
  }
}

// A compaction the harness refuses because the branch holds nothing to summarise tells that in
// a person's words, with no "Internal error"; an internal error of another text, or another
// failure of the same text, reads as the engine gives it.
TEST(FailureWording, TellsACompactionWithNothingToSummariseInWords) {
  const auto nothing = agent::AgentFailure::internalError("Nothing to compact");
  for (const auto& session : {storedSession(), sessionWithoutFolder()}) {
    EXPECT_EQ(actionFailureWording("compact", nothing, session),
              "compact failed: There is no older history to summarize yet.");
  }
  EXPECT_EQ(failureWording(agent::AgentFailure::internalError("Nothing to compact here"),
                           storedSession()),
            "Internal error: Nothing to compact here");
  EXPECT_EQ(failureWording(agent::AgentFailure::invalidCommand("Nothing to compact"),
                           storedSession()),
            "Invalid command: Nothing to compact");
}

// The error a failure was made from is the engine's in-memory account of it: a failure read
// back, or compared, is the same without it.
TEST(FailureWording, TheCauseIsNeitherStoredNorCompared) {
  const auto failure = logWriteFailed(systemError(ENOSPC));
  auto uncaused = agent::AgentFailure::storage(agent::StorageFailure::writeFailed(
      std::string(agent::kEventLogStoragePath), "append failed: " + whatOf(systemError(ENOSPC))));
  EXPECT_EQ(failure, uncaused);
  EXPECT_EQ(failure.displayMessage(), uncaused.displayMessage());
  const auto internal = readFailed(thrown(agent::AgentEventLogError::cycle("e-1")));
  EXPECT_EQ(internal, agent::AgentFailure::internalError("cycle(e-1)"));
  EXPECT_EQ(internal.displayMessage(), "Internal error: cycle(e-1)");
}

// A new session the library could not make: what failed, why and what to do, told by the
// error its making failed with, however the library wrapped it.
TEST(FailureWording, ACreationSaysWhyInAPersonsWords) {
  const auto made = [](const std::string& rest) {
    return "A new session could not be made" + rest;
  };
  const auto storageFailure = [](const std::exception_ptr& cause) {
    return thrown(agent::AgentError::storage(
        agent::StorageFailure::writeFailed("/home/ada/.brivel/sessions/x", whatOf(cause))
            .causedBy(cause)));
  };
  const struct {
    const char* name;
    std::exception_ptr error;
    std::string shown;
  } cases[] = {
      {"disk full", systemError(ENOSPC),
       made(": the disk is full. Free some disk space, then try again.")},
      {"file size limit", systemError(EFBIG),
       made(": the system would not let its files grow any larger. Free some disk space or lift "
            "the limit on file sizes, then try again.")},
      {"permission, wrapped", storageFailure(systemError(EACCES)),
       made(": Brivel is not allowed to write in the folder where sessions are kept. Check the "
            "folder's permissions, then try again.")},
      {"read-only disk, stored words only",
       thrown(agent::AgentError::storage(agent::StorageFailure::writeFailed(
           "/x", "write: " + std::generic_category().message(EROFS)))),
       made(": the disk can only be read. Make the disk writable, then try again.")},
      {"a folder with a control character",
       thrown(agent::SessionLibraryError::controlCharacterInWorkingDirectory("/tmp/a")),
       made(": the folder's path holds a character no session can be kept under. Choose another "
            "folder, then try again.")},
      {"the session gone while made", thrown(agent::SessionLibraryError::emptySource()),
       made(": a file of it went missing while it was being made. Try again.")},
      {"another system error", systemError(EIO),
       made(": the system reported \u201c" + std::generic_category().message(EIO) +
            "\u201d. Try again.")},
      {"an error of no known kind", thrown(std::runtime_error("route nope.")),
       made(": route nope. Try again.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(creationFailureWording(c.error), c.shown);
  }
}

}  // namespace
}  // namespace brivel::runtime
