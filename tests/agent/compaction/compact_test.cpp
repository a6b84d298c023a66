/*
 * Runs `compact` and the two summary functions offered beside it against a scripted stream, then
 * checks both directions: the prompts, output budgets and key that went out, and the summary,
 * details or AgentError that came back. A test builds a preparation, passes it through
 * `runCompact` and afterwards reads the requests that the ScriptedStreamFn recorded. The expected
 * strings pin the exact prompt and summary wording, so a change of wording in the summariser has
 * to be made here as well.
 */
#include "agent/compaction/compact.hpp"

#include <gtest/gtest.h>

#include "agent/compaction/compaction_test_support.hpp"
#include "agent/errors/agent_error.hpp"
#include "platform/cancellation_signal.hpp"

namespace brivel::agent {
namespace {

using testing::assistantReplyOfTokens;
using testing::promptTextOf;
using testing::ScriptedStreamFn;
using testing::userText;

// Puts a reasoning block before two text blocks, so that a summary built from it shows two rules
// at once: reasoning is left out, and text blocks are joined by a newline. `reply("s")` therefore
// reads back as "s\nmore".
AssistantMessage reply(std::string text, StopReason stopReason = StopReason::stop) {
  return assistantReplyOfTokens({AssistantContentBlock::reasoning("hidden", std::nullopt),
                                 AssistantContentBlock::text(std::move(text), std::nullopt),
                                 AssistantContentBlock::text("more", std::nullopt)},
                                stopReason);
}

// The settings stay at their defaults, so the budgets expected from `runCompact` follow those
// defaults. "kept" and 1234 are markers that must reach the result unchanged.
CompactionPreparation preparationOf(std::vector<AgentMessage> messages) {
  CompactionPreparation preparation;
  preparation.firstKeptEntryId = "kept";
  preparation.messagesToSummarize = std::move(messages);
  preparation.tokensBefore = 1234;
  return preparation;
}

CompactionResult runCompact(const ScriptedStreamFn& stream,
                            const CompactionPreparation& preparation,
                            const std::optional<std::string>& custom = std::nullopt) {
  // The key comes from a callback that is given the model, and "key-1" must turn up in the
  // recorded request. The signal is new and nobody cancels it, so a cancelled error in these tests
  // can come only from an aborted reply.
  return compact(
      preparation, Model{}, stream.streamFn(),
      [](const Model&) { return std::optional<std::string>("key-1"); }, custom,
      std::make_shared<platform::CancellationSignal>());
}

TEST(Compact, SummaryRequestAndResult) {
  ScriptedStreamFn stream({ScriptedStreamFn::finalReply(reply("summary"))});
  const auto result = runCompact(stream, preparationOf({userText("hello")}));
  EXPECT_EQ(result.summary, "summary\nmore");
  EXPECT_EQ(result.firstKeptEntryId, "kept");
  EXPECT_EQ(result.tokensBefore, 1234);
  // Both lists are present even with no file operations, whereas the summary text gets no file
  // sections in that case.
  EXPECT_EQ(result.details, JSONValue::object({{"readFiles", JSONValue::Array{}},
                                               {"modifiedFiles", JSONValue::Array{}}}));
  const auto requests = stream.requests();
  ASSERT_EQ(requests.size(), 1U);
  // The history budget is four fifths of the reserve and the turn prefix budget is half of it, as
  // 1000 giving 800 and 500 shows further down. One default reserve of 16384 fits both numbers:
  // 13107.2 cut to 13107 here, and 8192 for the split turn.
  EXPECT_EQ(requests[0].maxTokens, 13107);
  EXPECT_EQ(requests[0].apiKey, "key-1");
  EXPECT_FALSE(requests[0].context.tools);
  // `rfind(text, 0)` can match only at position 0, so comparing with 0 is a test for a prefix. The
  // rest of the prompt is left open.
  EXPECT_EQ(
      requests[0].context.systemPrompt->rfind("You are a context summarization assistant.", 0), 0U);
  const auto prompt = promptTextOf(requests[0]);
  EXPECT_EQ(prompt.rfind("<transcript>\n[User]: hello\n</transcript>\n\nThe messages above are a "
                         "transcript to summarize.",
                         0),
            0U);
}

TEST(Compact, PreviousSummaryCustomInstructionsAndFileLists) {
  ScriptedStreamFn stream({ScriptedStreamFn::finalReply(reply("s"))});
  // Without a split turn, an empty message list still leads to a request, with nothing between the
  // transcript tags. Only the split case replaces an empty history with fixed text.
  auto preparation = preparationOf({});
  // Once this optional holds a value, the prompt gains a previous-summary section after the
  // transcript and speaks of NEW messages instead of a first transcript.
  preparation.previousSummary = "";
  // The first list is the files read, the second the files modified. They are appended to the
  // model's text as tagged sections, one path to a line, and repeated in `details`, where a later
  // compaction can pick them up.
  preparation.fileOps = {{"r.txt"}, {"m1.txt", "m2.txt"}};
  const auto result = runCompact(stream, preparation, "");
  EXPECT_EQ(result.summary,
            "s\nmore\n\n<read-files>\nr.txt\n</read-files>\n\n<modified-files>\nm1.txt\nm2.txt\n"
            "</modified-files>");
  EXPECT_EQ(result.details,
            JSONValue::object({{"readFiles", JSONValue::array({"r.txt"})},
                               {"modifiedFiles", JSONValue::array({"m1.txt", "m2.txt"})}}));
  const auto prompt = promptTextOf(stream.requests().at(0));
  EXPECT_EQ(
      prompt.rfind("<transcript>\n\n</transcript>\n\n<previous-summary>\n\n</previous-summary>"
                   "\n\nThe messages above are NEW transcript messages",
                   0),
      0U);
  // The custom instructions come last in the prompt, after the fixed instructions, so checking the
  // end of the string is enough.
  EXPECT_TRUE(prompt.ends_with("error messages.\n\nAdditional focus: "));
}

TEST(Compact, SplitTurnSummarisesHistoryAndPrefixApart) {
  ScriptedStreamFn stream({ScriptedStreamFn::finalReply(reply("part"))});
  auto preparation = preparationOf({});
  // A split turn has its older history and the beginning of the cut turn summarised by separate
  // requests, whose texts are then joined under a "Turn Context" heading.
  preparation.isSplitTurn = true;
  preparation.turnPrefixMessages = {userText("do it")};
  const auto result = runCompact(stream, preparation);
  EXPECT_EQ(result.summary,
            "No prior history.\n\n---\n\n**Turn Context (split turn):**\n\npart\nmore");
  const auto requests = stream.requests();
  // With no history to summarise, the fixed "No prior history." stands in for a model reply, which
  // leaves the prefix as the single request.
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].maxTokens, 8192);
  EXPECT_TRUE(promptTextOf(requests[0]).find("This is the PREFIX of a turn") != std::string::npos);

