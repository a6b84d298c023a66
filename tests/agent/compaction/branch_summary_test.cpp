/*
 * Tests how a session branch that is being left is summarised, in three steps. First the entries
 * between the old leaf and the common ancestor with the target are collected, then they are turned
 * into messages within a token budget together with the files they touched, and last a model is
 * asked for the summary. An in-memory session tree serves the first step, a branch builder the
 * other two, and scripted replies stand for the model. Each step is tested alone, so the budget
 * and reply cases do not depend on the tree.
 */
#include "agent/compaction/branch_summary.hpp"

#include <gtest/gtest.h>

#include <map>

#include "agent/compaction/branch_preparation.hpp"
#include "agent/compaction/compaction_test_support.hpp"
#include "agent/errors/agent_error.hpp"
#include "agent/session/read_only_session.hpp"
#include "platform/cancellation_signal.hpp"

namespace brivel::agent {
namespace {

using testing::assistantReplyOfTokens;
using testing::assistantText;
using testing::assistantToolCall;
using testing::BranchBuilder;
using testing::promptTextOf;
using testing::ScriptedStreamFn;
using testing::toolResultText;
using testing::userText;

/// A tree held in a map; counts its reads.
class MapSession final : public ReadOnlySession {
 public:
  // Entries are keyed by id, and emplace keeps the first one if an id is repeated.
  explicit MapSession(const std::vector<SessionEntry>& entries) {
    for (const auto& entry : entries) entries_.emplace(entry.id(), entry);
  }
  std::optional<std::string> getLeafId() override { return std::nullopt; }
  std::optional<SessionEntry> getEntry(const std::string& id) override {
    ++reads;
    const auto found = entries_.find(id);
    if (found == entries_.end()) return std::nullopt;
    return found->second;
  }
  std::vector<SessionEntry> getEntries() override { return {}; }
  // Follows parent ids from the given entry up to the root and inserts each at the front, so the
  // result runs from root to leaf. A parent that isn't in the map ends the walk: the branch of
  // "orphan" is just itself. Without a start id the branch is empty.
  std::vector<SessionEntry> getBranch(const std::optional<std::string>& from) override {
    ++reads;
    std::vector<SessionEntry> branch;
    for (auto id = from; id;) {
      const auto found = entries_.find(*id);
      if (found == entries_.end()) break;
      branch.insert(branch.begin(), found->second);
      id = found->second.parentId();
    }
    return branch;
  }
  SessionContext buildContext() override { return {}; }
  std::optional<std::string> getLabel(const std::string&) override { return std::nullopt; }
  std::optional<std::string> getSessionName() override { return std::nullopt; }

  // Raised by getEntry and getBranch, the two calls that look into the tree, so a test can prove
  // that no lookup took place.
  int reads = 0;

