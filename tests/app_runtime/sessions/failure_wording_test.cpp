#include "app_runtime/sessions/failure_wording.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "agent/errors/storage_failure.hpp"
#include "agent/harness/agent_event_log_error.hpp"
#include "agent/session/agent_history_store_error.hpp"

namespace brivel::runtime {
namespace {

constexpr auto kFolder = "/home/ada/.brivel/sessions/s-1";

agent::AgentFailure writeFailed(const std::string& path, const std::string& reason) {
  return agent::AgentFailure::storage(agent::StorageFailure::writeFailed(path, reason));
}

// Each store's refusal in the forms the engine reports it: the event log's under its own
// name, the history's under the session's folder, as a write or a read.
TEST(FailureWording, AStoreHeldElsewhereSaysTheSessionIsOpenElsewhereAndWhere) {
  const auto log = std::string(
      agent::AgentEventLogError::openElsewhere(std::string(kFolder) + "/events").what());
  const auto history = std::string(
      agent::AgentHistoryStoreError::openElsewhere(std::string(kFolder) + "/agent-history").what());
  const agent::AgentFailure failures[] = {
      writeFailed("AgentEventLog", "append failed: " + log),
      writeFailed("AgentEventLog", "set current leaf failed: " + log),
      writeFailed(kFolder, "append message: " + history),
      agent::AgentFailure::storage(agent::StorageFailure::readFailed(kFolder, history)),
      agent::AgentFailure::invalidCommand(log),
  };
  const std::string told =
      "This session is open in another Brivel window or process, so it can be read here but not "
      "changed. Close it there, then try again.";
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.displayMessage());
    EXPECT_EQ(failureWording(failure, kFolder),
              told + " The session is stored in " + kFolder + ".");
    EXPECT_EQ(failureWording(failure, std::nullopt), told);
    // The wording tells what happened by itself: no action leads it.
    EXPECT_EQ(actionFailureWording("send", failure, kFolder), failureWording(failure, kFolder));
  }
}

TEST(FailureWording, OtherFailuresToSaveTheSessionSayWhyWithoutTheEnginesNames) {
  const struct {
    const char* name;
    agent::AgentFailure failure;
    std::optional<std::string> folder;
    std::string told;
  } cases[] = {
      {"the event log's", writeFailed("AgentEventLog", "append failed: File too large"), kFolder,
       std::string("The session's changes could not be saved in ") + kFolder + ": File too large"},
      {"the history's", writeFailed(kFolder, "append compaction: No space left on device"), kFolder,
       std::string("The session's changes could not be saved in ") + kFolder +
           ": No space left on device"},
      {"a file system error",
       writeFailed("AgentEventLog",
                   "append failed: filesystem error: write: File too large [/a/events/0.jsonl]"),
       kFolder,
       std::string("The session's changes could not be saved in ") + kFolder + ": File too large"},
      {"a session kept elsewhere", writeFailed("AgentEventLog", "append failed: File too large"),
       std::nullopt, "The session's changes could not be saved: File too large"},
      // Not the session's stores: the display text, as the engine gives it.
      {"another file", writeFailed("/tmp/notes.txt", "Permission denied"), kFolder,
       "Write failed at /tmp/notes.txt: Permission denied"},
      {"no storage", agent::AgentFailure::internalError("No active session"), kFolder,
       "Internal error: No active session"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failureWording(c.failure, c.folder), c.told);
    EXPECT_EQ(actionFailureWording("compact", c.failure, c.folder), "compact failed: " + c.told);
  }
}

// A compaction the harness refuses because the branch holds nothing to summarise tells that in
// a person's words, with no "Internal error" and no "compact failed" before them; an internal
// error of another text reads as the engine gives it.
TEST(FailureWording, TellsACompactionWithNothingToSummariseInWords) {
  const auto nothing = agent::AgentFailure::internalError("Nothing to compact");
  const std::string told = "Nothing to compact: there is no older history to summarize yet.";
  for (const auto& folder : {std::optional<std::string>(kFolder), std::optional<std::string>()}) {
    EXPECT_EQ(failureWording(nothing, folder), told);
    EXPECT_EQ(actionFailureWording("compact", nothing, folder), told);
  }
  EXPECT_EQ(failureWording(agent::AgentFailure::internalError("Nothing to compact here"), kFolder),
            "Internal error: Nothing to compact here");
  EXPECT_EQ(failureWording(agent::AgentFailure::invalidCommand("Nothing to compact"), kFolder),
            "Invalid command: Nothing to compact");
}

}  // namespace
}  // namespace brivel::runtime
