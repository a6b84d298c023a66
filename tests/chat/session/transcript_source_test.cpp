// A failed reply of a real session's transcript tells its failure as the session's window
// does: a failure of the session's stores in a person's words, with the session's folder,
// whether it came live with the error it was made from or was read back without it; any other
// failure as its display text, byte for byte.
#include "chat/session/transcript_source.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "agent/errors/agent_error.hpp"
#include "agent/errors/storage_failure.hpp"
#include "agent/harness/event_log_storage_path.hpp"
#include "agent/io/public_failure.hpp"
#include "app_runtime/sessions/session_test_support.hpp"
#include "chat/model/chat_timeline_reducer.hpp"
#include "chat/model/timeline_test_support.hpp"

namespace brivel::chat {
namespace {

using namespace timeline_testing;  // NOLINT(google-build-using-namespace): test tables

// The log's refusal of a write as the harness wraps it: with the error it was made from, or
// as read back from the log, without it.
agent::AgentFailure logWriteFailed(int code, bool isReadBack) {
  const auto error = std::make_exception_ptr(std::filesystem::filesystem_error(
      "write", "/x/events/0001.jsonl", std::error_code(code, std::generic_category())));
  std::string what;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& caught) {
    what = caught.what();
  }
  auto failure = agent::StorageFailure::writeFailed(std::string(agent::kEventLogStoragePath),
                                                    "append failed: " + what);
  if (isReadBack) return agent::AgentFailure::storage(std::move(failure));
  return agent::publicFailure(agent::AgentError::storage(std::move(failure).causedBy(error)));
}

TEST(TranscriptSource, AFailedReplyTellsItsFailureAsTheSessionsWindowDoes) {
  runtime::session_testing::SessionFixture fixture;
  const auto stored = fixture.createStored();
  auto session = fixture.makeSession(stored);
  fixture.start(*session);
  const auto saved = "The session's changes could not be saved in " + stored.filePath.value();
  const auto diskFull = saved + ": the disk is full. Free some disk space, then try again.";
  const auto tooLarge = saved +
                        ": the system would not let its files grow any larger. Free some disk "
                        "space or lift the limit on file sizes, then try again.";
  const struct {
    const char* name;
    agent::AgentFailure failure;
    std::string shown;
  } cases[] = {
      {"disk full, live", logWriteFailed(ENOSPC, false), diskFull},
      {"disk full, read back", logWriteFailed(ENOSPC, true), diskFull},
      {"file size limit, read back", logWriteFailed(EFBIG, true), tooLarge},
      {"not a store's failure", agent::AgentFailure::internalError("stream ended"),
       "Internal error: stream ended"},
      {"a provider's", agent::AgentFailure::rateLimited(12.0),
       "Rate limited \xE2\x80\x94 retry in 12s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Ended by the turn, and by the model call of the turn with nothing streamed before it.
    for (const bool isCallFailure : {false, true}) {
      ChatTimelineReducer reducer([] { return int64_t{0}; },
                                  TranscriptSource::of(session).failureText);
      (void)reducer.applyDelta(contentDelta("t1", "L", "B", "x"));
      const auto ended = isCallFailure
                             ? reducer.applyDurable(entry(
                                   "e1", agent::AgentEvent::llmCallFailed(
                                             {agent::LLMCallID("L"), agent::LLMRunPurpose::userTurn,
                                              std::nullopt, c.failure})))
                             : reducer.applyDurable(entry(
                                   "e1", turnEnded("t1", agent::TurnEndReason::failed(c.failure))));
      ASSERT_NE(ended, nullptr);
      ASSERT_FALSE(ended->sealedMessages.empty());
      EXPECT_EQ(ended->sealedMessages[ended->sealedMessages.size() - 1].status,
                ChatMessageStatus::failed(c.shown));
    }
  }
}

}  // namespace
}  // namespace brivel::chat
