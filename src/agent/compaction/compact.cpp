/*
 * Turns the older part of a conversation into a summary by asking the model, then adds the file
 * lists and the details of the result. Normally one request covers the history; when the cut falls
 * inside a turn, a second request on its own thread summarises that turn's beginning, and the two
 * texts are joined. Each request builds a prompt, limits the reply to a share of the reserved
 * tokens and passes through one check of how the reply ended. Failure and cancellation leave as
 * exceptions, so no partial result is returned.
 */
#include "agent/compaction/compact.hpp"

#include <exception>
#include <thread>
#include <utility>

#include "agent/compaction/summary_prompts.hpp"
#include "agent/compaction/summary_request.hpp"
#include "agent/errors/agent_error.hpp"
#include "platform/cancellation_observer.hpp"
#include "platform/cancellation_signal.hpp"

namespace brivel::agent {

namespace {

constexpr std::string_view kNoPriorHistory = "No prior history.";
constexpr std::string_view kSplitTurnSeparator = "\n\n---\n\n**Turn Context (split turn):**\n\n";
constexpr double kHistoryReplyShare = 0.8;
constexpr double kTurnPrefixReplyShare = 0.5;

// The fraction is cut off, not rounded: 1001 reserved tokens at a share of 0.8 give 800.
int64_t replyLimit(uint32_t reserveTokens, double share) {
  return static_cast<int64_t>(static_cast<double>(reserveTokens) * share);
}

// The summary text of a finished reply. An aborted reply means the compaction was cancelled:
// its partial text must never stand in for the history it would replace.
std::string compactionSummaryText(const std::optional<AssistantMessage>& reply) {
  // No reply at all means the stream ended without a final event, which counts as a failure rather
  // than as an empty summary.
  if (!reply) {
    throw AgentError::internalError("Summarization stream ended without terminal event");
  }
  if (reply->stopReason == StopReason::error) {
    throw AgentError::internalError("Summarization failed: " +
                                    reply->errorMessage.value_or("unknown error"));
  }
  if (reply->stopReason == StopReason::aborted) throw AgentError::cancelled();
  return summaryReplyText(*reply);
}

// The history and the turn's prefix are summarised at once. The prefix request gets a signal of
// its own, cancelled with the compaction's, so that a failed history request can stop it
// without cancelling anything else.
std::string summarizeSplitTurn(const CompactionPreparation& preparation, const Model& model,
                               const StreamFn& streamFn, const ModelKeyResolver& auth,
                               const std::optional<std::string>& customInstructions,
                               const std::shared_ptr<platform::CancellationSignal>& signal) {
  const uint32_t reserveTokens = preparation.settings.reserveTokens;
  auto prefixSignal = std::make_shared<platform::CancellationSignal>();
  // Forwarding goes one way: cancelling prefixSignal leaves the caller's signal untouched. The
  // callback holds its own reference to prefixSignal.
  const platform::CancellationObserver forwardCancel(*signal,
                                                     [prefixSignal] { prefixSignal->cancel(); });
  // Both are declared before the thread that writes them by reference, so they outlive it. Only
  // this thread's reads after join() touch them, which is why they need no lock.
  std::string prefixSummary;
  std::exception_ptr prefixError;
  std::jthread prefixTask([&] {
    // An exception that escaped a thread's function would end the process through std::terminate,
    // so it is carried over and thrown again on the calling thread.
    try {
      prefixSummary = generateTurnPrefixSummary(preparation.turnPrefixMessages, model,
                                                reserveTokens, streamFn, auth, prefixSignal);
    } catch (...) {
      prefixError = std::current_exception();
    }
  });

  std::string historySummary;
  try {
    // The request is skipped only when there are neither messages nor an earlier summary. An
    // earlier summary alone still goes to the model, or its content would be lost from the new
    // one.
    if (preparation.messagesToSummarize.empty() && !preparation.previousSummary) {
      historySummary = kNoPriorHistory;
    } else {
      historySummary =
          generateSummary(preparation.messagesToSummarize, model, reserveTokens, streamFn, auth,
                          customInstructions, preparation.previousSummary, signal);
    }
  } catch (...) {
    // Cancelled before joining, so that the wait need not last for the whole prefix reply. The
    // history's error is the one reported; whatever the prefix task stored is dropped.
    prefixSignal->cancel();
    prefixTask.join();
    throw;
  }
  // A prefix failure surfaces only here, once the history request has finished, because nothing
  // stops that request early for it.
  prefixTask.join();
  if (prefixError) std::rethrow_exception(prefixError);
  return historySummary + std::string(kSplitTurnSeparator) + prefixSummary;
}

}  // namespace

std::string generateSummary(const std::vector<AgentMessage>& messages, const Model& model,
                            uint32_t reserveTokens, const StreamFn& streamFn,
                            const ModelKeyResolver& auth,
                            const std::optional<std::string>& customInstructions,
                            const std::optional<std::string>& previousSummary,
                            const std::shared_ptr<platform::CancellationSignal>& signal) {
  // With an earlier summary the model is asked to update it instead of starting afresh; the choice
  // must match the block added to the prompt below.
  std::string instructions(previousSummary ? kUpdateSummarizationPrompt : kSummarizationPrompt);
  if (customInstructions) {
    instructions += kAdditionalFocusLeadIn;
    instructions += *customInstructions;
  }
  // The prompt runs from transcript to earlier summary to instructions, so the custom focus, when
  // given, is its last text.
  std::string promptText = transcriptBlock(messages);
  if (previousSummary) {
    promptText += "<previous-summary>\n" + *previousSummary + "\n</previous-summary>\n\n";
  }
  promptText += instructions;
  return compactionSummaryText(requestSummaryReply(promptText, kSummarizationSystemPrompt, model,
                                                   replyLimit(reserveTokens, kHistoryReplyShare),
                                                   streamFn, auth, signal));
}

std::string generateTurnPrefixSummary(const std::vector<AgentMessage>& messages, const Model& model,
                                      uint32_t reserveTokens, const StreamFn& streamFn,
                                      const ModelKeyResolver& auth,
                                      const std::shared_ptr<platform::CancellationSignal>& signal) {
  // Takes neither custom instructions nor an earlier summary; in a split turn those shape the
  // history request alone.
  const std::string promptText =
      transcriptBlock(messages) + std::string(kTurnPrefixSummarizationPrompt);
  return compactionSummaryText(requestSummaryReply(promptText, kSummarizationSystemPrompt, model,
                                                   replyLimit(reserveTokens, kTurnPrefixReplyShare),
                                                   streamFn, auth, signal));
}

CompactionResult compact(const CompactionPreparation& preparation, const Model& model,
                         const StreamFn& streamFn, const ModelKeyResolver& auth,
                         const std::optional<std::string>& customInstructions,
                         const std::shared_ptr<platform::CancellationSignal>& signal) {
  std::string summary;
  // A split turn with no prefix messages has nothing for a second request, so it takes the
  // ordinary path.
  if (preparation.isSplitTurn && !preparation.turnPrefixMessages.empty()) {
    summary = summarizeSplitTurn(preparation, model, streamFn, auth, customInstructions, signal);
  } else {
    summary =
        generateSummary(preparation.messagesToSummarize, model, preparation.settings.reserveTokens,
                        streamFn, auth, customInstructions, preparation.previousSummary, signal);
  }
  // Appended after the reply has been accepted, so the lists come from the preparation and not
  // from the model's wording.
  summary += formatFileOperations(preparation.fileOps);

  // The same paths are also stored as JSON arrays, which lets them be read without parsing the
  // summary text. They are copied because the preparation is const.
  JSONValue::Array readFiles(preparation.fileOps.readFiles.begin(),
                             preparation.fileOps.readFiles.end());
  JSONValue::Array modifiedFiles(preparation.fileOps.modifiedFiles.begin(),
                                 preparation.fileOps.modifiedFiles.end());
  CompactionResult result;
  result.summary = std::move(summary);
  result.firstKeptEntryId = preparation.firstKeptEntryId;
  result.tokensBefore = preparation.tokensBefore;
  result.details =
      JSONValue(JSONValue::Object{{"readFiles", JSONValue(std::move(readFiles))},
                                  {"modifiedFiles", JSONValue(std::move(modifiedFiles))}});
  return result;
}

}  // namespace brivel::agent