  preparation.messagesToSummarize = {userText("earlier")};
  // One scripted reply serves both requests, because the stream repeats its last list. That is why
  // "x\nmore" appears on both sides of the separator.
  ScriptedStreamFn twoRequests({ScriptedStreamFn::finalReply(reply("x"))});
  EXPECT_EQ(runCompact(twoRequests, preparation).summary,
            "x\nmore\n\n---\n\n**Turn Context (split turn):**\n\nx\nmore");
  EXPECT_EQ(twoRequests.requests().size(), 2U);
}

// The two summaries are offered apart from `compact`, for a caller that summarises on its own.
TEST(Compact, HistoryAndTurnPrefixSummariesAreRequestedOnTheirOwn) {
  ScriptedStreamFn stream({ScriptedStreamFn::finalReply(reply("text"))});
  const auto auth = [](const Model&) { return std::optional<std::string>("key-2"); };
  const auto signal = std::make_shared<platform::CancellationSignal>();
  EXPECT_EQ(generateSummary({userText("hello")}, Model{}, 1000, stream.streamFn(), auth, "focus",
                            "before", signal),
            "text\nmore");
  EXPECT_EQ(generateTurnPrefixSummary({userText("do it")}, Model{}, 1000, stream.streamFn(), auth,
                                      signal),
            "text\nmore");
  const auto requests = stream.requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[0].maxTokens, 800);
  EXPECT_EQ(requests[0].apiKey, "key-2");
  const auto history = promptTextOf(requests[0]);
  EXPECT_NE(history.find("<previous-summary>\nbefore\n</previous-summary>"), std::string::npos);
  EXPECT_TRUE(history.ends_with("Additional focus: focus"));
  EXPECT_EQ(requests[1].maxTokens, 500);
  EXPECT_NE(promptTextOf(requests[1]).find("This is the PREFIX of a turn"), std::string::npos);
}

