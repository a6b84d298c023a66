#include "agent/compaction/branch_summary.hpp"

#include <deque>
#include <unordered_set>

#include "agent/compaction/branch_preparation.hpp"
#include "agent/compaction/file_operation_collector.hpp"
#include "agent/compaction/summary_prompts.hpp"
#include "agent/compaction/summary_request.hpp"
#include "agent/compaction/token_estimation.hpp"
#include "agent/errors/agent_error.hpp"
#include "agent/session/read_only_session.hpp"
#include "agent/session/session_context_builder.hpp"

namespace brivel::agent {

namespace {

constexpr int64_t kDefaultContextWindow = 128000;
constexpr int64_t kBranchSummaryMaxTokens = 2048;
constexpr double kSummaryOverrunShare = 0.9;

std::optional<AgentMessage> messageFromEntryForBranch(const SessionEntry& entry) {
  if (const auto* message = entry.getIf<MessageEntry>()) {
    if (message->message.role() == AgentMessageRole::toolResult) return std::nullopt;
  }
  return agentMessageFromEntryForContext(entry);
}

}  // namespace

BranchPreparation prepareBranchEntries(const std::vector<SessionEntry>& entries,
                                       int64_t tokenBudget) {
  FileOperationCollector files;
  for (const auto& entry : entries) {
    const auto* summary = entry.getIf<BranchSummaryEntry>();
    if (summary != nullptr && !summary->fromHook.value_or(false)) {
      files.addSummaryDetails(summary->details);
    }
  }

  std::deque<AgentMessage> taken;
  int64_t total = 0;
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    auto message = messageFromEntryForBranch(*entry);
    if (!message) continue;
    files.addToolCalls(*message);
    const int64_t tokens = estimateTokens(*message);
    if (tokenBudget > 0 && total + tokens > tokenBudget) {
      const bool isSummary = entry->getIf<CompactionEntry>() != nullptr ||
                             entry->getIf<BranchSummaryEntry>() != nullptr;
      if (isSummary &&
          static_cast<double>(total) < kSummaryOverrunShare * static_cast<double>(tokenBudget)) {
        taken.push_front(std::move(*message));
        total += tokens;
      }
      break;
    }
    taken.push_front(std::move(*message));
    total += tokens;
  }
  return {std::vector<AgentMessage>(std::make_move_iterator(taken.begin()),
                                    std::make_move_iterator(taken.end())),
          files.lists(), total};
}

CollectEntriesResult collectEntriesForBranchSummary(ReadOnlySession& session,
                                                    const std::optional<std::string>& oldLeafId,
                                                    const std::string& targetId) {
  if (!oldLeafId) return {};
  std::unordered_set<std::string> oldPath;
  for (const auto& entry : session.getBranch(oldLeafId)) oldPath.insert(entry.id());
  const auto targetPath = session.getBranch(targetId);
  CollectEntriesResult result;
  for (auto entry = targetPath.rbegin(); entry != targetPath.rend(); ++entry) {
    if (oldPath.count(entry->id()) != 0) {
      result.commonAncestorId = entry->id();
      break;
    }
  }

  std::deque<SessionEntry> abandoned;
  std::optional<std::string> current = oldLeafId;
  while (current && current != result.commonAncestorId) {
    auto entry = session.getEntry(*current);
    if (!entry) break;
    current = entry->parentId();
    abandoned.push_front(std::move(*entry));
  }
  result.entries.assign(std::make_move_iterator(abandoned.begin()),
                        std::make_move_iterator(abandoned.end()));
  return result;
}

BranchSummaryResult generateBranchSummary(const std::vector<SessionEntry>& entries,
                                          const GenerateBranchSummaryOptions& options) {
  const int64_t window =
      options.model.contextWindow > 0 ? options.model.contextWindow : kDefaultContextWindow;
  const auto preparation = prepareBranchEntries(entries, window - options.reserveTokens);
  if (preparation.messages.empty()) return {std::string("No content to summarize")};

  std::string instructions;
  if (options.replaceInstructions && options.customInstructions) {
    instructions = *options.customInstructions;
  } else if (options.customInstructions) {
    instructions = std::string(kBranchSummaryPrompt) + std::string(kAdditionalFocusLeadIn) +
                   *options.customInstructions;
  } else {
    instructions = kBranchSummaryPrompt;
  }
  const auto reply = requestSummaryReply(
      transcriptBlock(preparation.messages) + instructions, kSummarizationSystemPrompt,
      options.model, kBranchSummaryMaxTokens, options.streamFn, options.auth, options.signal);
  if (!reply) {
    throw AgentError::internalError("Branch summarization stream ended without terminal event");
  }
  BranchSummaryResult result;
  if (reply->stopReason == StopReason::aborted) {
    result.aborted = true;
    return result;
  }
  if (reply->stopReason == StopReason::error) {
    result.error = reply->errorMessage.value_or("Summarization failed");
    return result;
  }
  result.summary = std::string(kBranchSummaryPreamble) + summaryReplyText(*reply) +
                   formatFileOperations(preparation.fileOps);
  result.readFiles = preparation.fileOps.readFiles;
  result.modifiedFiles = preparation.fileOps.modifiedFiles;
  return result;
}

}  // namespace brivel::agent
