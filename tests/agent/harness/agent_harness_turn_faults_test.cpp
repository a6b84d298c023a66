#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "agent/errors/agent_error.hpp"
#include "agent/errors/storage_failure.hpp"
#include "agent/harness/agent_event_log.hpp"
#include "agent/harness/agent_event_log_error.hpp"
#include "agent/harness/agent_harness.hpp"
#include "agent/harness/forwarding_event_log.hpp"
#include "agent/harness/harness_test_support.hpp"
#include "agent/harness/jsonl_agent_event_log.hpp"
#include "agent/session/agent_history_store_error.hpp"
#include "agent/session/segmented_agent_history_store.hpp"
#include "support/read_until_closed.hpp"

// A prompt's or a retry's turn under a fault at each of its writes to the two stores: a killed
// process, a write the file-size limit refuses or cuts short, a disk full from then on; and
// two openers of one session, in one process or two. Reopened, both stores show one
// conversation, and what the caller was told is what they hold.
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
  void disarm() { isArmed_ = false; }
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
  [[nodiscard]] bool holdsWriteLock() override { return inner_->holdsWriteLock(); }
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
class CountedEventLog final : public testing::ForwardingEventLog {
 public:
  CountedEventLog(std::shared_ptr<AgentEventLog> inner, std::filesystem::path folder,
                  WriteFaults& faults)
      : ForwardingEventLog(std::move(inner)), folder_(std::move(folder)), faults_(faults) {}

  AgentEventEntry append(AgentEvent event, const std::optional<AgentEventID>& parentId) override {
    return faults_.around(folder_,
                          [&] { return ForwardingEventLog::append(std::move(event), parentId); });
  }
  std::vector<AgentEventEntry> appendAll(std::vector<AgentEvent> events) override {
    return faults_.around(folder_,
                          [&] { return ForwardingEventLog::appendAll(std::move(events)); });
  }
  void setCurrentLeaf(const std::optional<AgentEventID>& leaf) override {
    faults_.around(folder_, [&] { ForwardingEventLog::setCurrentLeaf(leaf); });
  }