TEST(Compact, FailedAbortedAndUnfinishedReplies) {
  // The error reply has no `errorMessage` yet, which is what brings out the "unknown error" text.
  // The message is filled in after the loop for the last check.
  auto failed = reply("partial", StopReason::error);
  const struct {
    // An error event and a stream that ends early both count as internal errors with different
    // texts, while an aborted reply maps to the cancelled kind.
    const char* name;
    std::vector<AssistantMessageEvent> events;
    AgentError::Kind kind;
    std::string message;
  } cases[] = {
      {"error without text", ScriptedStreamFn::finalReply(failed), AgentError::Kind::internalError,
       "Summarization failed: unknown error"},
      {"no terminal event",
       {AssistantMessageEvent::start(reply("partial"))},
       AgentError::Kind::internalError,
       "Summarization stream ended without terminal event"},
      // A cancelled request must not leave its partial text as the summary of the history.
      {"aborted", ScriptedStreamFn::finalReply(reply("partial", StopReason::aborted)),
       AgentError::Kind::cancelled, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedStreamFn stream({c.events});
    try {
      (void)runCompact(stream, preparationOf({userText("a")}));
      ADD_FAILURE() << "compact returned a result";
    } catch (const AgentError& error) {
      EXPECT_EQ(error.kind(), c.kind);
      // The aborted case has no expected text. Its error is of another kind, so looking up an
      // InternalError in it would have nothing to compare.
      if (!c.message.empty()) {
        EXPECT_EQ(error.getIf<AgentError::InternalError>()->message, c.message);
      }
    }
  }

  failed.errorMessage = "overloaded";
  // Both events are terminal. Reading must go on after the done event, so that the error behind it
  // decides the outcome and "ok" is not taken as the summary.
  ScriptedStreamFn laterEventWins({{AssistantMessageEvent::done(StopReason::stop, reply("ok")),
                                    AssistantMessageEvent::error(StopReason::error, failed)}});
  EXPECT_THROW(
      {
        try {
          (void)runCompact(laterEventWins, preparationOf({}));
        } catch (const AgentError& error) {
          EXPECT_EQ(error.getIf<AgentError::InternalError>()->message,
                    "Summarization failed: overloaded");
          // EXPECT_THROW sees the exception type but not its text, so the inner handler checks the
          // message and throws again to satisfy the outer check.
          throw;
        }
      },
      AgentError);
}

TEST(Compact, AbortedSplitTurnPrefixCancelsTheCompaction) {
  // The first request gets a finished reply and the second an aborted one. One good half is not
  // enough: the whole compaction must end as cancelled rather than return a summary that lacks the
  // other half.
  ScriptedStreamFn stream({ScriptedStreamFn::finalReply(reply("history")),
                           ScriptedStreamFn::finalReply(reply("prefix", StopReason::aborted))});
  auto preparation = preparationOf({userText("earlier")});
  preparation.isSplitTurn = true;
  preparation.turnPrefixMessages = {userText("do it")};
  try {
    (void)runCompact(stream, preparation);
    ADD_FAILURE() << "compact returned a result";
  } catch (const AgentError& error) {
    EXPECT_EQ(error.kind(), AgentError::Kind::cancelled);
  }
}

}  // namespace
}  // namespace brivel::agent
