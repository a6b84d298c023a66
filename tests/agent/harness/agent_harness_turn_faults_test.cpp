#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "agent/harness/agent_event_log.hpp"
#include "agent/harness/agent_harness.hpp"
#include "agent/harness/harness_test_support.hpp"
#include "agent/harness/jsonl_agent_event_log.hpp"
#include "agent/session/segmented_agent_history_store.hpp"
#include "support/read_until_closed.hpp"

// A prompt's turn under a fault at each of its writes to the two stores: a killed process, a
// write the file-size limit refuses or cuts short, a disk full from then on. Reopened, both
// stores show one conversation, and what the caller was told is what they hold.
namespace brivel::agent {
namespace agent_harness_turn_faults_test {

using harness_testing::HarnessFixture;
using testing::okTool;

enum class Fault {
  /// The process dies once the write is done.
  killedAfter,
  /// The file-size limit refuses the write and lets the next ones through.
  refused,
  /// The limit lets a few bytes of the write through, then refuses the rest.
  cutShort,
  /// The limit refuses the write and every later one, as a full disk does.
  diskFull,
};

std::string nameOf(Fault fault) {
  switch (fault) {
    case Fault::killedAfter:
      return "killed after";
    case Fault::refused:
      return "refused";
    case Fault::cutShort:
      return "cut short";
    case Fault::diskFull:
      return "disk full from";
  }
  return "?";
}

void limitFileSize(rlim_t bytes) {
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = std::min(bytes, limit.rlim_max);
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

/// The size of the newest segment file of a store's folder: where its next line goes.
std::uintmax_t newestSegmentSize(const std::filesystem::path& folder) {
  std::filesystem::path newest;
  for (const auto& file : std::filesystem::directory_iterator(folder)) {
    const auto name = file.path().filename().string();
    if (name.ends_with(".jsonl") && !name.empty() && name[0] >= '0' && name[0] <= '9' &&
        file.path() > newest) {
      newest = file.path();
    }
  }
  return newest.empty() ? 0 : std::filesystem::file_size(newest);
}

/// Counts the durable writes of both stores once armed, and brings the fault at write `at`.
class WriteFaults {
 public:
  WriteFaults(Fault fault, int at) : fault_(fault), at_(at) {}

  void arm() { isArmed_ = true; }
  /// The store of each write counted so far: 'h' the history, 'l' the log.
  [[nodiscard]] const std::string& stores() const { return stores_; }

  /// Runs one write of the store kept in `folder`.
  template <class Write>
  auto around(const std::filesystem::path& folder, const Write& write) -> decltype(write()) {
    if (!isArmed_) return write();
    const bool isHit = ++count_ == at_;
    stores_ += folder.filename() == "events" ? 'l' : 'h';
    if (isHit && fault_ == Fault::cutShort) limitFileSize(newestSegmentSize(folder) + 9);
    if (isHit && (fault_ == Fault::refused || fault_ == Fault::diskFull)) limitFileSize(0);
    const auto lift = [&] {
      if (isHit && (fault_ == Fault::refused || fault_ == Fault::cutShort)) {
        limitFileSize(RLIM_INFINITY);
      }
    };
    try {
      if constexpr (std::is_void_v<decltype(write())>) {
        write();
        lift();
        if (isHit && fault_ == Fault::killedAfter) ::raise(SIGKILL);
      } else {
        auto result = write();
        lift();
        if (isHit && fault_ == Fault::killedAfter) ::raise(SIGKILL);
        return result;
      }
    } catch (...) {
      lift();
      throw;
    }
  }

 private:
  Fault fault_;
  int at_;
  bool isArmed_ = false;
  int count_ = 0;
  std::string stores_;
};

/// The session's real history store, its writes counted.
class CountedHistoryStore final : public AgentHistoryStore {
 public:
  CountedHistoryStore(std::shared_ptr<AgentHistoryStore> inner, WriteFaults& faults)
      : inner_(std::move(inner)), faults_(faults) {}

  [[nodiscard]] const std::filesystem::path& root() const noexcept override {
    return inner_->root();
  }
  void append(const SessionEntry& entry) override {
    faults_.around(root(), [&] { inner_->append(entry); });
  }
  void setCurrentLeaf(const std::optional<std::string>& id) override {
    faults_.around(root(), [&] { inner_->setCurrentLeaf(id); });
  }
  [[nodiscard]] std::optional<SessionEntry> loadEntry(const std::string& id) override {
    return inner_->loadEntry(id);
  }
  [[nodiscard]] std::vector<SessionEntry> loadEntries() override { return inner_->loadEntries(); }
  void visitOutlines(const OutlineVisitor& visit) override { inner_->visitOutlines(visit); }
  [[nodiscard]] std::vector<SessionEntry> loadEntriesWithIds(
      const std::vector<std::string>& ids) override {
    return inner_->loadEntriesWithIds(ids);
  }
  [[nodiscard]] std::vector<SessionEntry> loadCurrentBranch() override {
    return inner_->loadCurrentBranch();
  }
  [[nodiscard]] std::vector<SessionEntry> loadBranch(const std::string& leaf) override {
    return inner_->loadBranch(leaf);
  }
  [[nodiscard]] std::optional<std::string> currentLeaf() override { return inner_->currentLeaf(); }
  [[nodiscard]] AgentHistoryManifest loadManifest() override { return inner_->loadManifest(); }
  [[nodiscard]] bool tryTakeWriteLock() override { return inner_->tryTakeWriteLock(); }
  void releaseWriteLock() override { inner_->releaseWriteLock(); }
  [[nodiscard]] std::vector<std::string> damagedEntries() override {
    return inner_->damagedEntries();
  }
  [[nodiscard]] std::vector<std::optional<ParentJoin>> joinPastLostLines(
      const std::vector<MissingParent>& missing) override {
    return inner_->joinPastLostLines(missing);
  }

 private:
  std::shared_ptr<AgentHistoryStore> inner_;
  WriteFaults& faults_;
};

/// The session's real event log, its writes counted.
class CountedEventLog final : public AgentEventLog {
 public:
  CountedEventLog(std::shared_ptr<AgentEventLog> inner, std::filesystem::path folder,
                  WriteFaults& faults)
      : inner_(std::move(inner)), folder_(std::move(folder)), faults_(faults) {}

  AgentEventEntry append(AgentEvent event, const std::optional<AgentEventID>& parentId) override {
    return faults_.around(folder_, [&] { return inner_->append(std::move(event), parentId); });
  }
  std::vector<AgentEventEntry> appendAll(std::vector<AgentEvent> events) override {
    return faults_.around(folder_, [&] { return inner_->appendAll(std::move(events)); });
  }
  void setCurrentLeaf(const std::optional<AgentEventID>& leaf) override {
    faults_.around(folder_, [&] { inner_->setCurrentLeaf(leaf); });
  }
  [[nodiscard]] std::vector<AgentEventEntry> loadLatestDurables(const AgentEventID& branch,
                                                                int64_t count) override {
    return inner_->loadLatestDurables(branch, count);
  }
  [[nodiscard]] std::vector<AgentEventEntry> loadDurablesBefore(const AgentEventID& id,
                                                                int64_t count) override {
    return inner_->loadDurablesBefore(id, count);
  }
  [[nodiscard]] std::vector<AgentEventEntry> loadEarliestDurables(const AgentEventID& branch,
                                                                  int64_t count) override {
    return inner_->loadEarliestDurables(branch, count);
  }
  [[nodiscard]] std::vector<AgentEventEntry> loadDurablesAfter(const AgentEventID& id,
                                                               const AgentEventID& branch,
                                                               int64_t count) override {
    return inner_->loadDurablesAfter(id, branch, count);
  }
  [[nodiscard]] std::optional<AgentEventID> currentLeaf() override { return inner_->currentLeaf(); }
  [[nodiscard]] std::optional<std::string> skippedLine() override { return inner_->skippedLine(); }
  [[nodiscard]] bool tryTakeWriteLock() override { return inner_->tryTakeWriteLock(); }
  void releaseWriteLock() override { inner_->releaseWriteLock(); }

 private:
  std::shared_ptr<AgentEventLog> inner_;
  std::filesystem::path folder_;
  WriteFaults& faults_;
};

std::string textOf(const std::vector<ContentBlock>& content) {
  std::string text;
  for (const auto& block : content) {
    if (const auto* part = block.getIf<ContentBlock::Text>()) text += part->text;
  }
  return text;
}

/// What the transcript shows as said: prompts, tool results, and replies shown as finished (a
/// reply whose call completed, or whose blocks stand in a turn that ended as completed); a
/// reply marked failed, aborted or interrupted is shown as such and counts as not said.
std::vector<std::string> shownConversation(AgentHarness& harness) {
  std::vector<std::string> lines;
  std::optional<std::string> openReply;
  for (const auto& entry : harness.loadLatestDurables(std::nullopt, 100'000)) {
    const auto& event = entry.event;
    if (const auto* prompted = event.getIf<Prompted>()) {
      std::vector<ContentBlock> blocks;
      for (const auto& item : prompted->content) blocks.push_back(item.toContentBlock());
      lines.push_back("user: " + textOf(blocks));
    } else if (const auto* content = event.getIf<ContentCompleted>()) {
      openReply = openReply.value_or("") + textOf({content->content.toContentBlock()});
    } else if (event.getIf<ToolCallCompleted>() || event.getIf<ReasoningCompleted>()) {
      openReply = openReply.value_or("");
    } else if (event.getIf<LLMCallCompleted>()) {
      lines.push_back("assistant: " + openReply.value_or(""));
      openReply.reset();
    } else if (event.getIf<LLMCallFailed>()) {
      openReply.reset();
    } else if (const auto* ended = event.getIf<TurnEnded>()) {
      if (openReply && ended->reason.which() == TurnEndReason::Case::completed) {
        lines.push_back("assistant: " + *openReply);
      }
      openReply.reset();
    } else if (const auto* execution = event.getIf<ToolCallExecutionCompleted>()) {
      lines.push_back("tool: " + execution->callId.rawValue);
    }
  }
  return lines;
}

/// What the model will be sent: the messages of the session's current branch.
std::vector<std::string> sentConversation(AgentHarness& harness) {
  std::vector<std::string> lines;
  for (const auto& message : harness.messages()) {
    if (const auto* user = message.getIf<UserMessage>()) {
      lines.push_back("user: " + textOf(user->content));
    } else if (const auto* reply = message.getIf<AssistantMessage>()) {
      std::string text;
      for (const auto& block : reply->content) {
        if (const auto* part = block.getIf<AssistantContentBlock::Text>()) text += part->text;
      }
      lines.push_back("assistant: " + text);
    } else if (const auto* result = message.getIf<ToolResultMessage>()) {
      lines.push_back("tool: " + result->toolCallId);
    }
  }
  return lines;
}

/// The calls of the branch's replies that no result answers: a request with one is refused.
std::vector<std::string> unansweredCalls(AgentHarness& harness) {
  std::vector<std::string> calls;
  for (const auto& message : harness.messages()) {
    if (const auto* reply = message.getIf<AssistantMessage>()) {
      for (const auto& block : reply->content) {
        if (const auto* call = block.getIf<AgentToolCallBlock>()) calls.push_back(call->id);
      }
    } else if (const auto* result = message.getIf<ToolResultMessage>()) {
      std::erase(calls, result->toolCallId);
    }
  }
  return calls;
}

/// A turn that calls a tool, then answers.
void scriptToolTurn(testing::ScriptedStream& stream, const std::string& callId,
                    const std::string& answer) {
  stream.add(testing::toolReplyEvents({testing::callBlock(callId, "probe")}));
  stream.add(testing::textReplyEvents(answer));
}

/// What a child that ran the prompt under a fault reported.
struct ChildRun {
  /// The prompt returned; otherwise it threw (or the child died first).
  bool isTold = false;
  bool isToldFailed = false;
  /// The store of each durable write the prompt's turn made, 'h' or 'l'.
  std::string stores;
};

/// Runs "second" in a child over the stored session of `fixture`, whose stores count writes
/// from the prompt on and bring `fault` at write `at` (0: none).
ChildRun promptInChild(HarnessFixture& fixture, Fault fault, int at) {
  int channel[2];
  if (::pipe(channel) != 0) return {};
  const auto child = ::fork();
  if (child < 0) return {};
  if (child == 0) {
    ::close(channel[0]);
    std::signal(SIGXFSZ, SIG_IGN);
    try {
      WriteFaults faults(fault, at);
      const auto& metadata = fixture.managed.metadata;
      auto history = std::make_shared<SegmentedAgentHistoryStore>(
          fixture.sessionDir() / "agent-history", metadata);
      fixture.managed.manager = std::make_shared<SessionManager>(
          std::make_shared<CountedHistoryStore>(std::move(history), faults), metadata);
      fixture.configure = [&](AgentHarnessOptions& options) {
        options.tools = {okTool("probe")};
        options.eventLog = std::make_shared<CountedEventLog>(
            options.eventLog, fixture.sessionDir() / "events", faults);
      };
      scriptToolTurn(fixture.stream, "call-2", "two");
      auto& harness = fixture.open();
      faults.arm();
      char told = 'S';
      try {
        (void)harness->prompt("second");
      } catch (...) {
        told = 'F';
      }
      const std::string report = told + faults.stores();
      if (::write(channel[1], report.data(), report.size()) < 0) ::_exit(3);
      ::_exit(0);
    } catch (...) {
      ::_exit(2);
    }
  }
  ::close(channel[1]);
  const std::string report = test_support::readUntilClosed(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ChildRun run;
  if (!report.empty()) {
    run.isTold = true;
    run.isToldFailed = report[0] == 'F';
    run.stores = report.substr(1);
  }
  EXPECT_TRUE(run.isTold || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
      << "the child ended by itself without a report: " << status;
  return run;
}

void copyFolder(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::remove_all(to);
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
}

class AgentHarnessTurnFaultsAtEachWrite : public ::testing::TestWithParam<Fault> {};

// The turn calls a tool and answers; each child meets the fault at another of its writes.
TEST_P(AgentHarnessTurnFaultsAtEachWrite, LeavesOneConversationAsTold) {
  const auto fault = GetParam();
  HarnessFixture fixture;
  fixture.configure = [](AgentHarnessOptions& options) { options.tools = {okTool("probe")}; };
  scriptToolTurn(fixture.stream, "call-1", "one");
  (void)fixture.open()->prompt("first");
  const auto before = sentConversation(*fixture.harness);
  ASSERT_EQ(shownConversation(*fixture.harness), before);
  // Every child starts from this session: one turn stored, nothing open.
  fixture.harness.reset();
  fixture.log.reset();
  fixture.managed.manager.reset();
  const auto saved = fixture.scratch.path() / "saved";
  copyFolder(fixture.sessionDir(), saved);

  const auto whole = promptInChild(fixture, Fault::killedAfter, 0);
  ASSERT_TRUE(whole.isTold && !whole.isToldFailed);
  ASSERT_GT(whole.stores.size(), 4U);
  auto after = before;
  for (const auto* line : {"user: second", "assistant: ", "tool: call-2", "assistant: two"}) {
    after.emplace_back(line);
  }
  // Past the history's last write the turn is whole there: a failure of the log's writes after
  // it is told, yet the open brings the log up to the history.
  const auto lastHistoryWrite = static_cast<int>(whole.stores.rfind('h')) + 1;

  for (int at = 1; at <= static_cast<int>(whole.stores.size()); ++at) {
    SCOPED_TRACE(nameOf(fault) + " write " + std::to_string(at) + " of " + whole.stores);
    copyFolder(saved, fixture.sessionDir());
    const auto run = promptInChild(fixture, fault, at);
    auto& reopened = fixture.reopen();
    const auto sent = sentConversation(*reopened);
    EXPECT_EQ(shownConversation(*reopened), sent);
    EXPECT_EQ(unansweredCalls(*reopened), std::vector<std::string>());
    // The branch before the prompt, or that branch and what the turn stored of itself in
    // order, up to all of it.
    EXPECT_GE(sent.size(), before.size());
    EXPECT_TRUE(sent.size() <= after.size() && std::equal(sent.begin(), sent.end(), after.begin()))
        << ::testing::PrintToString(sent);
    if (run.isTold) {
      EXPECT_EQ(!run.isToldFailed || at > lastHistoryWrite, sent == after);
    }
    // The next turn goes on in both stores.
    scriptToolTurn(fixture.stream, "call-3", "three");
    (void)reopened->prompt("third");
    EXPECT_EQ(shownConversation(*fixture.harness), sentConversation(*fixture.harness));
    fixture.harness.reset();
    fixture.log.reset();
    fixture.managed.manager.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, AgentHarnessTurnFaultsAtEachWrite,
                         ::testing::Values(Fault::killedAfter, Fault::refused, Fault::cutShort,
                                           Fault::diskFull),
                         [](const ::testing::TestParamInfo<Fault>& faultInfo) {
                           auto name = nameOf(faultInfo.param);
                           std::erase(name, ' ');
                           return name;
                         });

/// One window's (or process's) opening of a stored session: its own two stores and harness.
struct Opener {
  std::shared_ptr<SegmentedAgentHistoryStore> history;
  std::shared_ptr<JSONLAgentEventLog> log;
  std::shared_ptr<AgentHarness> harness;
};

/// The prompt's outcome: empty when it was answered, else what the caller was told.
std::optional<std::string> promptFailure(AgentHarness& harness, const std::string& text) {
  try {
    (void)harness.prompt(text);
    return std::nullopt;
  } catch (const std::exception& error) {
    return std::string(error.what());
  }
}

// Two openers of one session, their stores opened in every order: whichever one can write
// holds both stores, and the other is refused, told why, before either store takes its prompt.
// Once the writer has gone the other one takes both, unless the writer changed the session
// meanwhile: what it holds in memory would be behind, so it stays refused until opened again.
TEST(AgentHarnessTurnFaults, OnlyAnOpenerHoldingBothStoresWritesEither) {
  // Each step opens one store: 'A' or 'B' for the opener, 'h' or 'l' for history or log.
  const std::vector<std::string> opens{"AhAlBhBl", "BhBlAhAl", "AhBhBlAl", "BhAhAlBl"};
  for (const auto& order : opens) {
    for (const std::string harnesses : {"AB", "BA"}) {
      for (const bool isWriterPrompted : {true, false}) {
        SCOPED_TRACE(order + ", harnesses " + harnesses +
                     (isWriterPrompted ? ", both prompted" : ", A let go unprompted"));
        HarnessFixture fixture;
        fixture.stream.add(testing::textReplyEvents("one"));
        (void)fixture.open()->prompt("first");
        fixture.harness.reset();
        fixture.log.reset();
        fixture.managed.manager.reset();

        std::map<char, Opener> openers;
        AgentSessionMetadata logSession;
        logSession.id = AgentSessionID(fixture.managed.metadata.id);
        for (std::size_t step = 0; step < order.size(); step += 2) {
          auto& opener = openers[order[step]];
          if (order[step + 1] == 'h') {
            opener.history = std::make_shared<SegmentedAgentHistoryStore>(
                fixture.sessionDir() / "agent-history", fixture.managed.metadata);
          } else {
            opener.log =
                std::make_shared<JSONLAgentEventLog>(fixture.sessionDir() / "events", logSession);
          }
        }
        for (const char name : harnesses) {
          auto& opener = openers[name];
          auto options = fixture.options();
          options.session =
              std::make_shared<SessionManager>(opener.history, fixture.managed.metadata);
          options.eventLog = opener.log;
          opener.harness = AgentHarness::create(std::move(options));
        }
        std::vector<std::string> expected{"user: first", "assistant: one"};
        if (isWriterPrompted) {
          std::map<char, std::optional<std::string>> failures;
          for (const char name : harnesses) {
            fixture.stream.add(testing::textReplyEvents("reply"));
            failures[name] = promptFailure(*openers[name].harness, std::string(1, name));
          }
          const char writer = failures['A'] ? 'B' : 'A';
          const char reader = writer == 'A' ? 'B' : 'A';
          EXPECT_FALSE(failures[writer]) << *failures[writer];
          ASSERT_TRUE(failures[reader]);
          EXPECT_NE(failures[reader]->find("is open elsewhere"), std::string::npos)
              << *failures[reader];
          openers.erase(writer);
          const auto later = promptFailure(*openers[reader].harness, "later");
          ASSERT_TRUE(later);
          EXPECT_NE(later->find("is open elsewhere"), std::string::npos) << *later;
          expected.push_back(std::string("user: ") + writer);
          expected.emplace_back("assistant: reply");
        } else {
          openers.erase('A');
          fixture.stream.add(testing::textReplyEvents("later"));
          EXPECT_FALSE(promptFailure(*openers['B'].harness, "later"));
          expected.emplace_back("user: later");
          expected.emplace_back("assistant: later");
        }
        openers.clear();

        auto& reopened = fixture.reopen();
        const auto sent = sentConversation(*reopened);
        EXPECT_EQ(shownConversation(*reopened), sent);
        EXPECT_EQ(sent, expected);
      }
    }
  }
}

}  // namespace agent_harness_turn_faults_test
}  // namespace brivel::agent