 private:
  std::map<std::string, SessionEntry> entries_;
};

// The text and time are the same for all entries, since the collecting tests look at ids and
// parents alone.
SessionEntry messageEntry(std::string id, std::optional<std::string> parent) {
  return SessionEntry::message(MessageEntry{std::move(id), std::move(parent), 1, userText("m")});
}

std::vector<std::string> entryIdsOf(const std::vector<SessionEntry>& entries) {
  std::vector<std::string> ids;
  for (const auto& entry : entries) ids.push_back(entry.id());
  return ids;
}

TEST(CollectEntriesForBranchSummary, CommonAncestorCases) {
  // root - a - b - c (old leaf), and a - x - y on another branch; "lonely" has no parent.
  MapSession session({messageEntry("root", std::nullopt), messageEntry("a", "root"),
                      messageEntry("b", "a"), messageEntry("c", "b"), messageEntry("x", "a"),
                      messageEntry("y", "x"), messageEntry("lonely", std::nullopt),
                      messageEntry("orphan", "gone")});
  // From c to y the branches part at a, so b and c are collected, oldest first, and the ancestor
  // itself is left out. Moving down from b to c leaves nothing behind. With no shared entry, as
  // for "lonely", the whole old branch is taken and there is no ancestor.
  const struct {
    std::optional<std::string> oldLeaf;
    std::string target;
    std::vector<std::string> entries;
    std::optional<std::string> ancestor;
  } cases[] = {
      {"c", "y", {"b", "c"}, "a"},
      {"c", "c", {}, "c"},
      {"c", "a", {"b", "c"}, "a"},
      {"b", "c", {}, "b"},
      {"c", "lonely", {"root", "a", "b", "c"}, std::nullopt},
      {"orphan", "y", {"orphan"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto result = collectEntriesForBranchSummary(session, c.oldLeaf, c.target);
    EXPECT_EQ(entryIdsOf(result.entries), c.entries);
    EXPECT_EQ(result.commonAncestorId, c.ancestor);
  }
  // Without an old leaf there is nothing to leave, so the function must return before it touches
  // the session.
  session.reads = 0;
  EXPECT_TRUE(collectEntriesForBranchSummary(session, std::nullopt, "c").entries.empty());
  EXPECT_EQ(session.reads, 0);
}

TEST(PrepareBranchEntries, BudgetFilesAndSkippedKinds) {
  // The tests count four characters as one token, so 240 characters make 60 tokens.
  const std::string sixty(240, 'x');
  const auto fits =
      BranchBuilder().message(userText(std::string(160, 'y'))).message(userText(sixty));
  // 160 characters add 40 tokens to the 60, and a total equal to the budget still fits.
  EXPECT_EQ(prepareBranchEntries(fits.entries(), 100).totalTokens, 100);
  const auto over =
      BranchBuilder().message(userText(std::string(164, 'y'))).message(userText(sixty));
  // Four more characters make 41 tokens and a total of 101, so the older message is dropped.
  // Entries are taken from the newest back, which is why the 60-token one survives.
  const auto overPrepared = prepareBranchEntries(over.entries(), 100);
  EXPECT_EQ(overPrepared.messages.size(), 1U);
  EXPECT_EQ(overPrepared.totalTokens, 60);
  // A budget of zero means no limit, not an empty result.
  EXPECT_EQ(prepareBranchEntries(over.entries(), 0).messages.size(), 2U);

  // The number among the file names is there to be skipped: only strings are taken from the lists,
  // so "old.txt" alone is read from readFiles.
  const auto details = JSONValue::object({{"readFiles", JSONValue::array({"old.txt", 3})},
                                          {"modifiedFiles", JSONValue::array({"mod.txt"})}});
  // The entry flagged true brings its text but not its file list, so h.txt is missing from the
  // result below. The tool result, the model change and the label give no messages, while the
  // custom message counts.
  const auto branch =
      BranchBuilder()
          .branchSummary(std::string(400, 's'), details)
          .branchSummary("hooked", JSONValue::object({{"readFiles", JSONValue::array({"h.txt"})}}),
                         true)
          .message(assistantToolCall("read", "a.txt"))
          .message(toolResultText("contents"))
          .modelChange()
          .label()
          .customMessage("hidden", false)
          .message(assistantToolCall("edit", "a.txt"))
          .message(assistantToolCall("write", "w.txt"));
  const auto prepared = prepareBranchEntries(branch.entries(), 20);
  // Newest first: write (4), edit (4), custom (2), read (4), "hooked" (2) fit in 20; the
  // 100-token summary crosses the budget while the total (16) is under 90 percent: taken.
  ASSERT_EQ(prepared.messages.size(), 6U);
  // Although entries are chosen from the newest back, the messages come out oldest first, so the
  // old summary leads.
  EXPECT_EQ(prepared.messages.front().role(), AgentMessageRole::branchSummary);
  // The 16 tokens that fit plus the 100 of the summary, so the total may end above the budget of
  // 20.
  EXPECT_EQ(prepared.totalTokens, 116);
  // The first set holds files only read, the second files modified. a.txt was read and later
  // edited, so it counts as modified alone; the lists stored in the old summary are merged in.
  EXPECT_EQ(prepared.fileOps, (FileOperations{{"old.txt"}, {"a.txt", "mod.txt", "w.txt"}}));
}

// Gives each case fresh options with its own signal and a credential lookup that finds nothing, so
// the scripted stream is the one part that varies.
GenerateBranchSummaryOptions optionsFor(const ScriptedStreamFn& stream) {
  GenerateBranchSummaryOptions options;
  options.streamFn = stream.streamFn();
  options.auth = [](const Model&) { return std::optional<std::string>(); };
  options.signal = std::make_shared<platform::CancellationSignal>();
  return options;
}

TEST(GenerateBranchSummary, OutcomesOfTheReply) {
  const auto branch =
      BranchBuilder().message(userText("try it")).message(assistantToolCall("read", "r.txt"));
  // Builds a final reply from a text and a stop reason, the two things that decide the outcome.
  const auto text = [](std::string value, StopReason stopReason) {
    return assistantReplyOfTokens({AssistantContentBlock::text(std::move(value), std::nullopt)},
                                  stopReason);
  };

  // A reply cut off by the length limit still counts as a summary; it is neither an error nor an
  // abort.
  ScriptedStreamFn done({ScriptedStreamFn::finalReply(text("gist", StopReason::length))});
  auto options = optionsFor(done);
  options.customInstructions = "only files";
  // The custom text then takes the place of the standard instructions, so the prompt must end with
  // it right after the transcript.
  options.replaceInstructions = true;
  const auto summary = generateBranchSummary(branch.entries(), options);
  // The result is a fixed introduction, the model's text and the file list taken from the tool
  // calls. The section for modified files is left out when there are none.
  EXPECT_EQ(summary.summary,
            "The user explored a different transcript branch before returning here.\nSummary of "
            "that exploration:\n\ngist\n\n<read-files>\nr.txt\n</read-files>");
  EXPECT_EQ(summary.readFiles, std::vector<std::string>{"r.txt"});
  EXPECT_EQ(summary.modifiedFiles, std::vector<std::string>{});
  const auto request = done.requests().at(0);
  EXPECT_EQ(request.maxTokens, 2048);
  EXPECT_TRUE(promptTextOf(request).ends_with("\n</transcript>\n\nonly files"));

  // An aborted reply sets just the aborted flag. The partial text "half" is thrown away and the
  // file lists stay absent rather than empty.
  ScriptedStreamFn aborted({ScriptedStreamFn::finalReply(text("half", StopReason::aborted))});
  EXPECT_EQ(generateBranchSummary(branch.entries(), optionsFor(aborted)),
            (BranchSummaryResult{std::nullopt, std::nullopt, std::nullopt, true, std::nullopt}));

  // A failed reply is reported in the result, not thrown, with a general message when the reply
  // gives none of its own.
  ScriptedStreamFn failed({ScriptedStreamFn::finalReply(text("", StopReason::error))});
  EXPECT_EQ(generateBranchSummary(branch.entries(), optionsFor(failed)).error,
            "Summarization failed");

  // The script stops after the start event, so no final reply ever comes. That breaks the stream
  // contract and is thrown instead of being returned as an error.
  ScriptedStreamFn unfinished({{AssistantMessageEvent::start(text("", StopReason::stop))}});
  EXPECT_THROW((void)generateBranchSummary(branch.entries(), optionsFor(unfinished)), AgentError);

  ScriptedStreamFn unused({ScriptedStreamFn::finalReply(text("never", StopReason::stop))});
  // Tool results and model changes give no messages to summarise, so a fixed text is returned and
  // the model is never asked.
  const auto onlyResults = BranchBuilder().message(toolResultText("x")).modelChange();
  EXPECT_EQ(generateBranchSummary(onlyResults.entries(), optionsFor(unused)).summary,
            "No content to summarize");
  EXPECT_TRUE(unused.requests().empty());
}

}  // namespace
}  // namespace brivel::agent