 private:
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

enum class Operation {
  /// A prompt whose turn calls a tool, then answers.
  prompt,
  /// A retry of the stored turn: both stores move back before its prompt, which is sent again
  /// in a turn that calls a tool, then answers.
  retry,
};

std::string nameOf(Operation operation) {
  return operation == Operation::prompt ? "prompt" : "retry";
}

/// Runs `operation` to its end; true when it was told failed. A retry's turn has no caller to
/// answer: what it was told is what its clients were told, its turn's end or a failed command.
bool isToldFailed(AgentHarness& harness, Operation operation) {
  if (operation == Operation::prompt) {
    try {
      (void)harness.prompt("second");
      return false;
    } catch (...) {
      return true;
    }
  }
  harness_testing::EventRecorder recorder(harness.eventStream(0));
  try {
    harness.dispatch(AgentCommand::retry(RetryTarget::lastUserTurn()), CommandDelivery::enqueue);
  } catch (...) {
    return true;
  }
  harness.waitForIdle();
  recorder.catchUp(harness);
  bool isFailed = true;
  for (const auto& item : recorder.items()) {
    const auto& event = item.event();
    if (event.getIf<CommandFailed>()) return true;
    if (const auto* ended = event.getIf<TurnEnded>()) {
      isFailed = ended->reason.which() != TurnEndReason::Case::completed;
    }
  }
  return isFailed;
}

/// What a child that ran the operation under a fault reported.
struct ChildRun {
  /// The operation ended; otherwise the child died first.
  bool isTold = false;
  bool isToldFailed = false;
  /// Once the fault was over, "after" was prompted in the same harness and answered.
  bool isAfterAnswered = false;
  /// The store of each durable write the operation made, 'h' or 'l'.
  std::string stores;
};

/// Runs an operation of the harness; true when it was told failed.
using ToldOperation = std::function<bool(AgentHarness&)>;

/// Runs `operation` in a child over the stored session of `fixture`, whose stores count writes
/// from the operation on and bring `fault` at write `at` (0: none); then, with room given back,
/// prompts "after" in the same harness.
ChildRun runInChild(HarnessFixture& fixture, const ToldOperation& operation, Fault fault, int at) {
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
      // The operation's replies, then the one "after" gets: a turn cut short leaves some of its
      // own unread.
      testing::ScriptedStream afterStream;
      afterStream.add(testing::textReplyEvents("later"));
      std::atomic<bool> isAfter = false;
      fixture.configure = [&, base = fixture.configure](AgentHarnessOptions& options) {
        if (base) base(options);
        options.tools = {okTool("probe")};
        options.eventLog = std::make_shared<CountedEventLog>(
            options.eventLog, fixture.sessionDir() / "events", faults);
        options.streamFn = [&isAfter, during = fixture.stream.fn(), later = afterStream.fn()](
                               const Model& model, const Context& context,
                               const StreamOptions& streamOptions) {
          return isAfter ? later(model, context, streamOptions)
                         : during(model, context, streamOptions);
        };
      };
      scriptToolTurn(fixture.stream, "call-2", "two");
      auto& harness = fixture.open();
      faults.arm();
      std::string report(1, operation(*harness) ? 'F' : 'S');
      faults.disarm();
      limitFileSize(RLIM_INFINITY);
      isAfter = true;
      try {
        (void)harness->prompt("after");
        report += 'S';
      } catch (...) {
        report += 'F';
      }
      report += faults.stores();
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
  if (report.size() >= 2) {
    run.isTold = true;
    run.isToldFailed = report[0] == 'F';
    run.isAfterAnswered = report[1] == 'S';
    run.stores = report.substr(2);
  }
  EXPECT_TRUE(run.isTold || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
      << "the child ended by itself without a report: " << status;
  return run;
}

/// The turns of the stored log's branch that no end follows, read as stored (no harness
/// settles it first): a writer that lived on leaves none, as the open ends one in its place.
std::vector<std::string> turnsLeftOpen(HarnessFixture& fixture) {
  AgentSessionMetadata session;
  session.id = AgentSessionID(fixture.managed.metadata.id);
  JSONLAgentEventLog log(fixture.sessionDir() / "events", session);
  std::vector<std::string> open;
  const auto leaf = log.currentLeaf();
  if (!leaf) return open;
  std::optional<std::string> running;
  for (const auto& entry : log.loadLatestDurables(*leaf, 100'000)) {
    if (const auto* prompted = entry.event.getIf<Prompted>()) {
      if (running) open.push_back(*running);
      running = prompted->turnId.rawValue;
    } else if (entry.event.getIf<TurnEnded>()) {
      running.reset();
    }
  }
  if (running) open.push_back(*running);
  return open;
}

void copyFolder(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::filesystem::remove_all(to);
  std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
}

bool isPrefix(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

class AgentHarnessTurnFaultsAtEachWrite
    : public ::testing::TestWithParam<std::tuple<Operation, Fault>> {};

// The session holds a turn that called a tool and answered; the operation's turn does the same.
// Each child meets the fault at another write of the operation, its turn's end included, then
// prompts once there is room again; the session reopened shows in the transcript what the
// model is sent, and every prompt answered.
TEST_P(AgentHarnessTurnFaultsAtEachWrite, LeavesOneConversationAsTold) {
  const auto [operation, fault] = GetParam();
  HarnessFixture fixture;
  fixture.configure = [](AgentHarnessOptions& options) { options.tools = {okTool("probe")}; };
  scriptToolTurn(fixture.stream, "call-1", "one");
  (void)fixture.open()->prompt("first");
  const auto before = sentConversation(*fixture.harness);
  ASSERT_EQ(shownConversation(*fixture.harness), before);
  // Every child starts from this session: one turn stored, nothing open.
  fixture.close();
  const auto saved = fixture.scratch.path() / "saved";
  copyFolder(fixture.sessionDir(), saved);

  const ToldOperation told = [operation = operation](AgentHarness& harness) {
    return isToldFailed(harness, operation);
  };
  const auto whole = runInChild(fixture, told, Fault::killedAfter, 0);
  ASSERT_TRUE(whole.isTold && !whole.isToldFailed && whole.isAfterAnswered);
  ASSERT_GT(whole.stores.size(), 4U);
  auto after = operation == Operation::prompt ? before : std::vector<std::string>{};
  for (const auto* line : {operation == Operation::prompt ? "user: second" : "user: first",
                           "assistant: ", "tool: call-2", "assistant: two"}) {
    after.emplace_back(line);
  }
  const std::vector<std::string> answeredAfter{"user: after", "assistant: later"};
  // Past the history's last write the turn is whole there: a failure of the log's writes after
  // it is told, yet the log is brought up to the history.
  const auto lastHistoryWrite = static_cast<int>(whole.stores.rfind('h')) + 1;

  for (int at = 1; at <= static_cast<int>(whole.stores.size()); ++at) {
    SCOPED_TRACE(nameOf(fault) + " write " + std::to_string(at) + " of " + whole.stores);
    copyFolder(saved, fixture.sessionDir());
    const auto run = runInChild(fixture, told, fault, at);
    if (run.isTold) {
      EXPECT_EQ(turnsLeftOpen(fixture), std::vector<std::string>{});
    }
    auto& reopened = fixture.reopen();
    auto sent = sentConversation(*reopened);
    EXPECT_EQ(shownConversation(*reopened), sent);
    EXPECT_EQ(unansweredCalls(*reopened), std::vector<std::string>());
    if (run.isTold) {
      EXPECT_TRUE(run.isAfterAnswered);
      EXPECT_TRUE(sent.size() >= 2 &&
                  std::equal(answeredAfter.begin(), answeredAfter.end(), sent.end() - 2))
          << ::testing::PrintToString(sent);
      if (sent.size() >= 2) sent.resize(sent.size() - 2);
    }
    // The branch before the operation, or what the operation stored of itself in order, up to
    // all of it.
    EXPECT_TRUE(sent == before || isPrefix(sent, after)) << ::testing::PrintToString(sent);
    if (run.isTold) {
      EXPECT_EQ(!run.isToldFailed || at > lastHistoryWrite, sent == after);
    }
    // The next turn goes on in both stores.
    scriptToolTurn(fixture.stream, "call-3", "three");
    (void)reopened->prompt("third");
    EXPECT_EQ(shownConversation(*fixture.harness), sentConversation(*fixture.harness));
    fixture.close();
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, AgentHarnessTurnFaultsAtEachWrite,
    ::testing::Combine(::testing::Values(Operation::prompt, Operation::retry),
                       ::testing::Values(Fault::killedAfter, Fault::refused, Fault::cutShort,
                                         Fault::diskFull)),
    [](const ::testing::TestParamInfo<std::tuple<Operation, Fault>>& faultInfo) {
      auto name = nameOf(std::get<0>(faultInfo.param)) + "_" + nameOf(std::get<1>(faultInfo.param));
      std::erase(name, ' ');
      return name;
    });

enum class Setting { model, reasoningLevel };

std::string nameOf(Setting setting) {
  return setting == Setting::model ? "model" : "reasoningLevel";
}

/// The setting as the stored history names it on its current branch, and as the stored log's
/// branch shows it: its newest change, read as stored. A branch that names no model runs on
/// the harness's own, as does a log that shows no change.
std::pair<std::string, std::string> storedSetting(HarnessFixture& fixture, Setting setting) {
  const auto context = fixture.library->open(fixture.managed.metadata)->buildContext();
  std::string history =
      setting == Setting::model
          ? (context.model ? context.model->modelId : harness_testing::scriptedModel().id)
          : std::string(toString(context.reasoningLevel));
  AgentSessionMetadata session;
  session.id = AgentSessionID(fixture.managed.metadata.id);
  JSONLAgentEventLog log(fixture.sessionDir() / "events", session);
  std::string logged = setting == Setting::model ? harness_testing::scriptedModel().id : "off";
  if (const auto leaf = log.currentLeaf()) {
    for (const auto& entry : log.loadLatestDurables(*leaf, 100'000)) {
      if (const auto* model = entry.event.getIf<ModelChanged>()) {
        if (setting == Setting::model) logged = model->to.id;
      } else if (const auto* level = entry.event.getIf<ReasoningChanged>()) {
        if (setting == Setting::reasoningLevel) logged = toString(level->level);
      }
    }
  }
  return {history, logged};
}

class AgentHarnessSettingFaultsAtEachWrite
    : public ::testing::TestWithParam<std::tuple<Setting, Fault>> {};

// A change of the model or the reasoning level meets the fault at each of its writes. The
// process that lives on settles the two stores before its next write once the disk has room,
// and a reopen settles what a killed one left: both stores then name the same setting, the
// new one where the change was told done.
TEST_P(AgentHarnessSettingFaultsAtEachWrite, LeavesBothStoresNamingOneSetting) {
  const auto [setting, fault] = GetParam();
  auto other = harness_testing::scriptedModel();
  other.id = "other-model";
  HarnessFixture fixture;
  fixture.configure = [other](AgentHarnessOptions& options) {
    options.tools = {okTool("probe")};
    options.modelResolver = [other](const ModelRef& reference) -> std::optional<Model> {
      if (reference.modelId == other.id) return other;
      return std::nullopt;
    };
  };
  scriptToolTurn(fixture.stream, "call-1", "one");
  (void)fixture.open()->prompt("first");
  fixture.close();
  const auto saved = fixture.scratch.path() / "saved";
  copyFolder(fixture.sessionDir(), saved);
  const auto before = storedSetting(fixture, setting);
  ASSERT_EQ(before.first, before.second);

  const ToldOperation change = [setting = setting, other](AgentHarness& harness) {
    try {
      if (setting == Setting::model) {
        harness.setModel(other);
      } else {
        harness.setReasoningLevel(ReasoningLevel::high);
      }
      return false;
    } catch (...) {
      return true;
    }
  };
  const std::string changed = setting == Setting::model ? "other-model" : "high";
  const auto whole = runInChild(fixture, change, Fault::killedAfter, 0);
  ASSERT_TRUE(whole.isTold && !whole.isToldFailed && whole.isAfterAnswered);
  // The change's own writes, the history's first; the prompt after it wrote the rest.
  ASSERT_EQ(whole.stores.substr(0, 2), "hl");

  for (int at = 1; at <= 2; ++at) {
    SCOPED_TRACE(nameOf(fault) + " write " + std::to_string(at) + " of " + whole.stores);
    copyFolder(saved, fixture.sessionDir());
    const auto run = runInChild(fixture, change, fault, at);
    const auto stored = storedSetting(fixture, setting);
    if (run.isTold) {
      // Settled by the process itself before it stored the prompt after the change.
      EXPECT_TRUE(run.isAfterAnswered);
      EXPECT_EQ(stored.first, stored.second);
      if (!run.isToldFailed) {
        EXPECT_EQ(stored.first, changed);
      }
    }
    EXPECT_TRUE(stored.first == changed || stored.first == before.first) << stored.first;
    (void)fixture.reopen();
    fixture.close();
    const auto reopened = storedSetting(fixture, setting);
    EXPECT_EQ(reopened.first, reopened.second);
    EXPECT_EQ(reopened.first, stored.first);
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, AgentHarnessSettingFaultsAtEachWrite,
                         ::testing::Combine(::testing::Values(Setting::model,
                                                              Setting::reasoningLevel),
                                            ::testing::Values(Fault::killedAfter, Fault::refused,
                                                              Fault::cutShort, Fault::diskFull)),
                         [](const ::testing::TestParamInfo<std::tuple<Setting, Fault>>& faultInfo) {
                           auto name = nameOf(std::get<0>(faultInfo.param)) + "_" +
                                       nameOf(std::get<1>(faultInfo.param));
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

/// Whether the prompt was refused with a storage failure made from one of the stores' own
/// refusals while another writer holds them, told by the refusal's type and case.
bool isRefusedAsHeldElsewhere(AgentHarness& harness, const std::string& text) {
  try {
    (void)harness.prompt(text);
    return false;
  } catch (const AgentError& error) {
    const auto* storage = error.getIf<StorageFailure>();
    if (storage == nullptr || !storage->cause()) return false;
    try {
      std::rethrow_exception(storage->cause());
    } catch (const AgentEventLogError& cause) {
      return cause.kind() == AgentEventLogError::Kind::openElsewhere;
    } catch (const AgentHistoryStoreError& cause) {
      return cause.kind() == AgentHistoryStoreError::Kind::openElsewhere;
    } catch (...) {
      return false;
    }
  }
}

// Two openers of one session, their stores opened in every order: whichever one can write
// holds both stores, and the other is refused, told why, before either store takes its prompt.
// Once the writer has gone the other one takes both over, reading them again first, so that
// its prompt goes on after what the writer stored.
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
        fixture.close();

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
          EXPECT_NE(failures[reader]->find("is open in another Brivel window or process"),
                    std::string::npos)
              << *failures[reader];
          // A client tells the refusal by the error it was made from, not by these words.
          fixture.stream.add(testing::textReplyEvents("reply"));
          EXPECT_TRUE(isRefusedAsHeldElsewhere(*openers[reader].harness, "again"));
          openers.erase(writer);
          // The same reply as the refused prompt's, which that prompt may have left unread.
          fixture.stream.add(testing::textReplyEvents("reply"));
          EXPECT_FALSE(promptFailure(*openers[reader].harness, "later"));
          expected.push_back(std::string("user: ") + writer);
          expected.emplace_back("assistant: reply");
          expected.emplace_back("user: later");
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

/// Serves the steps of one process over the stored session of `fixture`: 'o' opens the
/// stores and a harness over them, 'p' prompts (A1, A2, … in process A), 's' prompts and
/// leaves the reply streaming (answered once its first block is stored), 'r' retries the last
/// prompt, which is answered "again", 'c' closes all three. Each step is answered with one
/// line: "ok", or the failure the operation was told.
[[noreturn]] void serveSteps(HarnessFixture& fixture, char name, int steps, int answers) {
  int prompts = 0;
  char step = 0;
  try {
    while (::read(steps, &step, 1) == 1) {
      std::string answer = "ok";
      if (step == 'o') {
        fixture.managed.manager = fixture.library->open(fixture.managed.metadata);
        (void)fixture.open();
      } else if (step == 'p') {
        fixture.stream.add(testing::textReplyEvents("re"));
        const auto text = std::string(1, name) + std::to_string(++prompts);
        if (auto failure = promptFailure(*fixture.harness, text)) answer = std::move(*failure);
      } else if (step == 's') {
        auto partial = testing::textReplyEvents("half");
        partial.pop_back();
        fixture.stream.add(std::move(partial), true);
        harness_testing::EventRecorder recorder(fixture.harness->eventStream(0));
        fixture.harness->dispatch(
            harness_testing::promptCommand(std::string(1, name) + std::to_string(++prompts)),
            CommandDelivery::enqueue);
        recorder.waitFor(AgentEvent::Case::contentCompleted);
      } else if (step == 'r') {
        fixture.stream.add(testing::textReplyEvents("again"));
        harness_testing::EventRecorder recorder(fixture.harness->eventStream(0));
        fixture.harness->dispatch(AgentCommand::retry(RetryTarget::lastUserTurn()),
                                  CommandDelivery::enqueue);
        fixture.harness->waitForIdle();
        recorder.catchUp(*fixture.harness);
        for (const auto& item : recorder.items()) {
          if (const auto* failed = item.event().getIf<CommandFailed>()) {
            answer = failed->failure.displayMessage();
          } else if (const auto* ended = item.event().getIf<TurnEnded>();
                     ended && ended->reason.which() != TurnEndReason::Case::completed) {
            answer = "the retry's turn did not complete";
          }
        }
      } else {
        fixture.close();
      }
      std::replace(answer.begin(), answer.end(), '\n', ' ');
      answer += '\n';
      if (::write(answers, answer.data(), answer.size()) < 0) ::_exit(3);
    }
    ::_exit(0);
  } catch (...) {
    ::_exit(2);
  }
}

/// A process of its own that opens the session: a lock on a file belongs to the open file, so
/// only a second process meets another's locks as another window does.
class SessionProcess {
 public:
  SessionProcess(HarnessFixture& fixture, char name) {
    int steps[2];
    int answers[2];
    if (::pipe(steps) != 0 || ::pipe(answers) != 0) throw std::runtime_error("no pipe");
    child_ = ::fork();
    if (child_ == 0) {
      ::close(steps[1]);
      ::close(answers[0]);
      serveSteps(fixture, name, steps[0], answers[1]);
    }
    ::close(steps[0]);
    ::close(answers[1]);
    steps_ = steps[1];
    answers_ = answers[0];
  }
  ~SessionProcess() {
    // The end of its steps ends the child.
    ::close(steps_);
    ::close(answers_);
    if (child_ < 0) return;
    int status = 0;
    ::waitpid(child_, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  SessionProcess(const SessionProcess&) = delete;
  SessionProcess& operator=(const SessionProcess&) = delete;

  /// Runs one step ('o', 'p', 's', 'r' or 'c') and gives its answer; empty when the child died.
  std::string run(char step) {
    if (::write(steps_, &step, 1) != 1) return {};
    std::string answer;
    char next = 0;
    while (::read(answers_, &next, 1) == 1 && next != '\n') answer += next;
    return answer;
  }

  /// Ends the child as SIGKILL does, wherever it is, and waits for it to be gone.
  void kill() {
    ::kill(child_, SIGKILL);
    int status = 0;
    ::waitpid(child_, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    child_ = -1;
  }

 private:
  pid_t child_ = -1;
  int steps_ = -1;
  int answers_ = -1;
};

/// Every file of the session's folder, by path, with its bytes.
std::map<std::string, std::string> storedFiles(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& file : std::filesystem::recursive_directory_iterator(folder)) {
    if (!file.is_regular_file()) continue;
    std::ifstream stream(file.path(), std::ios::binary);
    files[file.path().lexically_relative(folder).string()] =
        std::string(std::istreambuf_iterator<char>(stream), {});
  }
  return files;
}

/// Runs the steps of `order` ("AoBoAp…": a process and its step, 'k' killing the process) in
/// two processes over a copy of `saved`, and checks each answer and, reopened, the session
/// both stores show. A prompt is answered while its process holds the session or nobody does
/// (the other one has closed it or died: its stores are taken over and read again), and
/// refused as "open elsewhere", both stores left as they are, while the other one holds it.
void runOrder(HarnessFixture& fixture, const std::filesystem::path& saved,
              const std::string& order) {
  SCOPED_TRACE(order);
  copyFolder(saved, fixture.sessionDir());
  std::vector<std::string> expected{"user: first", "assistant: one"};
  {
    std::map<char, std::unique_ptr<SessionProcess>> processes;
    for (const char name : {'A', 'B'}) {
      processes[name] = std::make_unique<SessionProcess>(fixture, name);
    }
    std::optional<char> holder;
    std::map<char, int> prompts;
    for (std::size_t at = 0; at < order.size(); at += 2) {
      const char name = order[at];
      const char step = order[at + 1];
      if (step == 'k') {
        processes[name]->kill();
        if (holder == name) holder.reset();
        continue;
      }
      const bool isRefused =
          (step == 'p' || step == 's' || step == 'r') && holder && holder != name;
      const auto storedBefore =
          isRefused ? storedFiles(fixture.sessionDir()) : std::map<std::string, std::string>{};
      const auto answer = processes[name]->run(step);
      if (step == 'o' || step == 'c') {
        EXPECT_EQ(answer, "ok");
        if (step == 'o' && !holder) holder = name;
        if (step == 'c' && holder == name) holder.reset();
        continue;
      }
      const auto text = step == 'r' ? std::string("retry")
                                    : std::string(1, name) + std::to_string(++prompts[name]);
      if (isRefused) {
        EXPECT_NE(answer.find("is open in another Brivel window or process"), std::string::npos)
            << text << ": " << answer;
        EXPECT_TRUE(storedFiles(fixture.sessionDir()) == storedBefore) << text;
        continue;
      }
      holder = name;
      EXPECT_EQ(answer, "ok") << text;
      if (step == 'r') {
        // The last prompt's turn again, on a branch of its own.
        expected.pop_back();
        expected.emplace_back("assistant: again");
        continue;
      }
      expected.push_back("user: " + text);
      // A reply left streaming is never finished: its process ends first.
      if (step == 'p') expected.emplace_back("assistant: re");
    }
  }
  auto& reopened = fixture.reopen();
  const auto sent = sentConversation(*reopened);
  EXPECT_EQ(shownConversation(*reopened), sent);
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(unansweredCalls(*reopened), std::vector<std::string>());
  fixture.close();
}

// A session of one answered prompt, closed, and a copy of its folder that each order starts
// from.
std::filesystem::path savedAfterOneTurn(HarnessFixture& fixture) {
  fixture.stream.add(testing::textReplyEvents("one"));
  (void)fixture.open()->prompt("first");
  fixture.close();
  auto saved = fixture.scratch.path() / "saved";
  copyFolder(fixture.sessionDir(), saved);
  return saved;
}

// Two processes open one session, prompt twice and close it, their steps interleaved in every
// order (A opens first; B first is the same with the names swapped). Reopened, both stores
// show one conversation: every prompt answered, in the order answered.
TEST(AgentHarnessTurnFaults, TwoProcessesWriteTheSessionInTurns) {
  HarnessFixture fixture;
  const auto saved = savedAfterOneTurn(fixture);

  const std::string kSteps = "oppc";
  constexpr unsigned kOrders = 1U << 8;
  for (unsigned stepsOfA = 0; stepsOfA < kOrders; ++stepsOfA) {
    // Bit i set: step i of the eight is A's next one.
    if (std::popcount(stepsOfA) != 4 || (stepsOfA & 1U) == 0) continue;
    std::string order;
    std::map<char, std::size_t> next;
    for (unsigned step = 0; step < 8; ++step) {
      const char name = (stepsOfA >> step & 1U) != 0 ? 'A' : 'B';
      order += name;
      order += kSteps[next[name]++];
    }
    runOrder(fixture, saved, order);
    if (HasFailure()) return;
  }
}

// The other process lets go of the session in other ways: it closes it without a prompt or
// while its reply streams, it is killed (SIGKILL) while idle or while its reply streams, or it
// moved the branch with a retry before it closed or was killed. The one that takes the session over
// goes on from what the other one stored; a prompt made while the other one streams is refused and
// stores nothing.
TEST(AgentHarnessTurnFaults, ASecondProcessTakesOverHoweverTheFirstLetGo) {
  HarnessFixture fixture;
  const auto saved = savedAfterOneTurn(fixture);

  for (const std::string order : {
           // Closed without a prompt, or while its reply streams.
           "AoBoAcBpBc",
           "AoBoBpAcBpBc",
           "AoBoAsAcBpBc",
           // Killed while idle, and while its reply streams.
           "AoBoApAkBpBc",
           "AoBoAsBpAkBpBc",
           "AoAsAkBoBpBc",
           // The branch moved by a retry.
           "AoBoApArAcBpBc",
           "AoBoApArBpAcBpBc",
           "AoBoApArAkBpBc",
       }) {
    runOrder(fixture, saved, order);
    if (HasFailure()) return;
  }
}

}  // namespace agent_harness_turn_faults_test
}  // namespace brivel::agent
